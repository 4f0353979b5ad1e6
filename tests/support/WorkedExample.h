// Reads the worked example of a format page in docs/formats/ as bytes, so tests and page agree.
//
// A page's example is the first table after its "## Worked example" heading. The first column is
// the offset of the row ("0x1A"), the other columns hold bytes as hex pairs separated by spaces;
// "20*39" stands for 39 bytes 0x20, and a cell without hex pairs (a dash) holds no bytes. Every
// offset must equal the number of bytes of the rows above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace worked_example {

inline std::string PagePath(const std::string& page)
{
    return std::string(VELMAR_SOURCE_DIR) + "/docs/formats/" + page;
}

inline std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {  // row[0] is the opening bar
        if (row[i] == '|') {
            size_t first = cell.find_first_not_of(' ');
            size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// Appends the bytes of one cell; false when a token is neither a hex pair nor a repeat.
inline bool AppendCell(const std::string& cell, std::vector<uint8_t>& out)
{
    std::istringstream tokens(cell);
    std::string token;
    while (tokens >> token) {
        size_t star = token.find('*');
        std::string hex = token.substr(0, star);
        if (hex.size() != 2 || hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
            return token == "—" || token == "-";
        size_t count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
        out.insert(out.end(), count, uint8_t(std::stoul(hex, nullptr, 16)));
    }
    return true;
}

// The bytes of column `column` (1 = the first column after the offset) of the page's example.
inline std::vector<uint8_t> Bytes(const std::string& page, size_t column = 1)
{
    std::ifstream in(PagePath(page));
    std::vector<uint8_t> bytes;
    if (!in) {
        ADD_FAILURE() << "cannot open " << PagePath(page);
        return bytes;
    }
    std::string line;
    while (std::getline(in, line) && line.rfind("## Worked example", 0) != 0) {
    }
    while (std::getline(in, line) && line.rfind("|", 0) != 0) {
    }
    bool header = true;
    for (; in && line.rfind("|", 0) == 0; std::getline(in, line)) {
        std::vector<std::string> cells = Cells(line);
        if (header || cells.empty() || cells[0].rfind("---", 0) == 0) {
            header = false;
            continue;
        }
        if (cells.size() <= column) {
            ADD_FAILURE() << page << ": row without column " << column << ": " << line;
            continue;
        }
        const size_t offset = std::stoul(cells[0], nullptr, 16);
        EXPECT_EQ(offset, bytes.size()) << page << ": offset of the row " << line;
        EXPECT_TRUE(AppendCell(cells[column], bytes)) << page << ": not hex: " << line;
    }
    EXPECT_FALSE(bytes.empty()) << page << " has no worked example table";
    return bytes;
}

}  // namespace worked_example

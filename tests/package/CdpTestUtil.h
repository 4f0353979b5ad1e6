// Helpers of the package tests: files on disk, entries, tag names and the shipped message texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/KUID.h"
#include "engine/File.h"
#include "soup/InterfaceTextFile.h"
#include "soup/SoupRef.h"

namespace cdptest {

inline void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of a container's children in order, joined by spaces.
inline std::string TagNames(const SoupRef& soup)
{
    std::string out;
    if (!soup) return out;
    for (size_t i = 0; i < soup->GetChildCount(); ++i) {
        if (!out.empty()) out += ' ';
        out += soup->GetChildName(i).str();
    }
    return out;
}

// The KUIDs of a list, in tag form, joined by spaces.
inline std::string KuidTexts(const std::vector<KUID>& kuids)
{
    std::string out;
    for (const KUID& kuid : kuids) {
        if (!out.empty()) out += ' ';
        out += kuid.ToTagText();
    }
    return out;
}

// An asset entry holding only its KUID (and a kind).
inline SoupRef Entry(const KUID& kuid, std::string_view kind = "scenery")
{
    SoupRef entry = SoupRef::NewContainer();
    entry.SetKUID("kuid", kuid);
    entry.SetString("kind", kind);
    return entry;
}

// A container whose children are the given KUIDs under "0", "1", ...
inline SoupRef List(std::initializer_list<KUID> kuids)
{
    SoupRef list = SoupRef::NewContainer();
    int i = 0;
    for (const KUID& kuid : kuids) list.SetKUID(std::to_string(i++), kuid);
    return list;
}

// Makes the message keys of reports read as the shipped texts, so tests see the variables.
inline void UseShippedTexts()
{
    static const bool done = [] {
        const std::string folder = std::string(VELMAR_BINARY_DIR) + "/cdp-test-texts";
        std::filesystem::create_directories(folder);
        SoupRef texts;
        texts.Load({}, std::string(VELMAR_SOURCE_DIR) + "/data/interfacetext.txt");
        texts.Save({}, folder + "/interfacetext.chump");
        Nox::File::Subst("data", folder);
        UseInterfaceTextFiles();
        return true;
    }();
    (void)done;
}

}  // namespace cdptest

// Saving a script file replaces the old file whole: a failed write leaves it as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/DurableFile.h"
#include "engine/File.h"
#include "soup/ScriptFile.h"
#include "tests/support/TempFolder.h"

namespace {

std::vector<uint8_t> Contents(const std::string& path)
{
    std::vector<uint8_t> bytes;
    Nox::ReadAll(path, bytes);
    return bytes;
}

TEST(ScriptFileSave, FailedWriteKeepsTheOldFileWhole)
{
    TempFolder dir;
    const std::string small = std::string("include \"a.gs\"\n");
    // Letters that do not repeat, so the scrambled form stays large too.
    std::string large;
    for (uint32_t state = 1; large.size() < 20000;) {
        state = state * 1103515245u + 12345u;
        large.push_back(char('a' + (state >> 16) % 26));
    }
    ASSERT_TRUE(Nox::WriteAll(dir / "small.gs", small.data(), small.size()));
    ASSERT_TRUE(Nox::WriteAll(dir / "large.gs", large.data(), large.size()));
    ScriptFile first, second;
    ASSERT_TRUE(first.Load({}, dir / "small.gs"));
    ASSERT_TRUE(second.Load({}, dir / "large.gs"));
    for (const char* name : {"out.gse", "out.gs"}) {
        ASSERT_TRUE(first.Save({}, dir / name)) << name;
        const std::vector<uint8_t> old = Contents(dir / name);
        Nox::Faults::FailWritesAfter(64, ENOSPC);
        EXPECT_FALSE(second.Save({}, dir / name)) << name;
        Nox::Faults::Clear();
        EXPECT_EQ(Contents(dir / name), old) << name;
        ASSERT_TRUE(second.Save({}, dir / name)) << name;
        ScriptFile back;
        ASSERT_TRUE(back.Load({}, dir / name)) << name;
        std::span<const uint8_t> text;
        ASSERT_TRUE(back.GetText(text)) << name;
        EXPECT_EQ(std::string(text.begin(), text.end()), large) << name;
    }
    // Only the sources and the two saved files: no temporary is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

}  // namespace

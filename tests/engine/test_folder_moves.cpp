// One-step folder exchange and rename, listings with their cause, and case-blind look-ups inside a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks Nox::RenamePath, ExchangePaths, ListFolder and FindPathIgnoringCase inside a TempFolder;
// the first three return an errno value, the last a found path or an empty string. Write fails the
// test when a file can't be written, and Read returns "<missing>" so absent and empty files
// differ. The exchange test shows RenamePath refusing a nonempty target where ExchangePaths swaps
// both trees in one call. The look-up test builds links that lead out of the asset folder and
// expects every path through them, or through "..", to find nothing.
void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(Nox::WriteAll(path, text.data(), text.size())); }

std::string Read(const std::string& path) {
  std::vector<uint8_t> bytes;
  return Nox::ReadAll(path, bytes) ? std::string(bytes.begin(), bytes.end()) : "<missing>";
}

}  // namespace

TEST(FolderMoves, ExchangeSwapsTwoNonEmptyFoldersWhereRenameCannot) {
  TempFolder dir;
  ASSERT_TRUE(Nox::File::Md(dir / "old/sub"));
  ASSERT_TRUE(Nox::File::Md(dir / "new"));
  Write(dir / "old/sub/a.txt", "old");
  Write(dir / "new/a.txt", "new");

  // RenamePath can't replace old because old holds sub, so it returns ENOTEMPTY; ExchangePaths
  // then swaps the two folders, so each name holds the other's contents.
  EXPECT_EQ(Nox::RenamePath(dir / "new", dir / "old"), ENOTEMPTY);
  ASSERT_EQ(Nox::ExchangePaths(dir / "new", dir / "old"), 0);
  EXPECT_EQ(Read(dir / "old/a.txt"), "new");
  EXPECT_EQ(Read(dir / "new/sub/a.txt"), "old");
  // With one side missing the exchange returns ENOENT and changes nothing: new still holds the
  // swapped tree.
  EXPECT_EQ(Nox::ExchangePaths(dir / "new", dir / "missing"), ENOENT);
  EXPECT_EQ(Read(dir / "new/sub/a.txt"), "old");
}

TEST(FolderMoves, ListingReportsTheCauseAndMarksLinksWithoutFollowingThem) {
  TempFolder dir;
  ASSERT_TRUE(Nox::File::Md(dir / "tree/folder"));
  Write(dir / "tree/file.txt", "12345");
  // loop points at tree itself, so following it would recurse; the listing must report it without
  // entering it.
  ASSERT_EQ(symlink((dir / "tree").c_str(), (dir / "tree/loop").c_str()), 0);

  std::vector<Nox::FindEntry> entries;
  ASSERT_EQ(Nox::ListFolder(dir / "tree", entries), 0);
  // Three entries: ListFolder leaves out "." and "..", unlike Find.
  ASSERT_EQ(entries.size(), 3u);
  for (const Nox::FindEntry& entry : entries) {
    if (entry.name == "file.txt") {
      EXPECT_EQ(entry.size, 5u);
    } else if (entry.name == "folder") {
      EXPECT_TRUE(entry.IsRealFolder());
    } else {
      EXPECT_EQ(entry.name, "loop");
      // loop names a folder, yet IsRealFolder is false for it because it is a link.
      EXPECT_TRUE(entry.IsLink() && !entry.IsRealFolder());
    }
  }
  // A missing folder gives ENOENT and clears entries; listing a file gives ENOTDIR.
  EXPECT_EQ(Nox::ListFolder(dir / "absent", entries), ENOENT);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(Nox::ListFolder(dir / "tree/file.txt", entries), ENOTDIR);
}

TEST(FolderMoves, CaseBlindLookUpStaysInsideTheFolder) {
  TempFolder dir;
  ASSERT_TRUE(Nox::File::Md(dir / "asset/textures"));
  Write(dir / "asset/textures/wall.bmp", "w");
  Write(dir / "asset/Exact.txt", "upper");
  Write(dir / "asset/exact.txt", "lower");
  Write(dir / "outside.txt", "x");
  // Links inside the folder lead out of it: a look-up never goes through one.
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "asset/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "asset/up").c_str()), 0);

  struct Case {
    const char* relative;
    const char* found;  // relative to the asset folder; nullptr: nothing
  } cases[] = {
      {"Textures/Wall.BMP", "textures/wall.bmp"},
      {"textures/wall.bmp", "textures/wall.bmp"},
      {"TEXTURES\\WALL.bmp", "textures/wall.bmp"},
      {"Exact.txt", "Exact.txt"},  // an exact match wins over a case-blind one
      {"EXACT.TXT", "Exact.txt"},  // several case-blind matches: the first in byte order
      {"textures/none.bmp", nullptr},
      {"../outside.txt", nullptr},
      {"textures/../../outside.txt", nullptr},
      {"wall.bmp/textures", nullptr},
      {"link.txt", nullptr},
      {"LINK.TXT", nullptr},
      {"up/outside.txt", nullptr},
      {"UP\\asset\\exact.txt", nullptr},
  };
  // Backslashes count as separators, while "..", links, or a file used as a folder
  // (wall.bmp/textures) all end the look-up with no result.
  const std::string asset = dir / "asset";
  for (const Case& c : cases) {
    // An empty string means no match; otherwise the result is the asset path plus the found name
    // in its stored case.
    std::string expected = c.found ? asset + "/" + c.found : "";
    EXPECT_EQ(Nox::FindPathIgnoringCase(asset, c.relative), expected) << c.relative;
  }
}

// Durable replacement: contents, failures that keep the old file, and the write fault hook.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/DurableFile.h"
#include "engine/File.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks that Nox::WriteFileDurably, ReplaceDurably, TemporaryNameBeside and SyncFiles work as
// expected inside a fresh TempFolder, reading results back with Nox::ReadAll and counting folder
// entries through Nox::FileFind. Each call returns 0 or an errno value, and a failed call must
// leave the earlier target untouched. Only when the caller hands its own temporary to
// ReplaceDurably may an extra entry remain. Fault injection through Nox::Faults is armed right
// before a call and cleared straight after it, so later writes and syncs in the same process run
// normally.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A failed ReadAll returns the marker "<missing>", so a missing file and an empty one ("")
  // compare differently.
  if (!Nox::ReadAll(path, bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

size_t CountEntries(const std::string& folder) {
  size_t count = 0;
  Nox::FileFind find;
  for (bool ok = find.Open(folder + "/*"); ok; ok = find.Next()) {
    if (find.GetName() != "." && find.GetName() != "..") ++count;
  }
  return count;
}

}  // namespace

TEST(DurableFile, ReplacesContentsAndLeavesNoTemporary) {
  TempFolder dir;
  std::string target = dir / "index.bin";
  ASSERT_EQ(Nox::WriteFileDurably(target, "old"), 0);
  ASSERT_EQ(Nox::WriteFileDurably(target, "new contents"), 0);
  EXPECT_EQ(ReadText(target), "new contents");
  EXPECT_EQ(CountEntries(dir.path()), 1u);
  // An empty string is a valid replacement: the file then exists with zero bytes rather than
  // reading as "<missing>".
  ASSERT_EQ(Nox::WriteFileDurably(target, ""), 0);
  EXPECT_EQ(ReadText(target), "");
}

TEST(DurableFile, FailedWriteKeepsOldFileAndNamesTheCause) {
  TempFolder dir;
  std::string target = dir / "kuid.txt";
  ASSERT_EQ(Nox::WriteFileDurably(target, "keep me"), 0);

  // Arms the write fault with ENOSPC for the 10000-byte write below; Clear() follows at once so
  // the checks after it run without faults.
  Nox::Faults::FailWritesAfter(3, ENOSPC);
  int error = Nox::WriteFileDurably(target, std::string(10000, 'x'));
  Nox::Faults::Clear();
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(Nox::FileErrorText(error), "the disk is full");
  // The old contents survive and CountEntries stays 1, so the failed attempt left no temporary in
  // the folder.
  EXPECT_EQ(ReadText(target), "keep me");
  EXPECT_EQ(CountEntries(dir.path()), 1u);

  // A target whose parent folder doesn't exist returns ENOENT with no fault armed.
  EXPECT_EQ(Nox::WriteFileDurably(dir / "no-such-folder/x", "data"), ENOENT);
}

TEST(DurableFile, FailedFlushStopsBeforeTheRename) {
  TempFolder dir;
  std::string target = dir / "assets.tdx";
  ASSERT_EQ(Nox::WriteFileDurably(target, "old"), 0);
  // With syncs failing, WriteFileDurably returns EIO and the target still reads "old", so no
  // rename happened after the failed flush.
  Nox::Faults::FailSyncs(EIO);
  EXPECT_EQ(Nox::WriteFileDurably(target, "new"), EIO);
  // TemporaryNameBeside gives a name in the target's own folder, which is why CountEntries below
  // sees it next to the target.
  std::string temporary = Nox::TemporaryNameBeside(target);
  ASSERT_TRUE(Nox::WriteAll(temporary, "new", 3));
  EXPECT_EQ(Nox::ReplaceDurably(temporary, target), EIO);
  Nox::Faults::Clear();
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(ReadText(temporary), "new");  // left for the caller
  // Two entries, the target and the caller's temporary: ReplaceDurably doesn't delete its source
  // when the flush fails.
  EXPECT_EQ(CountEntries(dir.path()), 2u);
}

TEST(DurableFile, ReplaceDurablyRenamesAFinishedFile) {
  TempFolder dir;
  std::string temporary = Nox::TemporaryNameBeside(dir / "a");
  // Two calls for the same target give two different names.
  EXPECT_NE(temporary, Nox::TemporaryNameBeside(dir / "a"));
  ASSERT_TRUE(Nox::WriteAll(temporary, "abc", 3));
  ASSERT_EQ(Nox::ReplaceDurably(temporary, dir / "a"), 0);
  EXPECT_EQ(ReadText(dir / "a"), "abc");
  // After success the temporary name no longer exists, so the file was moved into place.
  EXPECT_EQ(ReadText(temporary), "<missing>");
  // A missing source returns ENOENT and the existing target keeps "abc".
  EXPECT_EQ(Nox::ReplaceDurably(dir / "gone", dir / "a"), ENOENT);
  EXPECT_EQ(ReadText(dir / "a"), "abc");
}

TEST(DurableFile, SyncFilesFlushesAllAndNamesTheFirstThatFailed) {
  TempFolder dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i)));
    ASSERT_TRUE(Nox::WriteAll(paths.back(), "x", 1));
  }
  std::string failed;
  // No file fails, so failed stays empty.
  EXPECT_EQ(Nox::SyncFiles(paths, &failed), 0);
  EXPECT_EQ(failed, "");
  // An empty list syncs nothing and returns 0.
  EXPECT_EQ(Nox::SyncFiles({}, &failed), 0);
  // Replacing entry 13 with a nonexistent path makes SyncFiles return ENOENT and report that exact
  // path through failed.
  paths[13] = dir / "missing";
  EXPECT_EQ(Nox::SyncFiles(paths, &failed), ENOENT);
  EXPECT_EQ(failed, dir / "missing");
}

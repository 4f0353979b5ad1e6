// Files, named sources and folder listing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "engine/File.h"

using Nox::File;

namespace {

// Exercises Nox::File in several ways: as an open handle (read, write, seek, line reading),
// through its static folder helpers, and through named sources resolved under a program root. It
// also covers the Find listing with its attributes, change value and link handling, plus
// File::Version and ReadAllIfStartFits. Every test works in its own TempFolder filled through
// WriteText, which fails the calling test when a write doesn't complete. The named-source test
// changes the process-wide program root and restores the saved value at its end, so later tests
// see the root they started with. Exists returns 0 when the path is there and nonzero otherwise,
// which is why checks compare it with 0.
void WriteText(const std::string& path, const std::string& text) {
  // ASSERT inside a void helper only returns from the helper, but the failure is still recorded
  // against the calling test, and << path names the file.
  ASSERT_TRUE(Nox::WriteAll(path, text.data(), text.size())) << path;
}

}  // namespace

TEST(File, WriteReadSeekAndSize) {
  TempFolder dir;
  File file;
  // Opened with kCreate | kRead, the bytes just written can be read back through the same handle
  // without reopening.
  ASSERT_EQ(file.Open(dir / "a.bin", File::kCreate | File::kRead), 0);
  EXPECT_EQ(file.Write("hello world", 11), 11u);
  EXPECT_EQ(file.Size(), 11);
  // Seek(6) lands on 'w'; reading 5 bytes gives "world" and reaches the end, so Eof turns true and
  // a further Read returns 0.
  ASSERT_TRUE(file.Seek(6));
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 5), 5u);
  EXPECT_STREQ(buffer, "world");
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  // Seeking -5 from End in an 11-byte file gives position 11 - 5 = 6.
  EXPECT_TRUE(file.Seek(-5, File::Origin::End));
  EXPECT_EQ(file.Tell(), 6);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // On a closed file Size returns -1 rather than 0.
  EXPECT_EQ(file.Size(), -1);

  // Open returns nonzero for a missing file, for a folder, and for a create inside folders that
  // don't exist, so kCreate does not make parent folders.
  EXPECT_NE(file.Open(dir / "missing.bin"), 0);
  EXPECT_NE(file.Open(dir.path()), 0);  // a folder is not a file
  EXPECT_NE(file.Open(dir / "no/such/folder/x", File::kCreate), 0);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Nox::ReadAll(dir / "a.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello world");
  // A failed ReadAll leaves bytes empty even though it held "hello world" before the call.
  EXPECT_FALSE(Nox::ReadAll(dir / "missing.bin", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(File, ReadLineKeepsTerminatorAndReportsEndAfterLastLine) {
  TempFolder dir;
  // A CRLF, a lone LF and a lone CR each end a line, and the last line has no terminator.
  WriteText(dir / "lines.txt", "one\r\ntwo\nthree\rfour");
  File file;
  ASSERT_EQ(file.Open(dir / "lines.txt"), 0);
  char line[512];
  std::vector<std::string> lines;
  // Each ReadLine inside the loop must succeed, which shows Eof turns true right after "four" is
  // read, not one call later.
  while (!file.Eof()) {
    ASSERT_TRUE(file.ReadLine(line, sizeof line));
    lines.emplace_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n", "three\r", "four"}));
  // Past the end ReadLine returns false and leaves an empty string in the buffer.
  EXPECT_FALSE(file.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "");

  // A line longer than the buffer is split; the buffer is always terminated.
  WriteText(dir / "long.txt", "abcdefgh\n");
  // Opening again on the same File object switches it to the new file.
  ASSERT_EQ(file.Open(dir / "long.txt"), 0);
  char small[4];
  // A 4-byte buffer holds 3 characters plus the terminator, so "abcdefgh\n" comes back as "abc",
  // then "def".
  ASSERT_TRUE(file.ReadLine(small, sizeof small));
  EXPECT_STREQ(small, "abc");
  ASSERT_TRUE(file.ReadLine(small, sizeof small));
  EXPECT_STREQ(small, "def");

  // A file ending with a line end has no empty line after it.
  WriteText(dir / "end.txt", "x\n");
  ASSERT_EQ(file.Open(dir / "end.txt"), 0);
  ASSERT_TRUE(file.ReadLine(line, sizeof line));
  // After reading "x\n" Eof is already true, so a while (!Eof) loop yields no trailing empty line.
  EXPECT_TRUE(file.Eof());
}

TEST(File, FolderOperations) {
  TempFolder dir;
  // Md creates every missing level of x/y/z and succeeds again when the folder already exists.
  EXPECT_TRUE(File::Md(dir / "x/y/z"));
  EXPECT_TRUE(File::Md(dir / "x/y/z"));  // already there
  // Backslashes are accepted as separators: x\y\z names the folder just made.
  EXPECT_EQ(File::Exists(dir / "x\\y\\z"), 0);
  EXPECT_TRUE(File::IsFolder(dir / "x/y"));
  WriteText(dir / "x/y/z/f.txt", "f");
  // Rename moves a file across folders; afterward only the new path exists.
  EXPECT_TRUE(File::Rename(dir / "x/y/z/f.txt", dir / "x/g.txt"));
  EXPECT_NE(File::Exists(dir / "x/y/z/f.txt"), 0);
  EXPECT_EQ(File::Exists(dir / "x/g.txt"), 0);
  // Renaming or unlinking a path that doesn't exist returns false.
  EXPECT_FALSE(File::Rename(dir / "x/none", dir / "x/other"));
  EXPECT_TRUE(File::Unlink(dir / "x/g.txt"));
  EXPECT_FALSE(File::Unlink(dir / "x/g.txt"));
  WriteText(dir / "x/y/z/deep.txt", "d");
  // Prune removes x together with its nonempty subfolders and their files.
  EXPECT_TRUE(File::Prune(dir / "x"));
  EXPECT_NE(File::Exists(dir / "x"), 0);
  EXPECT_FALSE(File::GetCwd().empty());
}

TEST(File, NamedSourcesResolveUnderTheProgramRootAndNeedAbsolutePaths) {
  TempFolder dir;
  std::string savedRoot = File::GetProgramRoot();
  // The root is set with a trailing slash and read back without it.
  File::SetProgramRoot(dir.path() + "/");
  EXPECT_EQ(File::GetProgramRoot(), dir.path());
  // Resolve joins root, source folder and relative path, turning backslashes into slashes; an
  // absolute path comes back unchanged, ignoring the source.
  EXPECT_EQ(File::Resolve("data", "sub\\x.txt"), dir.path() + "/data/sub/x.txt");
  EXPECT_EQ(File::Resolve("data", "/abs/x.txt"), "/abs/x.txt");
  // Md, Open and Exists taking a source name plus a relative path reach the same place Resolve
  // computes.
  EXPECT_TRUE(File::Md("data", "sub"));
  File file;
  ASSERT_EQ(file.Open("data", "sub/x.txt", File::kCreate), 0);
  file.Write("1", 1);
  file.Close();
  EXPECT_EQ(File::Exists("data", "sub/x.txt"), 0);
  EXPECT_EQ(File::Exists(dir / "data/sub/x.txt"), 0);
  // Subst maps the source "elsewhere" to the given folder, so x.txt under it is the file in
  // data/sub.
  File::Subst("elsewhere", dir / "data/sub");
  EXPECT_EQ(File::Exists("elsewhere", "x.txt"), 0);

  // With a relative root, source operations refuse to touch the disk.
  File::SetProgramRoot("relative/root");
  // relative/root isn't absolute, so each source call fails (Exists nonzero; Md, Unlink and Rename
  // false), even though the file still exists under the old root.
  EXPECT_NE(File::Exists("data", "sub/x.txt"), 0);
  EXPECT_FALSE(File::Md("data", "new"));
  EXPECT_FALSE(File::Unlink("data", "sub/x.txt"));
  EXPECT_FALSE(File::Rename("data", "sub/x.txt", "sub/y.txt"));
  // Restores the process-wide root for the tests that run after this one.
  File::SetProgramRoot(savedRoot);
}

TEST(FileFind, ListsEntriesWithDotsSizesAndFolderBit) {
  TempFolder dir;
  WriteText(dir / "a.txt", "12345");
  WriteText(dir / "b.TXT", "1");
  WriteText(dir / "c.bin", "");
  File::Md(dir / "sub");
  std::map<std::string, Nox::FindEntry> seen;
  Nox::File::Find find;
  // Each entry is copied into the map by name; the listing includes "." and "..", so 4 created
  // entries give 6.
  for (bool ok = find.Open(dir / "*"); ok; ok = find.Next()) seen[find.GetName()] = find.Entry();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_TRUE(seen["."].IsFolder());
  EXPECT_TRUE(seen[".."].IsFolder());
  EXPECT_EQ(seen["sub"].attributes & 0x10u, 0x10u);
  EXPECT_EQ(seen["a.txt"].attributes & 0x10u, 0u);
  // size is the file's byte count: 5 for "12345", 0 for the empty file.
  EXPECT_EQ(seen["a.txt"].size, 5u);
  EXPECT_EQ(seen["c.bin"].size, 0u);

  std::vector<std::string> texts;
  // A backslash before the pattern works as a separator, and "*.txt" also matches b.TXT, so
  // matching ignores case; listing order isn't fixed, hence the sort.
  for (bool ok = find.Open(dir.path() + "\\*.txt"); ok; ok = find.Next()) texts.push_back(find.GetName());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"a.txt", "b.TXT"}));
  ASSERT_TRUE(find.Open(dir / "a.*"));
  // GetNameAndPath joins the searched folder with the found name.
  EXPECT_EQ(find.GetNameAndPath(), dir / "a.txt");
  EXPECT_FALSE(find.Next());

  // Open returns false both for a missing folder and for a pattern that matches nothing.
  EXPECT_FALSE(find.Open(dir / "missing/*"));
  EXPECT_FALSE(find.Open(dir / "*.none"));
}

TEST(FileFind, ChangeValueChangesWhenAFileIsRewritten) {
  TempFolder dir;
  // Each call opens a new Find on the one file and returns its change value.
  auto changeOf = [&](const std::string& name) {
    Nox::File::Find find;
    EXPECT_TRUE(find.Open(dir / name));
    return find.GetChange();
  };
  WriteText(dir / "f.txt", "same");
  uint32_t first = changeOf("f.txt");
  EXPECT_EQ(changeOf("f.txt"), first);  // stable while untouched
  // The pause separates the two writes in time; the rewrite keeps size and bytes equal, so only
  // the rewrite itself can make the value differ.
  usleep(20000);
  WriteText(dir / "f.txt", "same");  // same size and content, rewritten
  EXPECT_NE(changeOf("f.txt"), first);
}

TEST(File, VersionChangesWhenAFileIsRewrittenReplacedOrRemoved) {
  TempFolder dir;
  const std::string path = dir / "kuid.txt";
  // Version of an absent path has exists false; after the unlink below, Version compares equal to
  // this one, so versions of absent files are equal.
  const Nox::FileVersion missing = File::Version(path);
  EXPECT_FALSE(missing.exists);
  WriteText(path, "one");
  const Nox::FileVersion first = File::Version(path);
  EXPECT_TRUE(first.exists);
  EXPECT_NE(first, missing);
  EXPECT_EQ(File::Version(path), first);  // stable while untouched

  // Replaced by rename at once, same size: the inode tells them apart; the old file is still
  // open elsewhere, so its inode cannot be reused.
  WriteText(dir / "next", "two");
  File keepOpen;
  ASSERT_EQ(keepOpen.Open(path), 0);
  ASSERT_TRUE(File::Rename(dir / "next", path));
  const Nox::FileVersion replaced = File::Version(path);
  EXPECT_NE(replaced, first);

  // Pause again so the in-place rewrite happens later than the replacement.
  usleep(20000);
  WriteText(path, "two");  // rewritten in place with the same bytes
  EXPECT_NE(File::Version(path), replaced);
  ASSERT_TRUE(File::Unlink(path));
  EXPECT_EQ(File::Version(path), missing);
}

// Links are marked so that walks can keep out of them, and Prune removes a
// link without emptying what it points to.
TEST(FileFind, MarksLinksAndPruneNeverFollowsThem) {
  TempFolder dir;
  ASSERT_TRUE(File::Md(dir / "tree/sub"));
  ASSERT_TRUE(File::Md(dir / "outside"));
  WriteText(dir / "outside/keep.txt", "keep");
  // Three links in tree: one to a folder outside it, one to a file outside it, and one to a target
  // that doesn't exist.
  ASSERT_EQ(symlink("../outside", (dir / "tree/out").c_str()), 0);
  ASSERT_EQ(symlink("../outside/keep.txt", (dir / "tree/file").c_str()), 0);
  ASSERT_EQ(symlink("gone", (dir / "tree/dangling").c_str()), 0);

  std::map<std::string, uint32_t> attributes;
  Nox::File::Find find;
  // The map stores exact attribute values, so the EXPECT_EQs below also show that no other bit is
  // set.
  for (bool ok = find.Open(dir / "tree/*"); ok; ok = find.Next()) attributes[find.GetName()] = find.GetAttributes();
  EXPECT_EQ(attributes["sub"], Nox::FindEntry::kFolder);
  // A link to a folder carries both kFolder and kLink; links to a file or to nothing carry only
  // kLink.
  EXPECT_EQ(attributes["out"], Nox::FindEntry::kFolder | Nox::FindEntry::kLink);
  EXPECT_EQ(attributes["file"], Nox::FindEntry::kLink);
  EXPECT_EQ(attributes["dangling"], Nox::FindEntry::kLink);

  // The trailing slash still names the link itself, and keep.txt in the folder it names survives.
  EXPECT_TRUE(File::Prune(dir / "tree/out/"));  // the link goes, not the folder it names
  EXPECT_EQ(File::Exists(dir / "outside/keep.txt"), 0);
  // The link is made again so that pruning tree must pass it without descending into outside.
  ASSERT_EQ(symlink("../outside", (dir / "tree/out").c_str()), 0);
  EXPECT_TRUE(File::Prune(dir / "tree"));
  EXPECT_NE(File::Exists(dir / "tree"), 0);
  EXPECT_EQ(File::Exists(dir / "outside/keep.txt"), 0);
}

// The listing of names and types tells files, folders and links apart without following a link:
// from the types the folder itself records, and by looking at the entry where a file system
// records none (DT_UNKNOWN).
TEST(FileFind, NamesAndTypesListingNeverFollowsLinks) {
  TempFolder dir;
  ASSERT_TRUE(File::Md(dir / "tree/sub"));
  ASSERT_TRUE(File::Md(dir / "outside"));
  WriteText(dir / "tree/file.txt", "12345");
  WriteText(dir / "outside/keep.txt", "keep");
  ASSERT_EQ(symlink("../outside", (dir / "tree/to-folder").c_str()), 0);
  ASSERT_EQ(symlink("../outside/keep.txt", (dir / "tree/to-file").c_str()), 0);
  ASSERT_EQ(symlink("gone", (dir / "tree/dangling").c_str()), 0);

  struct Case {
    const char* name;
    uint32_t attributes;
  };
  // Unlike Find.Open, this listing marks a link to a folder kLink only, never kFolder, and reports
  // size 0 for every entry, even the 5-byte file.txt.
  const Case cases[] = {
      {".", Nox::FindEntry::kFolder},     {"..", Nox::FindEntry::kFolder},  {"file.txt", 0},
      {"sub", Nox::FindEntry::kFolder},   {"to-folder", Nox::FindEntry::kLink},
      {"to-file", Nox::FindEntry::kLink}, {"dangling", Nox::FindEntry::kLink},
  };
  std::map<std::string, Nox::FindEntry> seen;
  Nox::File::Find find;
  for (bool ok = find.OpenNamesAndTypes(dir / "tree/*"); ok; ok = find.Next()) seen[find.GetName()] = find.Entry();
  // Exactly the seven expected names, "." and ".." included.
  EXPECT_EQ(seen.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(seen.count(c.name), 1u);
    EXPECT_EQ(seen[c.name].attributes, c.attributes);
    EXPECT_EQ(seen[c.name].size, 0u);
    // Given DT_UNKNOWN, ListedTypeAttributes must reach the same attributes from the folder and
    // name alone, which is the path taken when the file system records no type.
    EXPECT_EQ(Nox::ListedTypeAttributes(DT_UNKNOWN, dir / "tree", c.name), c.attributes);
  }

  // "*.TXT" matches file.txt, so this listing also ignores case.
  ASSERT_TRUE(find.OpenNamesAndTypes(dir / "tree/*.TXT"));
  EXPECT_EQ(find.GetNameAndPath(), dir / "tree/file.txt");
  EXPECT_FALSE(find.Next());
  EXPECT_FALSE(find.OpenNamesAndTypes(dir / "missing/*"));
}

// A file is read past its start only when the start asks for it; what is read is what ReadAll reads.
TEST(File, ReadAllIfStartFitsReadsTheRestOnlyWhenAsked) {
  TempFolder dir;
  WriteText(dir / "ours.bin", "OURS and the rest");
  WriteText(dir / "other.bin", "THEIRS and the rest");
  WriteText(dir / "short.bin", "OU");
  WriteText(dir / "empty.bin", "");
  ASSERT_TRUE(File::Md(dir / "folder.bin"));
  struct Case {
    const char* name;
    bool read;
    const char* bytes;
    bool asked;
  };
  // The start length is 4: other.bin is asked and refused, leaving only its first 4 bytes "THEI";
  // short.bin and empty.bin are too short to be asked yet count as read with their whole content;
  // a folder or a missing path fails with bytes emptied.
  const Case cases[] = {
      {"ours.bin", true, "OURS and the rest", true}, {"other.bin", true, "THEI", true},
      {"short.bin", true, "OU", false},              {"empty.bin", true, "", false},
      {"folder.bin", false, "", false},              {"missing.bin", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    // bytes starts as {'x'} to show that every case overwrites it, including failures, which leave
    // it empty.
    std::vector<uint8_t> bytes = {'x'};
    const bool read = Nox::ReadAllIfStartFits(
        dir / c.name, 4,
        [&asked](std::span<const uint8_t> start) {
          asked = true;
          // Accepts only a start equal to "OURS"; any other start is kept as the whole result.
          return std::string(start.begin(), start.end()) == "OURS";
        },
        bytes);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    EXPECT_EQ(asked, c.asked);
  }
}

// Read-only archives: built from a folder by the test helper, then looked up without regard to case.
#include <gtest/gtest.h>

#include "CdpTestUtil.h"
#include "package/AssetArchive.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

using namespace cdptest;

namespace {

TEST(AssetArchive, LooksUpFilesAndFoldersIgnoringCase)
{
    TempFolder dir;
    WriteBytes(dir / "base/Hash-3A/Content X/config.chump", "cfg");
    WriteBytes(dir / "base/Hash-3A/Content X/Mesh.IM", "mesh");
    WriteBytes(dir / "base/Hash-3A/Content X/empty.txt", "");
    // The archive is built from the base folder, so its paths start at Hash-3A and not at base.
    ASSERT_TRUE(BuildArchive(dir / "base", dir / "base.ja"));

    AssetArchive archive;
    ASSERT_TRUE(archive.Open(dir / "base.ja"));
    // The empty path names the root folder of the archive.
    EXPECT_TRUE(archive.IsFolder(""));
    EXPECT_TRUE(archive.IsFolder("hash-3a/content x"));
    // Upper-case letters, backslashes and a trailing separator still find the folder.
    EXPECT_TRUE(archive.IsFolder("HASH-3A\\Content X\\"));
    EXPECT_TRUE(archive.Exists("hash-3a/content x/mesh.im"));
    EXPECT_FALSE(archive.IsFolder("hash-3a/content x/mesh.im"));
    EXPECT_FALSE(archive.Exists("hash-3a/content y"));
    EXPECT_FALSE(archive.Exists("hash-3a/content x/mesh.im/deeper"));
    // Paths holding '..' or an empty segment are not resolved; they simply find nothing.
    EXPECT_FALSE(archive.Exists("hash-3a/../hash-3a"));
    EXPECT_FALSE(archive.Exists("hash-3a//content x"));

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(archive.ReadFile("Hash-3A/Content X/Mesh.im", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mesh");
    ASSERT_TRUE(archive.ReadFile("hash-3a/content x/empty.txt", bytes));
    EXPECT_TRUE(bytes.empty());
    // A folder cannot be read as a file.
    EXPECT_FALSE(archive.ReadFile("hash-3a/content x", bytes));

    std::vector<AssetArchive::Entry> entries;
    // Listing gives lowered names in the order config.chump, empty.txt, mesh.im, and mesh.im
    // reports its 4 bytes.
    ASSERT_TRUE(archive.List("hash-3a/content x", entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "config.chump");
    EXPECT_EQ(entries[1].name, "empty.txt");
    EXPECT_EQ(entries[2].name, "mesh.im");
    EXPECT_EQ(entries[2].size, 4u);
    EXPECT_FALSE(entries[2].folder);
    EXPECT_FALSE(archive.List("hash-3a/content x/mesh.im", entries));
}

TEST(AssetArchive, RefusesFilesThatAreNoArchive)
{
    TempFolder dir;
    WriteBytes(dir / "junk.ja", "junk");
    SoupRef noFiles = SoupRef::NewContainer();
    noFiles.SetString("files", "not a folder");
    ASSERT_TRUE(noFiles.Save({}, dir / "nofiles.ja", "chump"));
    // Three ways for Open to fail: no file at all, bytes that are no container, and a container
    // whose files tag is a string instead of a folder.
    for (const std::string& path : {dir / "missing.ja", dir / "junk.ja", dir / "nofiles.ja"}) {
        AssetArchive archive;
        EXPECT_FALSE(archive.Open(path)) << path;
        EXPECT_FALSE(archive.IsOpen()) << path;
        // A failed Open leaves the archive closed, so even the root path is not found.
        EXPECT_FALSE(archive.Exists("")) << path;
    }
}

}  // namespace

// Locations held in archives: reading from them, the on-demand "in archive" state, fallback loads.
#include "assetdb/AssetFilter.h"
#include "assetdb/AssetIndex.h"
#include "assetdb/AssetRecord.h"
#include "assetdb/DatabaseLocations.h"
#include "assetdb/IndexRebuild.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks how locations under a root are opened and read: a location gets archive-backed reads when
// an archive file of its name sits in the root (SetUp builds base.ja from a source folder), and
// reads from its folder otherwise. VLXIsInArchive answers whether a record's installed copy is
// held by its location's archive, and stores the answer in the record's flags so later calls reuse
// it. VLXRefreshAfterFallbackLoad keeps installed paths the archive still holds and clears the
// rest. SetUp and TearDown both close every location, so no location opened by one test is seen by
// the next.
class ArchiveLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VLXCloseAllLocations();
        const fs::path shed = fs::path(dir.path()) / "source/Scenery/Shed";
        fs::create_directories(shed);
        std::ofstream(shed / "config.txt") << "kuid <kuid:-3:1002>\nkind scenery\n";
        std::ofstream(shed / "shed.im") << "mesh";
        // The archive holds "Scenery/Shed" in mixed case; the reads below use lower case and
        // backslashes, so a lookup inside the archive must match regardless of case and separator
        // style.
        ASSERT_TRUE(BuildArchive(dir / "source", dir / "base.ja"));
        // No local.ja is written, so "local" stays a plain folder location.
        fs::create_directories(dir / "local/hash-00/car");
        std::ofstream(dir / "local/hash-00/car/config.txt") << "kuid <kuid:1:1>\n";
    }
    void TearDown() override { VLXCloseAllLocations(); }

    // Only location, installed path and flags are set; every other field keeps its default, which
    // is enough for the archive checks.
    VLXAssetRecord Record(const char* location, const char* installedPath, uint8_t flags)
    {
        VLXAssetRecord record;
        record.location = location;
        record.installedPath = installedPath;
        record.flags = flags;
        return record;
    }

    TempFolder dir;
};

TEST_F(ArchiveLocationTest, LocationsReadFromTheirArchiveElseTheirFolder)
{
    const VLXLocationRef base = VLXOpenLocation(dir.path(), "base");
    ASSERT_TRUE(base);
    EXPECT_TRUE(base->archive);
    ASSERT_TRUE(base->contents);
    std::vector<uint8_t> bytes;
    // "shed.im" is read from the archive's contents, not from the disk, since only base.ja is in
    // the root.
    ASSERT_TRUE(VLXLocationReadFile(*base, "scenery/shed/shed.im", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mesh");
    EXPECT_TRUE(VLXLocationExists(*base, "Scenery\\Shed\\config.txt"));
    EXPECT_FALSE(VLXLocationExists(*base, "scenery/barn"));
    VLXReleaseLocation(base);

    // The root is given here with a trailing slash and at 238 without one; both forms are
    // accepted.
    const VLXLocationRef local = VLXOpenLocation(dir.path() + "/", "local");
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->archive);
    EXPECT_TRUE(VLXLocationExists(*local, "hash-00/car/config.txt"));
    ASSERT_TRUE(VLXLocationReadFile(*local, "hash-00/car/config.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kuid <kuid:1:1>\n");
    VLXReleaseLocation(local);

    // The same name under another root is another location.
    TempFolder other;
    // The other root has no base.ja, so a location of the same name there is folder-backed even
    // though the first root's base is archive-backed.
    const VLXLocationRef otherBase = VLXOpenLocation(other.path(), "base");
    EXPECT_FALSE(otherBase->archive);
    VLXReleaseLocation(otherBase);
}

TEST_F(ArchiveLocationTest, InArchiveIsComputedOnDemandAndKeptOnceKnown)
{
    // Without kFlagArchiveKnown the stored in-archive bit means nothing, so each of the first four
    // cases must be computed.
    const uint8_t unknown = kFlagLocallyEnabled;
    struct Case {
        const char* name;
        VLXAssetRecord record;
        bool inArchive;
    };
    Case cases[] = {
        {"held by the archive", Record("base", "scenery/shed", unknown), true},
        {"not in the archive", Record("base", "scenery/barn", unknown), false},
        {"location without archive", Record("local", "hash-00/car", unknown), false},
        {"no installed copy", Record("base", "", unknown), false},
        {"stored as known and in archive", Record("local", "hash-00/car", kFlagArchiveKnown | kFlagInArchive), true},
        {"stored as known and not in archive", Record("base", "scenery/shed", kFlagArchiveKnown), false},
    };
    // After each call the known bit is set and the in-archive bit equals the answer, so the result
    // is cached in the record; for the two stored cases the stored bit is returned unchecked, e.g.
    // the "local" car reports true though "local" has no archive.
    for (Case& c : cases) {
        EXPECT_EQ(VLXIsInArchive(dir.path(), c.record), c.inArchive) << c.name;
        EXPECT_TRUE(c.record.flags & kFlagArchiveKnown) << c.name;
        EXPECT_EQ((c.record.flags & kFlagInArchive) != 0, c.inArchive) << c.name;
    }
    // A refresh clears the known bit; the state is then computed again.
    VLXAssetRecord stale = Record("local", "hash-00/car", kFlagArchiveKnown | kFlagInArchive);
    // Only the known bit is cleared and the stale in-archive bit remains; the call recomputes and
    // returns false, so the stale bit is ignored.
    stale.flags &= uint8_t(~kFlagArchiveKnown);
    EXPECT_FALSE(VLXIsInArchive(dir.path(), stale));
}

TEST_F(ArchiveLocationTest, UnreadableArchiveKeepsItsAssets)
{
    // The file is not a valid archive, so the location is marked as an archive but gets no
    // contents.
    std::ofstream(dir / "builtin.ja") << "damaged";
    const VLXLocationRef location = VLXOpenLocation(dir.path(), "builtin");
    EXPECT_TRUE(location->archive);
    EXPECT_FALSE(location->contents);
    VLXReleaseLocation(location);
    VLXAssetRecord record = Record("builtin", "anything", kFlagLocallyEnabled);
    // With no listing to check against, any path in that location counts as in the archive, so its
    // assets keep their installed copies.
    EXPECT_TRUE(VLXIsInArchive(dir.path(), record));
}

TEST_F(ArchiveLocationTest, FallbackLoadKeepsInstalledCopiesHeldInArchives)
{
    VLXAssetIndex index;
    auto archived = std::make_shared<VLXAssetRecord>(Record("base", "scenery/shed", kFlagLocallyEnabled));
    archived->kuid = KUID(-3, 1002, 127);
    auto gone = std::make_shared<VLXAssetRecord>(Record("base", "scenery/barn", kFlagLocallyEnabled));
    gone->kuid = KUID(-3, 1003, 127);
    index.Add(archived);
    index.Add(gone);
    // The shed's installed path survives because base.ja holds "scenery/shed"; the barn's is
    // cleared because the archive has no such entry.
    VLXRefreshAfterFallbackLoad(index, dir.path());
    EXPECT_EQ(index.Lookup(KUID(-3, 1002, 127))->installedPath, "scenery/shed");
    EXPECT_TRUE(index.Lookup(KUID(-3, 1003, 127))->installedPath.empty());
}

} // namespace

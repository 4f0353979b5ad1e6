// The package soup: reading and its three verdicts, adding entries, the rebuilt tables, writing.
#include <gtest/gtest.h>

#include "CdpTestUtil.h"
#include "package/CdpPackage.h"
#include "tests/support/TempFolder.h"

using namespace cdptest;

namespace {

const KUID kA{100, 1, 0};
// kB has a nonzero third field and prints as <kuid2:100:2:3> below, while kA and kC print in the
// plain <kuid:...> form.
const KUID kB{100, 2, 3};
const KUID kC{200, 9, 0};

// A root with the given kind, version and table counts, saved as a package file.
std::string SavePackage(const TempFolder& dir, const char* kind, int version, int assets, int contents)
{
    // A null kind, a negative version or a negative table count leaves that tag out of the root,
    // which is how the cases below build packages with missing parts.
    SoupRef root = SoupRef::NewContainer();
    if (kind) root.SetString("kind", kind);
    if (version >= 0) root.SetInt("package-version", version);
    SoupRef assetList = SoupRef::NewContainer();
    for (int i = 0; i < assets; ++i) {
        SoupRef entry = Entry(KUID(1, i, 0));
        // The assets container is keyed by each KUID's tag text, while contents-table below uses
        // the indices "0", "1", ... for the same KUIDs. Asking for 3 assets and 2 contents
        // therefore gives one asset no listing.
        assetList.SetContainer(KUID(1, i, 0).ToTagText(), entry);
    }
    // With a negative count the loop adds nothing, and the empty container is not attached.
    if (assets >= 0) root.SetContainer("assets", assetList);
    if (contents >= 0) {
        SoupRef table = SoupRef::NewContainer();
        for (int i = 0; i < contents; ++i) table.SetKUID(std::to_string(i), KUID(1, i, 0));
        root.SetContainer("contents-table", table);
    }
    // Every call writes the same path, so each case overwrites the previous one.
    const std::string path = dir / "p.cdp";
    EXPECT_TRUE(root.Save(path));
    return path;
}

TEST(CdpPackageRead, Verdicts)
{
    TempFolder dir;
    struct Case {
        const char* name;
        const char* kind;
        int version;
        int assets;
        int contents;
        std::string_view expected;
    };
    // Expected verdicts: "" for a readable package; kNotValid when kind is missing or not archive
    // (compared without case); kDamaged when the tables disagree; kNewer when package-version is
    // not 1 or is missing. A package with neither table is valid.
    const Case cases[] = {
        {"valid", "archive", 1, 2, 2, ""},
        {"kind in capitals", "ARCHIVE", 1, 1, 1, ""},
        {"no tables at all", "archive", 1, -1, -1, ""},
        {"wrong kind", "scenery", 1, 1, 1, CdpText::kNotValid},
        {"no kind", nullptr, 1, 1, 1, CdpText::kNotValid},
        {"three assets, two listed", "archive", 1, 3, 2, CdpText::kDamaged},
        {"listed without assets", "archive", 1, -1, 1, CdpText::kDamaged},
        {"version 2", "archive", 2, 1, 1, CdpText::kNewer},
        {"no version", "archive", -1, 1, 1, CdpText::kNewer},
    };
    for (const Case& c : cases) {
        const std::string path = SavePackage(dir, c.kind, c.version, c.assets, c.contents);
        CdpPackage package;
        EXPECT_EQ(package.Read(path), c.expected) << c.name;
        // A package is empty exactly when Read returned a verdict, so a refused file leaves
        // nothing loaded.
        EXPECT_EQ(package.IsEmpty(), !c.expected.empty()) << c.name;
    }
}

TEST(CdpPackageRead, MissingOrForeignFileIsNotAValidPackage)
{
    TempFolder dir;
    WriteBytes(dir / "junk.cdp", "not a soup at all");
    // A missing path, bytes that are no soup, and a folder all get the same verdict.
    for (const std::string& path : {dir / "missing.cdp", dir / "junk.cdp", dir.path()}) {
        CdpPackage package;
        package.SetString("left", "over");
        // The tag set just before shows that a failed Read also clears earlier content.
        EXPECT_EQ(package.Read(path), CdpText::kNotValid) << path;
        EXPECT_TRUE(package.IsEmpty()) << path;
    }
}

TEST(CdpPackageAdd, RefusesEntriesWithoutKuidAndDuplicates)
{
    CdpPackage package;
    EXPECT_EQ(package.AddAsset(Entry(kA)), "");
    // The refusal names the duplicate in its KUID text form.
    EXPECT_EQ(package.AddAsset(Entry(kA)), "Unable to add content as an item with KUID <kuid:100:1> is already present");
    SoupRef noKuid = SoupRef::NewContainer();
    noKuid.SetString("kind", "scenery");
    EXPECT_EQ(package.AddAsset(noKuid), CdpText::kNoKuid);
    // Another version of the same asset is a different asset.
    EXPECT_EQ(package.AddAsset(Entry(KUID(100, 1, 1))), "");
    EXPECT_EQ(package.AssetCount(), 2u);
    // FindAsset gives the index in adding order, or -1 when no entry has that exact KUID.
    EXPECT_EQ(package.FindAsset(KUID(100, 1, 1)), 1);
    EXPECT_EQ(package.FindAsset(KUID(100, 1, 2)), -1);
}

TEST(CdpPackageAdd, ManyAtOnceWriteTheSameBytesAsOneByOne)
{
    TempFolder dir;
    // Index 2 repeats kA and index 3 has no kuid, so the batch holds both kinds of refusal.
    std::vector<SoupRef> entries{Entry(kA), Entry(kB), Entry(kA), SoupRef::NewContainer(), Entry(kC)};
    SoupRef table = List({kC, KUID(300, 1, 0)});
    entries[1].SetContainer("kuid-table", table);
    CdpPackage one, many;
    std::vector<std::string> results;
    for (const SoupRef& entry : entries) results.push_back(one.AddAsset(entry));
    // AddAssets gives one result per entry, in order, identical to adding them one at a time.
    EXPECT_EQ(many.AddAssets(entries), results);
    EXPECT_EQ(results[2], "Unable to add content as an item with KUID <kuid:100:1> is already present");
    ASSERT_EQ(one.Write(dir / "one.cdp"), "");
    ASSERT_EQ(many.Write(dir / "many.cdp"), "");
    EXPECT_EQ(ReadBytes(dir / "one.cdp"), ReadBytes(dir / "many.cdp"));

    // Added to a loaded package, after the entries it holds.
    CdpPackage loaded, loadedToo;
    ASSERT_EQ(loaded.Read(dir / "one.cdp"), "");
    ASSERT_EQ(loadedToo.Read(dir / "one.cdp"), "");
    const std::vector<SoupRef> more{Entry(KUID(100, 7, 0)), Entry(kB)};
    EXPECT_EQ(loaded.AddAsset(more[0]), "");
    // kB is already among the entries read from the file, so it is refused against the loaded
    // entries as well.
    EXPECT_NE(loaded.AddAsset(more[1]), "");
    EXPECT_EQ(loadedToo.AddAssets(more)[1], "Unable to add content as an item with KUID <kuid2:100:2:3> is already present");
    ASSERT_EQ(loaded.Write(dir / "one.cdp"), "");
    ASSERT_EQ(loadedToo.Write(dir / "many.cdp"), "");
    // After loading, a batch and single adds must still write identical bytes.
    EXPECT_EQ(ReadBytes(dir / "one.cdp"), ReadBytes(dir / "many.cdp"));
}

TEST(CdpPackageTables, AssetsDependingOnEachOtherAreContentsNotDependencies)
{
    CdpPackage package;
    SoupRef a = Entry(kA);
    SoupRef aTable = List({kB, kC});
    a.SetContainer("kuid-table", aTable);
    SoupRef b = Entry(kB);
    SoupRef bTable = List({kA});
    // a depends on kB and kC, and b depends on kA. Only kC lies outside the package, so it is the
    // only entry in kuid-table.
    b.SetContainer("kuid-table", bTable);
    SoupRef bObsolete = List({KUID(100, 2, 2)});
    b.SetContainer("obsolete-table", bObsolete);
    ASSERT_EQ(package.AddAsset(a), "");
    ASSERT_EQ(package.AddAsset(b), "");

    // contents-table lists the package's own assets in the order they were added.
    EXPECT_EQ(KuidTexts(ReadKuidList(package.GetContainer("contents-table"))), "<kuid:100:1> <kuid2:100:2:3>");
    EXPECT_EQ(KuidTexts(ReadKuidList(package.GetContainer("kuid-table"))), "<kuid:200:9>");
    // The obsolete table is gathered from b's entry.
    EXPECT_EQ(KuidTexts(ReadKuidList(package.GetContainer("obsolete-table"))), "<kuid2:100:2:2>");
    EXPECT_EQ(TagNames(package.GetContainer("contents-table")), "0 1");
    // Root tags come in this fixed order whatever was added.
    EXPECT_EQ(TagNames(package), "assets contents-table kuid-table obsolete-table kind package-version");
    EXPECT_EQ(TagNames(package.GetContainer("assets")), "<kuid:100:1> <kuid2:100:2:3>");
}

TEST(CdpPackageWrite, RoundTripAndRefusedExtension)
{
    TempFolder dir;
    CdpPackage package;
    SoupRef entry = Entry(kA);
    entry.SetString("compression", "");
    ASSERT_EQ(package.AddAsset(entry), "");
    EXPECT_EQ(package.Write(dir / "out.cdp"), "");

    CdpPackage back;
    ASSERT_EQ(back.Read(dir / "out.cdp"), "");
    EXPECT_EQ(back.AssetCount(), 1u);
    EXPECT_EQ(back.GetAsset(0).GetKUID("kuid"), kA);
    EXPECT_EQ(back.FindAsset(kA), 0);

    // A loaded package takes more entries; the new one follows the loaded ones.
    ASSERT_EQ(back.AddAsset(Entry(kB)), "");
    EXPECT_EQ(back.Write(dir / "out.cdp"), "");
    CdpPackage again;
    ASSERT_EQ(again.Read(dir / "out.cdp"), "");
    EXPECT_EQ(TagNames(again.GetContainer("assets")), "<kuid:100:1> <kuid2:100:2:3>");

    // An extension no soup format has leaves the old file alone.
    EXPECT_EQ(package.Write(dir / "out.zip"), CdpText::kWriteFailed);
    EXPECT_NE(Nox::File::Exists(dir / "out.zip"), 0);
    // A folder that does not exist also gives kWriteFailed.
    EXPECT_EQ(package.Write(dir / "no-such-folder/out.cdp"), CdpText::kWriteFailed);
    // After both refused writes, out.cdp still reads as a valid package.
    EXPECT_EQ(again.Read(dir / "out.cdp"), "");
}

}  // namespace

// Dependencies and obsoletes of asset configurations, completing kuid-tables, installed configs.
#include <gtest/gtest.h>

#include <functional>

#include "CdpTestUtil.h"
#include "package/CdpPackage.h"
#include "tests/support/TempFolder.h"

using namespace cdptest;

namespace {

// The asset's own KUID, shared by the cases so that they can check it is never given back as its
// own dependency or obsolete.
const KUID kOwn{500, 1, 0};

TEST(CdpDependencies, Collected)
{
    // Each case names itself for the failure output, adds its tags to a fresh entry through fill,
    // and gives the expected KuidTexts string.
    struct Case {
        const char* name;
        std::function<void(SoupRef&)> fill;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", [](SoupRef&) {}, ""},
        {"nested KUID tags and strict texts, first seen order",
         [](SoupRef& c) {
             SoupRef mesh = SoupRef::NewContainer();
             mesh.SetKUID("att", KUID(7, 7, 0));
             mesh.SetString("ref", "<kuid2:8:8:2>");
             mesh.SetString("loose", "9:9");
             c.SetContainer("mesh-table", mesh);
             // KUID tags count at any depth, and a string counts only in full tag form:
             // '<kuid2:8:8:2>' is taken but '9:9' is not. The second 7:7 under bogey is dropped,
             // so 7:7 stays at its first place.
             c.SetKUID("bogey", KUID(7, 7, 0));
         },
         "<kuid:7:7> <kuid2:8:8:2>"},
        {"own KUID and obsolete-table entries are no dependencies",
         [](SoupRef& c) {
             // 2:2 sits in both tables, so being obsolete takes it out of the dependencies; the
             // entry's own kuid tag is not counted either.
             SoupRef table = List({KUID(1, 1, 0), KUID(2, 2, 0)});
             c.SetContainer("kuid-table", table);
             SoupRef obsolete = List({KUID(2, 2, 0)});
             c.SetContainer("obsolete-table", obsolete);
         },
         "<kuid:1:1>"},
        {"kuid-table texts are read leniently whatever the child names",
         [](SoupRef& c) {
             // Inside kuid-table the bare text '3:4' is read, while '<NULL>' and an integer child
             // give nothing; the child names play no part.
             SoupRef table = SoupRef::NewContainer();
             table.SetString("zz", "3:4");
             table.SetString("a", "<NULL>");
             table.SetInt("b", 5);
             c.SetContainer("kuid-table", table);
         },
         "<kuid:3:4>"},
        {"obsoletes-kuid counts as a dependency",
         [](SoupRef& c) { c.SetKUID("obsoletes-kuid", KUID(4, 4, 0)); },
         "<kuid:4:4>"},
        {"traincar engine without interior gets the default interior",
         [](SoupRef& c) {
             // The kind matches without regard to case. An engine traincar with no interior tag
             // depends on a fixed default interior KUID.
             c.SetString("kind", "TrainCar");
             c.SetInt("engine", 1);
         },
         "<kuid:-10:172>"},
        {"traincar with an interior keeps it",
         [](SoupRef& c) {
             c.SetString("kind", "traincar");
             c.SetInt("engine", 1);
             c.SetKUID("interior", KUID(6, 6, 0));
         },
         "<kuid:6:6>"},
        {"traincar that is no engine",
         [](SoupRef& c) {
             c.SetString("kind", "traincar");
             c.SetInt("engine", 0);
         },
         ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a new scenery entry, so tags from one case never reach the next.
        SoupRef config = Entry(kOwn, "scenery");
        c.fill(config);
        EXPECT_EQ(KuidTexts(CollectDependencies(config, kOwn)), c.expected) << c.name;
    }
}

TEST(CdpDependencies, ObsoletesListThenTagWithoutOwnOrDuplicates)
{
    SoupRef config = Entry(kOwn);
    // The own KUID is left out and the repeated 1:1 shows once; the obsoletes-kuid tag comes after
    // the table's entries.
    SoupRef table = List({KUID(1, 1, 0), kOwn, KUID(1, 1, 0)});
    config.SetContainer("obsolete-table", table);
    config.SetKUID("obsoletes-kuid", KUID(2, 2, 0));
    EXPECT_EQ(KuidTexts(CollectObsoletes(config, kOwn)), "<kuid:1:1> <kuid:2:2>");
}

TEST(CdpDependencies, CompleteKuidTable)
{
    // added is the expected return value; names and kuids are the table's child names and KUIDs
    // afterwards.
    struct Case {
        const char* name;
        std::function<void(SoupRef&)> fill;
        std::vector<KUID> dependencies;
        bool added;
        const char* names;
        const char* kuids;
    };
    const Case cases[] = {
        {"no table: fresh list", [](SoupRef&) {}, {KUID(1, 1, 0), KUID::Null, KUID(2, 2, 0)}, true, "0 1",
         "<kuid:1:1> <kuid:2:2>"},
        {"existing empty table: fresh list",
         [](SoupRef& c) {
             // An existing but empty table is filled from "0" like a missing one.
             SoupRef t = SoupRef::NewContainer();
             c.SetContainer("kuid-table", t);
         },
         {KUID(1, 1, 0)}, true, "0", "<kuid:1:1>"},
        {"append after the largest number, ignoring names without one",
         [](SoupRef& c) {
             // The next child number is one above the largest purely numeric name: "3" counts, "x"
             // and "7abc" do not, so 2:2 goes under "8". 1:1 is already there and is not added
             // again.
             SoupRef t = SoupRef::NewContainer();
             t.SetKUID("3", KUID(1, 1, 0));
             t.SetKUID("x", KUID(5, 5, 0));
             t.SetKUID("7abc", KUID(6, 6, 0));
             c.SetContainer("kuid-table", t);
         },
         {KUID(1, 1, 0), KUID(2, 2, 0)}, true, "3 x 7abc 8", "<kuid:1:1> <kuid:5:5> <kuid:6:6> <kuid:2:2>"},
        {"nothing new", [](SoupRef& c) {
             SoupRef t = List({KUID(1, 1, 0)});
             c.SetContainer("kuid-table", t);
         },
         {KUID(1, 1, 0)}, false, "0", "<kuid:1:1>"},
        {"no dependencies keep a filled table", [](SoupRef& c) {
             SoupRef t = List({KUID(1, 1, 0)});
             c.SetContainer("kuid-table", t);
         },
         {}, false, "0", "<kuid:1:1>"},
    };
    for (const Case& c : cases) {
        SoupRef config = Entry(kOwn);
        c.fill(config);
        // Set after fill, so an existing table sits before "after"; the expected order shows the
        // table ending up as the last tag in every case, even when nothing is added.
        config.SetString("after", "x");
        // True only when a KUID was added. KUID::Null is skipped, which is why the first case gets
        // the names "0 1" for three inputs.
        EXPECT_EQ(CompleteKuidTable(config, c.dependencies), c.added) << c.name;
        EXPECT_EQ(TagNames(config), "kuid kind after kuid-table") << c.name;
        EXPECT_EQ(TagNames(config.GetContainer("kuid-table")), c.names) << c.name;
        EXPECT_EQ(KuidTexts(ReadKuidList(config.GetContainer("kuid-table"))), c.kuids) << c.name;
    }
}

TEST(CdpDependencies, CompleteKuidTableOfAConfigReadFromAFile)
{
    TempFolder dir;
    SoupRef saved = Entry(kOwn);
    SoupRef table = List({KUID(1, 1, 0)});
    saved.SetContainer("kuid-table", table);
    saved.SetString("after", "x");
    ASSERT_TRUE(saved.Save(dir / "config.chump"));
    SoupRef config;
    ASSERT_TRUE(config.Load(dir / "config.chump"));
    // A config loaded from a file is completed in the same way: the table moves to the end and 2:2
    // is appended after 1:1.
    EXPECT_TRUE(CompleteKuidTable(config, {KUID(1, 1, 0), KUID(2, 2, 0)}));
    EXPECT_EQ(TagNames(config), "kuid kind after kuid-table");
    EXPECT_EQ(KuidTexts(ReadKuidList(config.GetContainer("kuid-table"))), "<kuid:1:1> <kuid:2:2>");
}

TEST(CdpDependencies, PrepareInstalledConfigStripsPackageTagsAndCompletesTable)
{
    // The mixed-case kind is stored lowered in the installed config.
    SoupRef entry = Entry(kOwn, "SceNery");
    entry.SetKUID("bogey", KUID(3, 3, 0));
    entry.SetString("compression", "LZSS");
    SoupRef files = SoupRef::NewContainer();
    entry.SetContainer("files", files);
    entry.SetString("dsid", "0:1");
    entry.SetInt("folder-icon", 1);
    entry.SetInt(".cache", 1);

    bool changed = false;
    // The package-only tags compression, files, dsid, folder-icon and .cache are left out, and a
    // kuid-table is built from the dependency bogey 3:3; changed reports that something differed.
    SoupRef config = PrepareInstalledConfig(entry, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(TagNames(config), "kuid kind bogey kuid-table");
    EXPECT_EQ(config.GetString("kind"), "scenery");
    EXPECT_EQ(KuidTexts(ReadKuidList(config.GetContainer("kuid-table"))), "<kuid:3:3>");
    // The package's entry is untouched.
    EXPECT_EQ(TagNames(entry), "kuid kind bogey compression files dsid folder-icon .cache");

    SoupRef plain = Entry(kOwn, "scenery");
    SoupRef table = SoupRef::NewContainer();
    plain.SetContainer("kuid-table", table);
    // An entry already in installed form, with a lower-case kind, an empty table and no
    // dependencies, reports no change.
    PrepareInstalledConfig(plain, &changed);
    EXPECT_FALSE(changed);
}

}  // namespace

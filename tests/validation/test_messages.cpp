// Message formatting from data-driven texts, and the shipped string table and spec files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/support/MeshWriter.h"
#include "tests/validation/ValidationHarness.h"
#include "validation/LegacyUpgrade.h"
#include "validation/Rules.h"

using namespace KMXLib;

namespace {

// One row of the table below: a format text, the arguments handed to it, and the exact string
// FormatMessageText must return for them.
struct FormatCase {
    const char* format;
    std::vector<MessageArg> args;
    const char* expected;
};

TEST(MessageFormat, MismatchedTextsFallBackToRawTextAndArguments)
{
    // When a text's conversions match the arguments in count and kind, the result is formatted as
    // printf would format it. Otherwise the raw text is kept and each argument is appended after a
    // space. For example, "%s %s %s" with the single argument "a" gives "%s %s %s a". A text
    // argument that itself contains "%s" or "%%" is inserted literally and is not formatted again.
    const FormatCase cases[] = {
        {"tag %s in %s", {std::string("mass"), std::string("root")}, "tag mass in root"},
        {"%s must hold %d numbers but holds %d", {std::string("v"), 3LL, 2LL}, "v must hold 3 numbers but holds 2"},
        {"between %g and %g", {0.0, 10.0}, "between 0 and 10"},
        {"100%% sure %s", {std::string("x")}, "100% sure x"},
        {"%s%s%%", {std::string("%s"), std::string("%%")}, "%s%%%"},
        {"%s", {std::string()}, ""},
        {"no conversion", {}, "no conversion"},
        {"%s %d", {std::string("a"), 2LL}, "a 2"},
        {"%-8s|", {std::string("ab")}, "ab      |"},
        // Too many conversions for the arguments.
        {"%s %s %s", {std::string("a")}, "%s %s %s a"},
        // Too few.
        {"only %s", {std::string("a"), std::string("b")}, "only %s a b"},
        // Wrong types: a number where a text goes, a text where a number goes.
        {"%s", {7LL}, "%s 7"},
        {"%d", {std::string("seven")}, "%d seven"},
        // Widths and precisions above 255, stars, positions, %n and unknown conversions.
        {"%999999999s", {std::string("a")}, "%999999999s a"},
        {"%.300f", {1.5}, "%.300f 1.5"},
        {"%*d", {3LL}, "%*d 3"},
        {"%1$s", {std::string("a")}, "%1$s a"},
        {"%n", {}, "%n"},
        {"%q", {std::string("a")}, "%q a"},
        {"dangling %", {}, "dangling %"},
    };
    // The format is streamed into each failure message so that a failing row can be identified.
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatMessageText(c.format, c.args), c.expected) << c.format;
}

TEST(MessageFormat, ConversionLetters)
{
    // ConversionsOf gives one letter per argument-taking conversion: s for text; d for %d, %i, %c
    // and %lu; f for %f and %g. "%%" takes no argument and adds no letter, so eight conversions
    // yield seven letters.
    EXPECT_EQ(ConversionsOf("%s %d %i %5.2f %g %% %c %lu"), "sddffdd");
    // A width of 256 turns the whole result into "?", which equals no argument list. 255 is the
    // largest width still read as a conversion.
    EXPECT_EQ(ConversionsOf("%256s"), "?");
    EXPECT_EQ(ConversionsOf("%255s"), "s");
}

// The shipped data: every message the code formats has a text whose conversions take exactly
// the arguments the code passes, and every spec loads and builds without a finding.
class ShippedData : public ::testing::Test {
protected:
    // The error handler is created before validation is initialised, and TearDown undoes these
    // steps in reverse order. If initialisation fails, ASSERT_TRUE ends the test before its body
    // runs.
    void SetUp() override
    {
        CreateErrorHandler();
        ASSERT_TRUE(InitialiseValidation(VELMAR_SOURCE_DIR "/data/KMXData/", ""));
    }
    void TearDown() override
    {
        // Findings are reset first, then validation is shut down, and the handler is deleted last.
        Handler().Reset();
        ShutdownValidation();
        DeleteErrorHandler();
    }
};

TEST_F(ShippedData, EveryMessageHasATextTakingItsArguments)
{
    // Each signature pairs a message with the argument letters the code passes for it. The shipped
    // text must be non-empty and its ConversionsOf string must equal those letters exactly, so any
    // text that would make FormatMessageText fall back fails here.
    for (const MessageSignature& s : kMessageSignatures) {
        const int number = static_cast<int>(s.message);
        const Nox::PString text = DataManager::Instance().GetValidationText(number);
        EXPECT_FALSE(text.empty()) << "message " << number;
        // The failure output names both the message number and the offending text.
        EXPECT_EQ(ConversionsOf(text.view()), s.args) << "message " << number << ": " << text.str();
    }
}

TEST_F(ShippedData, EverySpecBuildsWithoutAFindingAndNamesWhatExists)
{
    DataManager& manager = DataManager::Instance();
    // The spec files are loaded explicitly before the spec soup is read.
    manager.LoadSpecFiles();
    const SoupRef& specs = manager.SpecSoup();
    // The lower bound on the tag count keeps an empty or partly loaded soup from passing
    // vacuously.
    ASSERT_GT(specs.GetTagCount(), 40u);
    std::set<std::string> referenced;
    std::set<std::string> sources;
    std::vector<std::string> unknownRules;
    // Walks every definition: element types and container types name specs, file sources name
    // data-folder files, rule keywords are known.
    auto visitDefinition = [&](const SoupRef& def) {
        // Only element definitions name a spec, through their element-type.
        if (def.GetString("kind") == "element")
            referenced.insert(def.GetString("element-type"));
        const std::string source = def.GetString("source");
        // These four source values are not looked up as data-folder files. Any other non-empty
        // source must later be found among the keys of FileTables.
        if (!source.empty() && source != "attachment" && source != "mesh-table" && source != "attached-track" &&
            source != "queues")
            sources.insert(source);
        // Unknown rule names are collected instead of failing at once, so that all of them are
        // reported together at the end.
        const SoupRef rules = def.GetContainer("validation");
        for (size_t i = 0; i < rules.GetTagCount(); ++i)
            if (!TagRuleByName(rules.GetTagName(i).view()))
                unknownRules.push_back(rules.GetTagName(i).str());
    };
    // For each top-level spec, the loop visits its subpossibilities and tagarray definitions, then
    // records its array-element and inherit references and checks its container-level rule names.
    for (size_t i = 0; i < specs.GetTagCount(); ++i) {
        const Nox::PString name = specs.GetTagName(i);
        const SoupRef spec = specs.GetContainer(name);
        ASSERT_TRUE(spec) << name.str();
        const SoupRef subs = spec.GetContainer("subpossibilities");
        for (size_t j = 0; j < subs.GetTagCount(); ++j)
            visitDefinition(subs.GetContainer(subs.GetTagName(j)));
        if (SoupRef tagarray = spec.GetContainer("tagarray"))
            visitDefinition(tagarray);
        const SoupRef elements = spec.GetContainer("array-element");
        for (size_t j = 0; j < elements.GetTagCount(); ++j)
            referenced.insert(elements.GetString(elements.GetTagName(j)));
        const SoupRef inherit = spec.GetContainer("inherit");
        for (size_t j = 0; j < inherit.GetTagCount(); ++j)
            referenced.insert(inherit.GetTagName(j).str());
        const SoupRef containerRules = spec.GetContainer("validation");
        for (size_t j = 0; j < containerRules.GetTagCount(); ++j)
            if (!ContainerRuleByName(containerRules.GetTagName(j).view()))
                unknownRules.push_back(containerRules.GetTagName(j).str());

        // Each spec is built into a fresh container. Findings are checked and reset per spec, so
        // any finding is attributed to the spec that raised it.
        Container built(name, nullptr, name, -1, {});
        built.BuildFromSpec(spec, false);
        EXPECT_THAT(kmxtest::Findings(), ::testing::IsEmpty()) << "spec " << name.str();
        Handler().Reset();
    }
    // References are checked only after every spec has been walked, because a spec may name one
    // that appears later in the soup.
    for (const std::string& r : referenced)
        EXPECT_TRUE(manager.SpecByName(Nox::PString(r))) << "no spec named " << r;
    for (const std::string& s : sources)
        EXPECT_TRUE(manager.FileTables().count(s)) << "no data-folder file " << s;
    EXPECT_THAT(unknownRules, ::testing::IsEmpty());
}

TEST_F(ShippedData, EveryKindTheUserMeetsHasATopLevelSpec)
{
    // Every kind in this list must resolve through FindKindSpec to a top-level spec, and a failure
    // names the kind.
    for (const char* kind :
         {"traincar", "bogey", "interior", "pantograph", "engine", "enginespec", "enginesound", "hornsound",
          "scenery", "scenery-trackside", "mesh", "texture", "groundtexture", "track", "chunky-track",
          "mesh-reducing-track", "obsolete-track", "bridge", "double-track", "tunnel", "spline", "fixedtrack",
          "industry", "buildable", "turntable", "mojunction", "mocrossing", "mosignal", "mospeedboard", "map",
          "profile", "region", "library", "consist", "environment", "water2", "html-asset", "product",
          "product-category", "activity", "behavior", "drivercharacter", "drivercommand", "servlet", "tracksound",
          "groundbrush"})
        EXPECT_TRUE(DataManager::Instance().FindKindSpec(kind)) << kind;
}

// A plain traincar configuration binds and exports against the shipped specs with no finding.
TEST_F(ShippedData, ATypicalTraincarIsClean)
{
    DataManager& manager = DataManager::Instance();
    // The mesh the configuration names exists in the asset folder.
    TempFolder asset;
    // This writes the body.im that the configuration's mesh-table names, so the mesh reference
    // resolves.
    ASSERT_TRUE(meshtest::WriteIndexedMesh(asset / "body.im"));
    manager.SetAssetLocation(asset.path(), "");
    manager.SetConfigurationBuild(3.7f);
    // Every KUID looked up is reported as known and local, so the enginespec and bogey references
    // raise no finding without real assets.
    manager.SetKuidLookup([](const KUID& kuid) {
        KuidFacts facts;
        facts.kuid = kuid;
        facts.known = facts.local = true;
        return facts;
    });
    const SoupRef config = kmxtest::ParseSoup(
        "kuid <kuid:523041:1001>\r\nusername \"Tank engine\"\r\nkind \"traincar\"\r\nvelmar-build 3.7\r\n"
        "category-class \"ST\"\r\ncategory-era \"1920s;1930s\"\r\nmass 48000\r\nenginespec <kuid:523041:1002>\r\n"
        "description-de \"Tenderlok\"\r\nmesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"body.im\"\r\n"
        "    auto-create 1\r\n  }\r\n}\r\nbogeys\r\n{\r\n  0\r\n  {\r\n    bogey <kuid:523041:1003>\r\n  }\r\n}\r\n"
        "thumbnails\r\n{\r\n  0\r\n  {\r\n    image \"thumb.jpg\"\r\n    width 240\r\n    height 180\r\n  }\r\n}\r\n");
    // The configuration is registered with the manager before it is validated.
    manager.SetConfiguration(config);
    const SoupRef spec = manager.FindKindSpec("traincar");
    ASSERT_TRUE(spec);
    Container root("traincar", nullptr, "traincar", -1, {});
    // Validation, export and the container rules run in that order, and the findings are checked
    // only after all three.
    ASSERT_TRUE(root.ValidateConfiguration(config, spec));
    SoupRef out = SoupRef::NewContainer();
    EXPECT_TRUE(root.Export(out));
    EXPECT_TRUE(root.RunContainerRules());
    EXPECT_THAT(kmxtest::Findings(), ::testing::IsEmpty());
    ASSERT_FALSE(root.tags.empty());
    EXPECT_EQ(root.tags.front()->name.view(), "kuid"); // identity tags are exported first
    // Findings are cleared here because this test inspects them itself.
    Handler().Reset();
}

// The entries the legacy upgrade builds into "attached-track" use only tags the shipped entry spec
// knows, so an upgraded crossing is not reported for the upgrade's own output.
TEST_F(ShippedData, UpgradedAttachedTrackEntriesUseKnownTags)
{
    DataManager& manager = DataManager::Instance();
    TempFolder asset;
    // The crossing mesh is written with the four attachment names listed here before the upgrade
    // runs.
    ASSERT_TRUE(meshtest::WriteIndexedMesh(asset / "cross/cross.im", {"a.road0a", "a.road0b", "a.track0a", "a.track0b"}));
    manager.SetAssetLocation(asset.path(), "");
    SoupRef config = kmxtest::ParseSoup("kind \"mocrossing\"\r\nasset-filename \"x\"\r\nmode0 \"Cross\"\r\n"
                                        "road <kuid:1:2>\r\ntrack <kuid:1:3>\r\n");
    manager.SetConfiguration(config);
    // The upgrade changes config in place, after it has been set on the manager.
    UpgradeLegacyConfig(config);

    ASSERT_TRUE(manager.FindKindSpec("mocrossing"));  // loads the spec files
    // The tags allowed in an entry are the subpossibilities of the attached-track-element spec.
    const SoupRef known = manager.SpecByName(Nox::PString("attached-track-element")).GetContainer("subpossibilities");
    ASSERT_TRUE(known);
    const SoupRef tracks = config.GetContainer("attached-track");
    ASSERT_TRUE(tracks);
    // Exactly two entries are expected from this configuration and mesh.
    ASSERT_EQ(tracks.GetTagCount(), 2u);
    for (size_t i = 0; i < tracks.GetTagCount(); ++i) {
        const SoupRef entry = tracks.GetContainer(tracks.GetTagName(i));
        // Every tag of every entry must be one of the known tags, and a failure names the unknown
        // tag.
        for (size_t t = 0; t < entry.GetTagCount(); ++t)
            EXPECT_TRUE(known.HasTag(entry.GetTagName(t))) << entry.GetTagName(t).view();
    }
    Handler().Reset();
}

} // namespace

// Binding and exporting configuration fixtures: each row names a fixture, the root spec, the
// configuration build and the exact findings (severity, number and arguments) it must give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "tests/validation/ValidationHarness.h"
#include "soup/TDBDataTag.h"
#include "validation/Rules.h"

using namespace KMXLib;
using kmxtest::Findings;

namespace {

// One parameter row. `name` names the instance, and `fixture` is a file under the validation test
// data. `root` is both the spec looked up and the root container's name, and `config` names the
// fixture container to bind. `build` and `meshFailure` go to the manager, and `expected` lists the
// findings in order, as Describe writes them.
struct BindCase {
    const char* name;
    const char* fixture;
    const char* root;
    const char* config;
    float build;
    bool meshFailure;
    std::vector<std::string> expected;
};

// Makes gtest print a failing row by its name rather than by its bytes.
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

// Registers a mesh for a file tag whose value the fixture lists under "meshes".
void InstallMeshes(const SoupRef& meshes)
{
    // Each child of `meshes` gives one mesh: `file` is its name and map key, and `points` is a
    // semicolon-separated list of attachment points.
    std::map<std::string, LoadedMesh> byFile;
    for (size_t i = 0; i < meshes.GetTagCount(); ++i) {
        const SoupRef m = meshes.GetContainer(meshes.GetTagName(i));
        LoadedMesh mesh;
        mesh.name = Nox::PString(m.GetString("file"));
        const std::string points = m.GetString("points");
        size_t start = 0;
        // Splits at each ';'. "a;;b" gives a, an empty point and b. A trailing ';' adds nothing,
        // because the loop ends once start passes the end, and an empty string gives no points.
        while (start < points.size()) {
            size_t end = points.find(';', start);
            if (end == std::string::npos)
                end = points.size();
            mesh.attachmentPoints.emplace_back(points.substr(start, end - start));
            start = end + 1;
        }
        // A later entry with the same file replaces the earlier one.
        byFile[mesh.name.str()] = mesh;
    }
    // The loader captures the map by copy, so the map stays valid after this function returns. A
    // tag whose value names no listed file registers nothing.
    DataManager::Instance().SetMeshLoader([byFile](Container& container, Tag& tag) {
        if (auto it = byFile.find(tag.value); it != byFile.end())
            DataManager::Instance().RegisterMesh(&container, it->second);
    });
}

// KUID facts from the fixture's "database": each entry a KUID, its local flag, its categories
// and optionally the KUID that maps to it.
void InstallDatabase(const SoupRef& database)
{
    // The list is searched linearly, so the first entry for a KUID wins. A `from` KUID is entered
    // with the facts of the entry it maps to.
    std::vector<std::pair<KUID, KuidFacts>> known;
    for (size_t i = 0; i < database.GetTagCount(); ++i) {
        const SoupRef e = database.GetContainer(database.GetTagName(i));
        KuidFacts facts;
        facts.kuid = e.GetKUID("kuid");
        facts.known = true;
        facts.local = e.GetInt("local", 0) != 0;
        facts.categories = e.GetString("categories");
        known.emplace_back(facts.kuid, facts);
        if (e.HasTag("from"))
            known.emplace_back(e.GetKUID("from"), facts);
    }
    DataManager::Instance().SetKuidLookup([known](const KUID& kuid) {
        for (const auto& [k, facts] : known)
            if (k == kuid)
                return facts;
        // Any KUID that is not listed gets facts carrying only the KUID, with every other field
        // default-constructed.
        KuidFacts none;
        none.kuid = kuid;
        return none;
    });
}

class BindExport : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindExport, GivesExactlyTheExpectedFindings)
{
    const BindCase& c = GetParam();
    // A fresh Library per row gives each case its own data folder, manager and error handler, so
    // findings never carry over between rows.
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Nox::ReadAll(std::string(VELMAR_TEST_DATA "/validation/") + c.fixture, bytes)) << c.fixture;
    SoupRef fixture;
    ReadTextSoup(fixture, std::span<const uint8_t>(bytes));

    DataManager& manager = library.Manager();
    // Specs, build, mesh failure and both callbacks are all set before the configuration is bound.
    manager.MergeSpecs(fixture.GetContainer("specs"));
    manager.SetConfigurationBuild(c.build);
    manager.SetMeshFailure(c.meshFailure);
    InstallMeshes(fixture.GetContainer("meshes"));
    InstallDatabase(fixture.GetContainer("database"));
    const SoupRef files = fixture.GetContainer("files");
    // Each value under `files` becomes a one-byte file in the asset folder, so checks for that
    // file's existence find it.
    for (size_t i = 0; i < files.GetTagCount(); ++i)
        kmxtest::WriteFile(library.AssetFolder() + "/" + files.GetString(files.GetTagName(i)), "x");

    const SoupRef config = fixture.GetContainer(c.config);
    ASSERT_TRUE(config) << c.config;
    manager.SetConfiguration(config);
    const SoupRef spec = manager.SpecByName(c.root);
    ASSERT_TRUE(spec) << c.root;
    {
        Container root(c.root, nullptr, c.root, -1, {});
        SoupRef exported = SoupRef::NewContainer();
        // Export and the container rules run only if binding succeeds. The findings of every step
        // that ran are then compared as one ordered list.
        if (root.ValidateConfiguration(config, spec)) {
            root.Export(exported);
            root.RunContainerRules();
        }
        // ElementsAreArray needs the same count and order, so a missing, extra or reordered
        // finding fails the row.
        EXPECT_THAT(Findings(), ::testing::ElementsAreArray(c.expected));
        // Exported values are checked only for rows that bind `config`, and only for the names the
        // fixture lists under `exported`. Any other exported tags are not compared.
        if (std::string(c.config) == "config") {
            const SoupRef expectedExport = fixture.GetContainer("exported");
            for (size_t i = 0; i < expectedExport.GetTagCount(); ++i) {
                const Nox::PString n = expectedExport.GetTagName(i);
                EXPECT_EQ(exported.GetString(n), expectedExport.GetString(n)) << n.str();
            }
        }
        // Findings are cleared inside the block, before `root` is destroyed.
        Handler().Reset();
    }
}

const BindCase kCases[] = {
    {"unknown_build30", "unknown.txt", "thing", "config", 3.0f, false,
     {"E 107 mystery thing", "E 117 old thing", "E 117 category-era-1990s thing", "E 107 rem thing",
      "E 107 junk thing", "W 117 retired thing", "E 107 .cache thing", "E 145"}},
    {"unknown_build24", "unknown.txt", "thing", "config", 2.4f, false,
     {"E 107 mystery thing", "W 117 old thing", "W 117 category-era-1990s thing", "E 107 junk thing",
      "W 117 retired thing", "E 107 .cache thing", "E 145"}},
    {"unknown_build28", "unknown.txt", "thing", "config", 2.8f, false,
     {"E 107 mystery thing", "W 117 old thing", "W 117 category-era-1990s thing", "E 107 rem thing",
      "E 107 junk thing", "W 117 retired thing", "E 107 .cache thing", "E 145"}},
    {"compulsory", "compulsory.txt", "emitter", "config", 3.0f, false,
     {"W 114 size", "W 114 label", "W 114 rate", "W 114 author", "W 114 title", "E 103 title emitter"}},
    {"sequence", "sequence.txt", "seq", "config", 3.0f, false, {}},
    {"no_sequence", "sequence.txt", "noseq", "config", 3.0f, false,
     {"E 107 mesh3 noseq", "E 107 mesh12 noseq"}},
    {"tagarray", "tagarray.txt", "grid", "config", 3.0f, false, {"E 157 zero"}},
    {"inherit_one_level", "inherit.txt", "leaf", "config", 3.0f, false, {"E 107 deep leaf"}},
    {"inherit_cycle", "inherit.txt", "loop-a", "config", 3.0f, false,
     {"E 206 loop-a", "E 107 mid loop-a", "E 107 deep loop-a"}},
    {"options", "options.txt", "paint", "config", 3.0f, false,
     {"W 116 blue shade", "W 116 3 count", "W 116 cyan;teal mixed", "W 116 x missing", "E 101 shade paint",
      "E 101 count paint", "E 102 mixed paint", "E 101 missing paint"}},
    {"numbers_build29", "numbers.txt", "nums", "config", 2.9f, false,
     {"E 157 comma", "E 156 negative", "E 158 wide 0 10", "E 198 triple 2 3", "E 198 pair 3 2"}},
    {"numbers_build25", "numbers.txt", "nums", "config", 2.5f, false,
     {"E 157 comma", "E 156 negative", "E 158 wide 0 10"}},
    {"strings_build30", "strings.txt", "texts", "config", 3.0f, false,
     {"E 103 empty texts", "E 156 first", "E 101 choice after"}},
    {"strings_build32", "strings.txt", "texts", "config", 3.2f, false,
     {"E 103 empty texts", "E 103 start sound", "E 156 first", "E 101 choice after"}},
    {"files", "files.txt", "files", "config", 3.0f, false,
     {"E 96 nothing files", "E 95", "E 94", "E 93", "W 96 pair files"}},
    {"kuids", "kuids.txt", "refs", "config", 3.0f, false,
     {"W 165 empty", "W 166 <kuid:100:5>", "W 168 <kuid:100:2>", "E 167 wrong", "W 166 <kuid2:100:1:3>"}},
    {"sources", "sources.txt", "model", "config", 3.0f, false,
     {"E 199 bad nowhere model", "E 104 a.missing glow body.im", "E 104 a.nowhere lamp body.im",
      "E 199 twin ghost model\\mesh-table\\lamp", "E 118 loose"}},
    {"sources_mesh_failure", "sources.txt", "model", "config", 3.0f, true,
     {"E 104 a.missing glow body.im", "E 104 a.nowhere lamp body.im", "E 118 loose"}},
    {"structure_rules", "structure_rules.txt", "rig", "config", 3.0f, false,
     {"E 160", "E 161 a.foot body.im", "E 162 2", "E 155 lod collate-meshes", "E 153 type trackside offset",
      "E 154 offset type trackside", "E 163", "E 164 mesh texture", "E 164 ghost ghost"}},
    {"texture_found", "container_rules.txt", "tex", "config", 3.0f, false, {}},
    {"texture_missing", "container_rules.txt", "tex", "config-missing", 3.0f, false, {"E 203 stone.bmp"}},
    {"texture_not_named", "container_rules.txt", "tex", "config-none", 3.0f, false, {"E 204"}},
    {"script_any_case", "scripts.txt", "code", "config", 3.0f, false, {}},
    {"script_compiled", "scripts.txt", "code", "config-gse", 3.0f, false, {}},
    {"script_missing", "scripts.txt", "code", "config-missing", 3.0f, false, {"E 197 tools/none.gs"}},
    {"script_absolute", "scripts.txt", "code", "config-absolute", 3.0f, false, {}},
    {"bind_structure", "bind_structure.txt", "frame", "config", 3.0f, false,
     {"E 113 size", "E 110 no-such-spec", "E 107 weight holder", "E 107 named list"}},
    {"smoke_spec_missing", "nosmoke.txt", "plain", "config", 3.0f, false, {"E 108", "E 107 rate smoke1"}},
};

// Instance names come from `name`, so each must be unique and valid as a gtest name.
INSTANTIATE_TEST_SUITE_P(Fixtures, BindExport, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A configuration nested deeper than the walk allows is reported and cut, not recursed into.
TEST(BindDepth, DeepNestingIsReportedAndStops)
{
    kmxtest::Library library;
    // Defines a spec `node` whose array elements are again of container type `node`, so the spec
    // itself allows nesting without end.
    library.Manager().MergeSpecs(kmxtest::ParseSoup("node\r\n{\r\n  top-level 1\r\n  array-element\r\n  {\r\n"
                                                    "    container-type0 \"node\"\r\n  }\r\n}\r\n"));
    SoupRef config = SoupRef::NewContainer();
    SoupRef level = config;
    // `level` starts at `config`. Each pass hangs a new container named `n` under it and steps
    // down, giving 400 nested levels.
    for (int i = 0; i < 400; ++i) {
        SoupRef next = SoupRef::NewContainer();
        level.SetContainer("n", next);
        level = next;
    }
    {
        Container root("node", nullptr, "node", -1, {});
        // Binding must fail with a single finding that names the tag `n` and carries 256, instead
        // of descending through all 400 levels.
        EXPECT_FALSE(root.ValidateConfiguration(config, library.Manager().SpecByName("node")));
        EXPECT_THAT(Findings(), ::testing::ElementsAre("E 205 n 256"));
        Handler().Reset();
    }
}

// A stringkuid entry without a name cannot be written back under a name.
TEST(BindNames, EmptyTagNameOfStringKuid)
{
    kmxtest::Library library;
    library.Manager().MergeSpecs(kmxtest::ParseSoup(
        "pairs\r\n{\r\n  top-level 1\r\n  tagarray\r\n  {\r\n    kind \"value\"\r\n    type \"stringkuid\"\r\n  }\r\n}\r\n"));
    SoupRef config = SoupRef::NewContainer();
    // An empty PString makes the child unnamed; its value is a KUID in text form.
    config->AddChild(Nox::PString(), TDBDataTag::MakeText("<kuid:1:2>"));
    {
        Container root("pairs", nullptr, "pairs", -1, {});
        ASSERT_TRUE(root.ValidateConfiguration(config, library.Manager().SpecByName("pairs")));
        SoupRef out = SoupRef::NewContainer();
        // Binding accepted the unnamed entry, but export fails. The finding's first argument is
        // the empty name, which is why "E 97  pairs" has two spaces.
        EXPECT_FALSE(root.Export(out));
        EXPECT_THAT(Findings(), ::testing::ElementsAre("E 97  pairs"));
        Handler().Reset();
    }
}

// Configurations read from chunked files may repeat names: a repeated tag binds once without a
// finding, repeated child containers both bind and "uniquenames" reports the second.
TEST(BindNames, RepeatedNames)
{
    kmxtest::Library library;
    library.Manager().MergeSpecs(kmxtest::ParseSoup(
        "box\r\n{\r\n  top-level 1\r\n  subpossibilities\r\n  {\r\n    label\r\n    {\r\n      kind \"value\"\r\n"
        "      type \"string\"\r\n    }\r\n    part\r\n    {\r\n      kind \"element\"\r\n      element-type \"part\"\r\n"
        "    }\r\n  }\r\n  validation\r\n  {\r\n    uniquenames\r\n  }\r\n}\r\npart\r\n{\r\n}\r\n"));
    SoupRef config = SoupRef::NewContainer();
    // Two `label` tags are added. The second, with an empty value, must bind nothing, leaving one
    // tag that holds "first".
    config->AddChild("label", TDBDataTag::MakeText("first"));
    config->AddChild("label", TDBDataTag::MakeText(""));
    SoupRef part = SoupRef::NewContainer();
    // The same container is added twice under `part`, and both entries bind as children.
    config->AddChild("part", part.Root());
    config->AddChild("part", part.Root());
    {
        Container root("box", nullptr, "box", -1, {});
        ASSERT_TRUE(root.ValidateConfiguration(config, library.Manager().SpecByName("box")));
        ASSERT_EQ(root.tags.size(), 1u);
        EXPECT_EQ(root.tags[0]->value, "first");
        EXPECT_EQ(root.children.size(), 2u);
        SoupRef out = SoupRef::NewContainer();
        EXPECT_TRUE(root.Export(out));
        // `uniquenames` fails on the repeated `part`, giving one error that names it and its
        // parent `box`.
        EXPECT_FALSE(root.RunContainerRules());
        EXPECT_THAT(Findings(), ::testing::ElementsAre("E 149 part box"));
        Handler().Reset();
    }
}

// A value naming many missing lights gives one finding per distinct number and the same
// number twice gives it once; the duplicate check stays linear in the number of findings.
TEST(BindNames, ManyFindingsOnOneTag)
{
    kmxtest::Library library;
    // Builds root > holder > inner, with a `lights` sibling at index 1; the tag under test sits in
    // `inner`.
    Container root("root", nullptr, "root", -1, {});
    auto holder = std::make_unique<Container>("holder", &root, "", 0, Nox::PString());
    Container* holderPtr = holder.get();
    root.children.push_back(std::move(holder));
    root.children.push_back(std::make_unique<Container>("lights", &root, "", 1, Nox::PString()));
    auto inner = std::make_unique<Container>("inner", holderPtr, "", 0, Nox::PString());
    Container* innerPtr = inner.get();
    holderPtr->children.push_back(std::move(inner));
    Tag tag("lamps", innerPtr, 0);
    constexpr int kCount = 50000;
    // The value lists 0 to 49999 and then 7 again: 50001 numbers, of which 50000 are distinct.
    for (int i = 0; i < kCount; ++i)
        tag.value += std::to_string(i) + ",";
    tag.value += "7";
    SoupRef none;
    EXPECT_FALSE(TagRuleByName("mustbeinlightcontainer")(tag, none));
    // There is one finding per distinct number, in value order. The count equals kCount and the
    // last finding is 49999, so the repeated 7 added none.
    ASSERT_EQ(Handler().Entries().size(), size_t(kCount));
    EXPECT_EQ(kmxtest::Describe(Handler().Entries().back()), "E 162 49999");
    Handler().Reset();
}

TEST(ValueLists, SplitAtEverySpaceAndComma)
{
    EXPECT_THAT(ValueList("1 2"), ::testing::ElementsAre(1, 2));
    // Every space and every comma splits, so ", " leaves an empty field that reads as 0. A field
    // parses its leading number ("-1.5e1" as -15, "7x" as 7), and text without one gives 0. An
    // empty string is a single field, which gives 0.
    EXPECT_THAT(ValueList("1, 2"), ::testing::ElementsAre(1, 0, 2));
    EXPECT_THAT(ValueList("-1.5e1,abc,7x"), ::testing::ElementsAre(-15, 0, 7));
    EXPECT_THAT(ValueList(""), ::testing::ElementsAre(0));
}

} // namespace

// Specs are read once and remembered; merging specs forgets what was remembered, so a spec whose
// base was replaced binds with the new base's definitions, and a replaced spec with its new text.
TEST(BindSpecs, MergedSpecsAreReadAfresh)
{
    kmxtest::Library library;
    // Binds an empty configuration to `box` and returns the findings, clearing them so that each
    // call starts with none.
    auto bindEmpty = [&] {
        Container root("box", nullptr, "box", -1, {});
        root.ValidateConfiguration(SoupRef::NewContainer(), library.Manager().SpecByName("box"));
        std::vector<std::string> findings = Findings();
        Handler().Reset();
        return findings;
    };
    auto compulsoryBase = [](const char* tagName) {
        return kmxtest::ParseSoup(std::string("base\r\n{\r\n  subpossibilities\r\n  {\r\n    ") + tagName +
                                  "\r\n    {\r\n      kind \"value\"\r\n      type \"string\"\r\n"
                                  "      compulsory 1\r\n    }\r\n  }\r\n}\r\n");
    };
    library.Manager().MergeSpecs(compulsoryBase("label"));
    library.Manager().MergeSpecs(kmxtest::ParseSoup("box\r\n{\r\n  inherit\r\n  {\r\n    base\r\n  }\r\n}\r\n"));
    EXPECT_THAT(bindEmpty(), ::testing::ElementsAre("W 114 label"));
    // The second, identical call checks that the remembered spec gives the same result.
    EXPECT_THAT(bindEmpty(), ::testing::ElementsAre("W 114 label"));

    // Replacing only `base` changes what `box` reports, so the merge dropped the remembered
    // inherited definitions.
    library.Manager().MergeSpecs(compulsoryBase("caption"));
    EXPECT_THAT(bindEmpty(), ::testing::ElementsAre("W 114 caption"));

    // `box` now inherits from itself. The cycle is reported as E 206 on every bind, including
    // after the spec has been remembered.
    library.Manager().MergeSpecs(kmxtest::ParseSoup("box\r\n{\r\n  inherit\r\n  {\r\n    box\r\n  }\r\n}\r\n"));
    EXPECT_THAT(bindEmpty(), ::testing::ElementsAre("E 206 box"));
    EXPECT_THAT(bindEmpty(), ::testing::ElementsAre("E 206 box"));
}

// The validation run of asset folders: configuration choice, entry checks, kind remapping,
// phase logic, crash guard and per-asset state between runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "assetdb/AssetIndex.h"
#include "assetdb/AssetRecord.h"
#include "assetdb/RecordsFromFolders.h"
#include "core/interfacetext/InterfaceText.h"
#include "core/results/ResultsLog.h"
#include "soup/ChunkedSoup.h"
#include "tests/validation/ValidationHarness.h"
#include "validation/ValidationRun.h"

using namespace KMXLib;
using kmxtest::WriteFile;

namespace {

// Top-level specs for every kind the remapping chooses; "username" is compulsory, so leaving it
// out is the deliberate fault of a fixture.
std::string KindSpecs()
{
    // The value list shared by every kind below. Only username is compulsory.
    const char* values = "    subpossibilities\r\n    {\r\n"
                         "      kind { kind \"value\" type \"string\" }\r\n"
                         "      velmar-build { kind \"value\" type \"float\" }\r\n"
                         "      username { kind \"value\" type \"string\" compulsory 1 }\r\n"
                         "      height { kind \"value\" type \"float\" }\r\n"
                         "      unit_mesh { kind \"value\" type \"string\" }\r\n"
                         "      chunky_mesh { kind \"value\" type \"string\" }\r\n"
                         "      trackside { kind \"value\" type \"float\" }\r\n"
                         "      alias { kind \"value\" type \"string\" }\r\n"
                         "      kuid-ref { kind \"value\" type \"kuidbrowser\" }\r\n"
                         "      shape { kind \"value\" type \"filepath\" datatype \"meshes\" }\r\n"
                         "    }\r\n";
    std::string text;
    // Every kind the remapping can choose gets a top-level spec. Without one, a remapped
    // configuration would run into the missing-spec error 112 instead.
    for (const char* name : {"scenery", "scenery-trackside", "bridge", "tunnel", "double-track", "track",
                             "obsolete-track", "mesh-reducing-track", "chunky-track"})
        text += std::string(name) + "\r\n{\r\n    top-level 1\r\n" + values + "}\r\n";
    return text;
}

struct Entry {
    ResultSeverity severity;
    std::string message;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print an Entry in failure messages, with the severity shown as its integer value.
void PrintTo(const Entry& e, std::ostream* os) { *os << int(e.severity) << " " << e.message; }

std::vector<Entry> EntriesOf(const ResultsLog& log)
{
    std::vector<Entry> out;
    for (const ResultEntry& e : log.Entries())
        out.push_back({e.severity, e.message});
    return out;
}

// Resolves a "$key" into the localized interface text, the same form the validation writes to the
// log.
std::string Interface(const char* key) { return LocalizeText(Nox::PString(key)); }

class ValidationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kind specs must be in the data folder before the library is checked.
        WriteFile(library_.DataFolder() + "kind.txt", KindSpecs());
        ASSERT_TRUE(library_.ok());
        // Every KUID a configuration names is unknown to the database.
        library_.Manager().SetKuidLookup([](const KUID& kuid) {
            KuidFacts facts;
            facts.kuid = kuid;
            return facts;
        });
    }
    // Creates local/<name> under the library root. An empty config writes no config.txt, which is
    // how the test for a folder without configuration is built.
    std::string Asset(const std::string& name, const std::string& config)
    {
        const std::string folder = library_.Root() + "/local/" + name;
        Nox::File::Md(folder);
        if (!config.empty())
            WriteFile(folder + "/config.txt", config);
        return folder;
    }
    kmxtest::Library library_;
};

struct RunCase {
    const char* name;
    const char* config;
    bool passes;
    std::vector<Entry> expected; // "$key" texts are looked up in the interface text
};

// Names each parameterized run after its case in gtest output.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ValidationRunCases : public ValidationRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ValidationRunCases, FindingsInOrder)
{
    const RunCase& c = GetParam();
    ResultsLog log;
    EXPECT_EQ(ValidateAsset({}, Asset("a", c.config), log), c.passes);
    std::vector<Entry> expected = c.expected;
    // rfind("$", 0) == 0 tests for a "$" prefix. Only such messages are replaced by their
    // interface text; numeric findings stay as written.
    for (Entry& e : expected)
        if (e.message.rfind("$", 0) == 0)
            e.message = Interface(e.message.c_str());
    EXPECT_EQ(EntriesOf(log), expected);
}

// Expected entries are in log order, and numeric messages carry their arguments, as in "103
// username scenery". The kind is matched regardless of letter case, and obsolete kinds only warn,
// so their run still passes.
const RunCase kRunCases[] = {
    {"Clean", "kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\n", true, {}},
    {"MissingCompulsoryTag", "kind \"scenery\"\r\nvelmar-build 3.1\r\n", false,
     {{ResultSeverity::Warning, "114 username"}, {ResultSeverity::Error, "103 username scenery"}}},
    {"FutureAsset", "kind \"scenery\"\r\nvelmar-build 3.11\r\n", false,
     {{ResultSeverity::Error, "$kmx_future_asset"}}},
    {"ObsoleteWaterAnyCase", "kind \"WaTeR\"\r\nvelmar-build 3.1\r\n", true,
     {{ResultSeverity::Warning, "$kmx_obsolete_water"}}},
    {"ObsoleteDyebox", "kind \"dyebox-skin\"\r\nvelmar-build 3.1\r\n", true,
     {{ResultSeverity::Warning, "$kmx_obsolete_dyebox"}}},
    {"NoKind", "velmar-build 3.1\r\nusername \"x\"\r\n", false, {{ResultSeverity::Error, "115"}}},
    {"KindWithoutSpec", "kind \"rocket\"\r\nvelmar-build 3.1\r\n", false, {{ResultSeverity::Error, "112"}}},
    // Findings of phase 2 that fail no step reach the log only beside a failure of that phase;
    // texture findings come before those of the export.
    {"KuidWarningAloneNotReported", "kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\nkuid-ref <kuid:7:8>\r\n",
     true, {}},
    {"KuidWarningBesideExportFailure",
     "kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\nkuid-ref <kuid:7:8>\r\nshape \"hut.xyz\"\r\n", false,
     {{ResultSeverity::Warning, "166 <kuid:7:8>"}, {ResultSeverity::Error, "95"}}},
    {"AliasWarns", "kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\nalias \"y\"\r\n", true,
     {{ResultSeverity::Warning, "119"}}},
};

// The name generator turns each case name into the test name, so the case names must stay valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Configurations, ValidationRunCases, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A compiled texture with no description is error 186. That failure lets the otherwise silent KUID
// warning through, and it is logged after the texture finding.
TEST_F(ValidationRun, TextureFindingsComeBeforeExportFindings)
{
    const std::string folder =
        Asset("tex", "kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\nkuid-ref <kuid:7:8>\r\n");
    WriteFile(folder + "/roof.texture", "compiled");
    ResultsLog log;
    EXPECT_FALSE(ValidateAsset({}, folder, log));
    EXPECT_EQ(EntriesOf(log), (std::vector<Entry>{{ResultSeverity::Error, "186 roof.texture"},
                                                  {ResultSeverity::Warning, "166 <kuid:7:8>"}}));
}

// A refreshed record takes its faulty and has-warnings bits from the real validation of its
// folder: errors set the faulty bit, warnings alone only the has-warnings bit.
TEST_F(ValidationRun, RefreshSetsFlagsFromValidation)
{
    // Refreshing calls back into the real ValidateAsset. Both flag bits start set, so each case
    // also proves that bits are cleared. The validator is unset at the end so no other test sees
    // it.
    VLXSetFolderValidator([](std::string_view folder, ResultsLog& log) { return ValidateAsset({}, folder, log); });
    struct {
        const char* config;
        uint8_t flags2;
    } cases[] = {
        {"kind \"scenery\"\r\nvelmar-build 3.1\r\n", kFlag2Faulty | kFlag2HasWarnings}, // 114 and 103
        {"kind \"rocket\"\r\nvelmar-build 3.1\r\n", kFlag2Faulty},
        {"kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\nalias \"y\"\r\n", kFlag2HasWarnings},
        {"kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\n", 0},
    };
    for (const auto& c : cases) {
        // Each case rewrites the configuration of the same folder before the record is refreshed.
        Asset("refreshed", c.config);
        VLXAssetRecord record;
        record.localPath = "local/refreshed";
        record.flags2 = kFlag2Faulty | kFlag2HasWarnings;
        VLXUpdateValidationState(record, library_.Root());
        EXPECT_EQ(record.flags2, c.flags2) << c.config;
    }
    VLXSetFolderValidator(nullptr);
}

// Reader threads that read and parse configurations ahead change nothing in the records a scan
// makes: every validation still runs on the scanning thread, in folder order.
TEST_F(ValidationRun, ScanWithReaderThreadsMatchesOneThread)
{
    // i % 5 picks the kind and i % 3 the build, so 90 folders cover clean, faulty and warned
    // results, spread over three hash folders.
    const char* kinds[] = {"kind \"scenery\"\r\nusername \"x\"\r\n", "kind \"scenery\"\r\n", "kind \"rocket\"\r\n",
                           "kind \"scenery\"\r\nusername \"x\"\r\nalias \"y\"\r\n", "username \"x\"\r\n"};
    const char* builds[] = {"velmar-build 3.1\r\n", "velmar-build 2.4\r\ncategory-era-0 \"1950\"\r\n", "velmar-build 3.11\r\n"};
    for (int i = 0; i < 90; ++i) {
        const std::string folder = library_.Root() + "/local/hash-0" + std::to_string(i % 3) + "/asset " + std::to_string(i);
        Nox::File::Md(folder);
        std::string config = "kuid <kuid:500:" + std::to_string(i) + ">\r\n" + kinds[i % 5] + builds[i % 3];
        // Files that validation looks up in the listings the scan made for the stamp: textures in
        // a sub-folder, with and without description, and meshes named in another letter case.
        if (i % 4 == 0) {
            Nox::File::Md(folder + "/Tex");
            WriteFile(folder + "/Tex/a.texture", "t");
            if (i % 8 == 0)
                WriteFile(folder + "/Tex/a.texture.txt", "Primary=gone.tga\r\n");
        }
        // Two folders in three get a mesh. When i % 3 is 1 the configuration names it with a
        // backslash and different letter case; when it is 0 it uses the exact path.
        if (i % 3 != 2) {
            Nox::File::Md(folder + "/Meshes");
            WriteFile(folder + "/Meshes/body.im", "mesh of a layout no check reads");
            config += i % 3 ? "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"meshes\\Body.IM\"\r\n  }\r\n}\r\n"
                            : "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"Meshes/body.im\"\r\n  }\r\n}\r\n";
        }
        WriteFile(folder + "/config.txt", config);
        // The chunked twin wins, for the record and for validation alike.
        if (i % 7 == 0) {
            ASSERT_TRUE(kmxtest::ParseSoup(config + "username \"chunked\"\r\n").Save(folder + "/config.chump"));
        }
    }
    size_t preparedRuns = 0;
    // Registers three callbacks: direct validation, preparation, and prepared validation. The last
    // one counts its runs.
    VLXSetFolderValidation({[](std::string_view folder, ResultsLog& log) { return ValidateAsset({}, folder, log); },
                            PrepareValidation,
                            [&](VLXPreparedValidation& prepared, ResultsLog& log) {
                                ++preparedRuns;
                                return ValidatePrepared(prepared, log);
                            }});
    auto scan = [&](int readers) {
        VLXAssetIndex index;
        VLXScanContext context{index, library_.Root()};
        context.readers = readers;
        VLXScanLocal(context);
        std::vector<std::string> records;
        for (const VLXAssetRecordRef& record : index.array)
            records.push_back(record->kuid.ToTagText() + " " + record->name + " " + record->localPath + " " +
                              std::to_string(record->flags2) + " " + record->categoryClass);
        // Records are sorted so that index order does not affect the comparison.
        std::sort(records.begin(), records.end());
        return records;
    };
    // Without readers the prepared path is never used. With two readers all 90 folders go through
    // it, and the records must come out equal.
    const std::vector<std::string> alone = scan(0);
    EXPECT_EQ(preparedRuns, 0u);
    const std::vector<std::string> withReaders = scan(2);
    VLXSetFolderValidation({});
    EXPECT_EQ(preparedRuns, 90u);
    ASSERT_EQ(alone.size(), 90u);
    EXPECT_EQ(withReaders, alone);
    // The fixtures give every outcome: clean, faulty, warned.
    const auto count = [&](uint8_t flags) {
        return std::count_if(alone.begin(), alone.end(), [&](const std::string& r) {
            return r.find(" " + std::to_string(flags) + " ") != std::string::npos;
        });
    };
    EXPECT_GT(count(0), 0);
    EXPECT_GT(count(kFlag2Faulty), 0);
    EXPECT_GT(count(kFlag2HasWarnings), 0);
}

TEST_F(ValidationRun, FolderWithoutConfigurationFailsWithoutEntry)
{
    ResultsLog log;
    EXPECT_FALSE(ValidateAsset({}, Asset("empty", ""), log));
    EXPECT_EQ(log.EntryCount(), 0u);
}

// The text configuration has no kind. The run passes with no entries only because the complete
// chunked configuration is the one validated.
TEST_F(ValidationRun, ChunkedConfigurationWinsOverText)
{
    const std::string folder = Asset("both", "velmar-build 3.1\r\n");
    SoupRef chump = kmxtest::ParseSoup("kind \"scenery\"\r\nvelmar-build 3.1\r\nusername \"x\"\r\n");
    ASSERT_TRUE(chump.Save(folder + "/config.chump"));
    ResultsLog log;
    EXPECT_TRUE(ValidateAsset({}, folder, log));
    EXPECT_EQ(log.EntryCount(), 0u);
}

// The upgrade of a legacy chunked configuration moves tags within its own file (a rename, the
// rebuilt sound lists); the validated file must not be left holding views of itself.
TEST_F(ValidationRun, UpgradedChunkedConfigurationIsLetGo)
{
    const std::string folder = Asset("legacy-chunked", "");
    SoupRef chump = kmxtest::ParseSoup("kind \"scenery\"\r\nvelmar-build 2.5\r\nusername \"x\"\r\n"
                                       "scriptlibrary \"lib\"\r\nsoundscript\r\n{\r\n  horn\r\n  {\r\n"
                                       "    sound\r\n    {\r\n      a \"horn.wav\"\r\n    }\r\n  }\r\n}\r\n");
    ASSERT_TRUE(chump.Save(folder + "/config.chump"));
    VLXPreparedValidation prepared = PrepareValidation(folder);
    // The prepared configuration must be a view of the chunked file, and that file's reference
    // count must be the same after validation as before.
    const auto* view = dynamic_cast<const TDBBinarySoup*>(prepared.configuration.Get());
    ASSERT_NE(view, nullptr);
    const TDBBinaryFile* file = view->File();
    const long held = file->GetReferenceCount();
    ResultsLog log;
    ValidatePrepared(prepared, log);
    EXPECT_EQ(file->GetReferenceCount(), held);
}

struct RemapCase {
    const char* config;
    const char* root;
};

class KindRemapping : public ValidationRun, public ::testing::WithParamInterface<RemapCase> {};

TEST_P(KindRemapping, RootNamedAfterChosenSpec)
{
    // Spec files are loaded so the remapping can find the chosen spec, whose name
    // ValidateRootConfiguration gives to the empty root container.
    library_.Manager().LoadSpecFiles();
    SoupRef configuration = kmxtest::ParseSoup(GetParam().config);
    Container root(Nox::PString(), nullptr, Nox::PString(), 0, Nox::PString());
    ValidateRootConfiguration(root, configuration);
    EXPECT_EQ(root.name.str(), GetParam().root);
}

// For a bridge, height 0 gives double-track, 2 gives tunnel and -1 stays bridge. A build-2.5 track
// maps by its mesh tag, or to obsolete-track without one. A build-3.0 track stays track. Trackside
// 1 moves scenery to scenery-trackside.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindRemapping,
    ::testing::Values(RemapCase{"kind \"bridge\"\r\nvelmar-build 3.1\r\nheight 0\r\n", "double-track"},
                      RemapCase{"kind \"bridge\"\r\nvelmar-build 3.1\r\nheight 2\r\n", "tunnel"},
                      RemapCase{"kind \"bridge\"\r\nvelmar-build 3.1\r\nheight -1\r\n", "bridge"},
                      RemapCase{"kind \"track\"\r\nvelmar-build 2.5\r\nunit_mesh \"u\"\r\n", "mesh-reducing-track"},
                      RemapCase{"kind \"track\"\r\nvelmar-build 2.5\r\nchunky_mesh \"c\"\r\n", "chunky-track"},
                      RemapCase{"kind \"track\"\r\nvelmar-build 2.5\r\n", "obsolete-track"},
                      RemapCase{"kind \"track\"\r\nvelmar-build 3.0\r\nunit_mesh \"u\"\r\n", "track"},
                      RemapCase{"kind \"scenery\"\r\nvelmar-build 3.1\r\ntrackside 1\r\n", "scenery-trackside"}));

TEST_F(ValidationRun, ArchivedLegacyAssetIsNotValidated)
{
    // An archive file of the location makes the asset archived; a pre-2.90 one is taken as it is.
    WriteFile(library_.Root() + "/packed.ja", "");
    const std::string folder = Asset("old", "kind \"rocket\"\r\nvelmar-build 2.4\r\n");
    ResultsLog log;
    // The unknown kind would fail validation, so a pass with no entries shows that the archived
    // legacy asset was skipped. The archive flag is cleared again afterwards.
    EXPECT_TRUE(ValidateAsset("packed", folder, log));
    EXPECT_EQ(log.EntryCount(), 0u);
    EXPECT_FALSE(library_.Manager().InArchive());
}

TEST_F(ValidationRun, EveryRunStartsFromCleanState)
{
    // State a crashed or earlier run could leave behind.
    DataManager& manager = library_.Manager();
    // Sets the flags a crashed or earlier run could leave on the shared manager. The run must
    // clear them itself.
    manager.SetMeshAsset(true);
    manager.SetMeshFailure(true);
    manager.SetInArchive(true);
    ResultsLog log;
    // Not archived now: the legacy asset must be validated and its unknown kind found.
    EXPECT_FALSE(ValidateAsset({}, Asset("b", "kind \"rocket\"\r\nvelmar-build 2.4\r\n"), log));
    EXPECT_EQ(EntriesOf(log), (std::vector<Entry>{{ResultSeverity::Error, "112"}}));
    EXPECT_FALSE(manager.MeshAsset());
    EXPECT_FALSE(manager.MeshFailure());
}

TEST(ValidationCrash, UninitialisedLibraryGivesOneCrashError)
{
    TempFolder folder;
    kmxtest::WriteFile(folder / "config.txt", "kind \"scenery\"\r\n");
    // The error handler turns the crash on an uninitialised library into one log entry. It is
    // removed before the ASSERT so a failed check cannot leave it installed.
    CreateErrorHandler();
    ResultsLog log;
    EXPECT_FALSE(ValidateAsset({}, folder.path(), log));
    DeleteErrorHandler();
    ASSERT_EQ(log.EntryCount(), 1u);
    EXPECT_EQ(log.Entries()[0].severity, ResultSeverity::Error);
    // The interface text with the configuration path as its file_path variable.
    ResultsLog expected;
    ResultVariableList variables{{"file_path", folder / "config.txt"}};
    // The expected message is built by passing the same key and variable through AddResult, so the
    // formatting matches what validation produces.
    expected.AddResult(ResultSeverity::Error, nullptr, Interface("$vlx_validating_crash"), &variables);
    EXPECT_EQ(log.Entries()[0].message, expected.Entries()[0].message);
}

} // namespace

// The validation data manager: start-up on a data folder, string tables by language, spec merge
// order, kind look-up, data-folder tables, personal details and the error handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/VelmarLog.h"
#include "engine/DurableFile.h"
#include "tests/validation/ValidationHarness.h"

using namespace KMXLib;
using kmxtest::WriteFile;

namespace {

std::string ReadText(const std::string& path)
{
    // The result of ReadAll is ignored, so a missing file reads as an empty string.
    std::vector<uint8_t> bytes;
    Nox::ReadAll(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A bare data folder at <temp>/bin/KMXData/ with the files a test writes.
class DataFolder : public ::testing::Test {
protected:
    // Only the folder is created; each test writes the files it needs.
    void SetUp() override { Nox::File::Md(folder_ / "bin/KMXData"); }
    // Shuts validation down even when a test ends with it still running.
    void TearDown() override { ShutdownValidation(); }
    std::string Data() const { return folder_ / "bin/KMXData/"; }
    TempFolder folder_;
};

TEST(DataManagerInstance, RaisesBeforeInitialisation)
{
    // Shuts down first so that no manager exists. Instance must then throw a VelmarEx with exactly
    // this message.
    ShutdownValidation();
    try {
        DataManager::Instance();
        FAIL() << "no error raised";
    } catch (const VelmarEx& e) {
        EXPECT_EQ(e.Message(), "DataManager::Instance> datamanger not initialised");
    }
}

TEST(DataManagerLanguage, SuffixesAndLocalesIgnoreCase)
{
    // Codes match regardless of case. Codes without a table, such as "HU" and "UK", and the empty
    // code give no suffix.
    const std::pair<const char*, const char*> suffixes[] = {
        {"DE", "-DE"}, {"de", "-DE"}, {"cn", "-CN"}, {"Nl", "-NL"}, {"HU", ""}, {"", ""}, {"UK", ""}, {"xx", ""},
    };
    for (const auto& [code, suffix] : suffixes)
        EXPECT_EQ(StringTableSuffix(code), suffix) << code;
    // An unknown code such as "zz" gives the same id as the empty code.
    const std::pair<const char*, int> locales[] = {{"", 3081}, {"uk", 2057}, {"kr", 1042}, {"HU", 1038}, {"zz", 3081}};
    for (const auto& [code, id] : locales) {
        SetThreadLanguage(code);
        EXPECT_EQ(ThreadLocaleId(), id) << code;
    }
}

TEST_F(DataFolder, StringTableFollowsTheStoredLanguage)
{
    WriteFile(Data() + "stringtable.txt", "0 \"english\"\r\n");
    WriteFile(Data() + "stringtable-DE.txt", "0 \"deutsch\"\r\n");
    // Each pass starts and stops the manager. "de" in either case loads stringtable-DE.txt, while
    // "HU" and the empty code fall back to stringtable.txt.
    for (const auto& [language, text] : {std::pair{"de", "deutsch"}, {"DE", "deutsch"}, {"HU", "english"}, {"", "english"}}) {
        ASSERT_TRUE(InitialiseValidation(Data(), language));
        EXPECT_EQ(DataManager::Instance().GetValidationText(0).view(), text) << language;
        ShutdownValidation();
    }
}

TEST_F(DataFolder, StringTableEntriesAreNumberedByName)
{
    // Tags "1" and "0" out of order, "5" beyond the count of tags: entry n is tag "n".
    WriteFile(Data() + "stringtable.txt", "1 \"one\"\r\n0 \"zero\"\r\n5 \"five\"\r\n");
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    DataManager& m = DataManager::Instance();
    EXPECT_EQ(m.GetValidationText(0).view(), "zero");
    EXPECT_EQ(m.GetValidationText(1).view(), "one");
    EXPECT_EQ(m.GetValidationText(2).view(), "");
    EXPECT_EQ(m.GetValidationText(5).view(), "");
    // Indices past the table or below zero give an empty text rather than an error.
    EXPECT_EQ(m.GetValidationText(100000).view(), "");
    EXPECT_EQ(m.GetValidationText(-1).view(), "");
}

TEST_F(DataFolder, MissingFolderOrUnopenableEntryFailsStartUp)
{
    // A folder that does not exist fails. An empty kind.txt is enough to start, but a subfolder
    // inside the data folder makes start-up fail again.
    EXPECT_FALSE(InitialiseValidation(folder_ / "nowhere/KMXData/", ""));
    ShutdownValidation();
    WriteFile(Data() + "kind.txt", "");
    EXPECT_TRUE(InitialiseValidation(Data(), ""));
    ShutdownValidation();
    Nox::File::Md(Data() + "backup");
    EXPECT_FALSE(InitialiseValidation(Data(), ""));
}

TEST_F(DataFolder, FileTablesAndTemplates)
{
    // Lines split into a word and a rest: "two words here" gives "two" and "words here". A space
    // that ends a line stays in the word, an empty line gives two empty strings, and a last line
    // without CRLF is still read.
    WriteFile(Data() + "modes.txt", "two words here\r\nsolo\r\ntrailing \r\n\r\nlast line");
    WriteFile(Data() + "newFormTemplate.txt", "TrainCar\r\nScenery\r\n");
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    const auto& tables = DataManager::Instance().FileTables();
    ASSERT_TRUE(tables.count("modes.txt"));
    std::vector<std::pair<std::string, std::string>> lines;
    for (const FileTableLine& l : tables.at("modes.txt"))
        lines.emplace_back(l.word, l.rest);
    EXPECT_THAT(lines, ::testing::ElementsAre(std::pair<std::string, std::string>{"two", "words here"},
                                              std::pair<std::string, std::string>{"solo", ""},
                                              std::pair<std::string, std::string>{"trailing ", ""},
                                              std::pair<std::string, std::string>{"", ""},
                                              std::pair<std::string, std::string>{"last", "line"}));
    // Template names come back lower-cased and are followed by "bridge", which the file does not
    // list.
    EXPECT_THAT(DataManager::Instance().NewFormTemplates(), ::testing::ElementsAre("traincar", "scenery", "bridge"));
}

TEST_F(DataFolder, SpecMergeOrderAndKindLookup)
{
    // The test expects container.txt's traincar to replace kind.txt's, with the replacing
    // definition placed last in the spec soup.
    WriteFile(Data() + "inheritance.txt", "base\r\n{\r\n  top-level 0\r\n}\r\n");
    WriteFile(Data() + "kind.txt", "traincar\r\n{\r\n  top-level 1\r\n  from \"kind\"\r\n}\r\n"
                                   "plain\r\n{\r\n  from \"kind\"\r\n}\r\n");
    WriteFile(Data() + "container.txt", "traincar\r\n{\r\n  top-level 1\r\n  from \"container\"\r\n}\r\n");
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    DataManager& m = DataManager::Instance();
    const SoupRef traincar = m.FindKindSpec("Traincar");
    ASSERT_TRUE(traincar);
    EXPECT_EQ(traincar.GetString("from"), "container");
    // The replacing definition moves to the end.
    EXPECT_EQ(m.SpecSoup().GetTagName(m.SpecSoup().GetTagCount() - 1).view(), "traincar");
    // Only top-level specs count as kinds: `plain` lacks top-level, `base` sets it to 0, and
    // `nothing` is absent.
    EXPECT_FALSE(m.FindKindSpec("plain"));
    EXPECT_FALSE(m.FindKindSpec("base"));
    EXPECT_FALSE(m.FindKindSpec("nothing"));
}

TEST_F(DataFolder, PersonalDetailsAreWrittenOnlyWhenChanged)
{
    const std::string path = Data() + "personalDetails.txt";
    // The indented `license` line checks that shutdown leaves unchanged details byte for byte as
    // they were written.
    const std::string original = "author \"Ann\"\r\n   license \"CC\"\r\nisinputboxon 1\r\n";
    WriteFile(path, original);
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    EXPECT_EQ(DataManager::Instance().Details().author, "Ann");
    EXPECT_TRUE(DataManager::Instance().Details().isInputBoxOn);
    ShutdownValidation();
    EXPECT_EQ(ReadText(path), original);

    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    PersonalDetails changed = DataManager::Instance().Details();
    changed.email = "ann@example.org";
    // A changed e-mail is written at shutdown and reads back equal on the next start.
    DataManager::Instance().SetDetails(changed);
    ShutdownValidation();
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    EXPECT_EQ(DataManager::Instance().Details(), changed);
}

TEST_F(DataFolder, DamagedPersonalDetailsAreNotWrittenBackEmpty)
{
    const std::string path = Data() + "personalDetails.txt";
    // The length is given explicitly because the text holds a NUL. These 12 bytes read as default
    // details.
    const std::string damaged = std::string("\x00\xff{{{ author", 12);
    WriteFile(path, damaged);
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    EXPECT_EQ(DataManager::Instance().Details(), PersonalDetails{});
    ShutdownValidation();
    EXPECT_EQ(ReadText(path), damaged);
}

TEST_F(DataFolder, FailedDetailsWriteKeepsTheOldFile)
{
    const std::string path = Data() + "personalDetails.txt";
    const std::string original = "author \"Ann\"\r\n";
    WriteFile(path, original);
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    PersonalDetails changed = DataManager::Instance().Details();
    changed.author = "Bob";
    DataManager::Instance().SetDetails(changed);
    // Under injected write faults, WritePersonalDetails returns ENOSPC and the file on disk keeps
    // its old text. Once the faults are cleared, writing returns 0 and the new author appears.
    Nox::Faults::FailWritesAfter(10, ENOSPC);
    EXPECT_EQ(DataManager::Instance().WritePersonalDetails(), ENOSPC);
    Nox::Faults::Clear();
    EXPECT_EQ(ReadText(path), original);
    EXPECT_EQ(DataManager::Instance().WritePersonalDetails(), 0);
    EXPECT_NE(ReadText(path).find("Bob"), std::string::npos);
}

TEST_F(DataFolder, AssetLocationIsSplitBelowTheInstallationRoot)
{
    ASSERT_TRUE(InitialiseValidation(Data(), ""));
    DataManager& m = DataManager::Instance();
    // The location below the installation root splits into its first folder, `local`, and the
    // rest, `hash-12/asset`.
    m.SetAssetLocation(folder_ / "local/hash-12/asset", "");
    EXPECT_EQ(m.LocationRoot(), "local");
    EXPECT_EQ(m.AssetPath(), "hash-12/asset");
    EXPECT_EQ(m.AssetFolder(), folder_ / "local/hash-12/asset");
    EXPECT_FALSE(m.LocationIsArchive());
    // Creating local.ja after SetAssetLocation changes LocationIsArchive, so the result is not
    // fixed when the location is set.
    WriteFile(folder_ / "local.ja", "");
    EXPECT_TRUE(m.LocationIsArchive());
}

TEST(ErrorHandler, KeepsEachTextOncePerSubject)
{
    ErrorHandler h;
    Container c("c", nullptr, "c", -1, {});
    Tag t("t", &c, 0);
    // A text is kept once per subject regardless of severity. The tag and the container are
    // separate subjects, and calls without a subject form a third one, where the note repeating
    // "same" is refused.
    EXPECT_TRUE(h.AddError(&t, "same"));
    EXPECT_FALSE(h.AddError(&t, "same"));
    EXPECT_FALSE(h.AddWarning(&t, "same"));
    EXPECT_TRUE(h.AddError(&c, "same"));
    EXPECT_TRUE(h.AddError("same"));
    EXPECT_FALSE(h.AddNote("same"));
    EXPECT_FALSE(h.IsNewMessage("same"));
    EXPECT_TRUE(h.IsNewMessage("other"));
    EXPECT_EQ(h.Entries().size(), 3u);
    // Removing the tag's entries lets the same text be added to the tag again.
    h.RemoveEntriesOf(&t);
    EXPECT_EQ(h.Entries().size(), 2u);
    EXPECT_TRUE(h.AddError(&t, "same"));
    h.RemoveEntriesOf(&c);
    // Reset clears the entries and forgets their texts, so IsNewMessage accepts "same" again.
    h.Reset();
    EXPECT_TRUE(h.Entries().empty());
    EXPECT_TRUE(h.IsNewMessage("same"));
}

} // namespace

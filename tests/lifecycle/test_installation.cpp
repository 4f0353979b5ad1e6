// Installing packages and asset folders: per-asset outcomes, reinstalls, folder trees, prompts, cancel, full disk.
#include "InstallFixture.h"

#include "assetdb/Task.h"

#include <cerrno>

namespace {

using namespace install;

// KUIDs shared by these tests; only the second number differs, so the log lines expected below
// print them as <kuid:523:1>, <kuid:523:2> and <kuid:523:3>.
const KUID kA{523, 1, 0}, kB{523, 2, 0}, kC{523, 3, 0};

class Install : public Installation {};

// One damaged entry must not stop the rest: the call reports two installs out of three, sets the
// failed flag and logs exactly one error.
TEST_F(Install, PackageOfThreeWithOneFailingInstallsTheOtherTwo)
{
    OpenDatabase();
    // The first entry is a published one (its dsid matches): it is registered as installed.
    SoupRef published = Entry(kA, "Alpha", {{"alpha.im", "AAAA-AAAA"}});
    // A dsid computed from the entry's own files container makes Alpha count as published, so it
    // is expected under installedPath with no local copy.
    published.SetString("dsid", DsidText(published.GetContainer("files")));
    // The damaged entry sits between two good ones, so the log must show a success, a failure and
    // a success; Gamma's kind is given upper-case to check how the installed configuration stores
    // it.
    const std::string package = WritePackage(
        root_ + "/three.cdp", {published, DamagedEntry(kB, "Beta"), Entry(kC, "Gamma", {{"sub/gamma.txt", "G"}}, "TRAINCAR")});

    ResultsLog log;
    bool failed = false;
    // With kInstallCommitNew the new assets end committed: Gamma is checked below to have a local
    // copy and not be open for edit.
    EXPECT_EQ(VLXInstallPackage(package, &log, kInstallCommitNew, &failed, nullptr), 2);
    EXPECT_TRUE(failed);
    EXPECT_EQ(log.ErrorCount(), 1);
    const std::string lines = Lines(log);
    EXPECT_NE(lines.find("+ Installed <kuid:523:1>."), std::string::npos) << lines;
    EXPECT_NE(lines.find("- Failed to install <kuid:523:2>: its files could not be written"), std::string::npos) << lines;
    EXPECT_NE(lines.find("+ Installed <kuid:523:3>."), std::string::npos) << lines;

    // The failed asset leaves no record behind.
    EXPECT_FALSE(HasRecord(kB));
    const VLXAssetRecord alpha = Record(kA), gamma = Record(kC);
    // The published asset lives in the local location but only through installedPath; localPath
    // stays empty.
    EXPECT_EQ(alpha.location, "local");
    EXPECT_FALSE(alpha.installedPath.empty());
    EXPECT_TRUE(alpha.localPath.empty());
    EXPECT_FALSE(gamma.localPath.empty());
    EXPECT_FALSE(gamma.IsOpenForEdit());
    // A non-zero installTime shows the install stamped the record.
    EXPECT_NE(gamma.installTime, 0u);
    EXPECT_EQ(ReadTree(Path(gamma.localPath)).at("sub/gamma.txt"), "G");
    // Only the two installed assets have folders; nothing is left of the failed one.
    EXPECT_EQ(AssetFolders(root_).size(), 2u);

    // The installed configuration is the package entry without its package tags.
    const SoupRef config = VLXLoadAssetConfig(kC);
    ASSERT_TRUE(config);
    // Tags that belong to the package format are stripped from the stored configuration.
    for (const char* tag : {"files", "dsid", "compression", "folder-icon"})
        EXPECT_FALSE(config.HasTag(tag)) << tag;
    // The entry said TRAINCAR; the installed configuration holds it lower-cased.
    EXPECT_EQ(config.GetString("kind"), "traincar");
}

// A file that is not a package yields no installs and exactly one error line naming the path.
TEST_F(Install, UnreadablePackageIsOneErrorAndNothingInstalled)
{
    OpenDatabase();
    WriteTree(root_, {{"junk.cdp", "not a package"}});
    ResultsLog log;
    // Null pointers for the failed flag and the prompt are accepted here.
    EXPECT_EQ(VLXInstallPackage(root_ + "/junk.cdp", &log, kInstallCommitNew, nullptr, nullptr), 0);
    EXPECT_EQ(Lines(log), "- The content package '" + root_ + "/junk.cdp' is damaged or is not a content package.\n");
}

// Loco is opened for edit and its working copy changed; Wagon stays closed, so both reinstall
// paths are covered.
TEST_F(Install, ReinstallGoesIntoTheWorkingCopyOnlyWhenComplete)
{
    const std::string local = AddLocalAsset(kA, "Loco", {{"wall.bmp", "old"}, {"extra.txt", "x"}});
    const std::string wagon = AddLocalAsset(kB, "Wagon", {{"wall.bmp", "old"}});
    OpenDatabase();
    ASSERT_TRUE(VLXOpenAsset(kA, true, nullptr).IsEditable());
    const std::string working = Path(Record(kA).editingPath);
    WriteTree(working, {{"wall.bmp", "edited"}});
    // Snapshot of the edited working copy, compared after the failed reinstall to prove nothing in
    // it was touched.
    const Tree edited = ReadTree(working);

    // A reinstall that cannot write its files leaves the user's working copy exactly as it was,
    // and an asset that was not open for edit closed again.
    ResultsLog failedLog;
    // Both entries are damaged, so nothing installs and two errors are logged.
    EXPECT_EQ(VLXInstallPackage(WritePackage(root_ + "/bad.cdp", {DamagedEntry(kA, "Loco"), DamagedEntry(kB, "Wagon")}),
                                &failedLog, kInstallCommitNew, nullptr, nullptr),
              0);
    EXPECT_EQ(failedLog.ErrorCount(), 2);
    EXPECT_EQ(ReadTree(working), edited);
    // Wagon, closed before, must not be left open by the failed attempt, and its local file keeps
    // its old content.
    EXPECT_FALSE(Record(kB).IsOpenForEdit());
    EXPECT_EQ(ReadTree(wagon).at("wall.bmp"), "old");

    // A good reinstall replaces the working copy's contents and leaves the asset open for edit;
    // the local copy is untouched until a commit.
    ResultsLog log;
    EXPECT_EQ(VLXInstallPackage(WritePackage(root_ + "/good.cdp", {Entry(kA, "Loco", {{"wall.bmp", "new"}}),
                                                                   Entry(kB, "Wagon", {{"wall.bmp", "new"}})}),
                                &log, kInstallCommitNew, nullptr, nullptr),
              2);
    EXPECT_EQ(log.ErrorCount(), 0) << Lines(log);
    // The reinstall reuses the existing working folder rather than making a new one.
    EXPECT_EQ(Path(Record(kA).editingPath), working);
    const Tree reinstalled = ReadTree(working);
    EXPECT_EQ(reinstalled.at("wall.bmp"), "new");
    // extra.txt came from the local copy but is not in the package; its absence shows the working
    // copy is replaced, not merged.
    EXPECT_EQ(reinstalled.count("extra.txt"), 0u);
    EXPECT_EQ(reinstalled.count("config.txt"), 1u);
    // Wagon was closed; a successful reinstall leaves it open for edit too.
    EXPECT_TRUE(Record(kB).IsOpenForEdit());
    // The local copy keeps the old file until a commit.
    EXPECT_EQ(ReadTree(local).at("wall.bmp"), "old");
}

// Answers every prompt with `answer`, remembering what it was asked.
struct Prompt : VLXInstallPrompt {
    explicit Prompt(int a) : answer(a) {}
    // Records the question text and ignores the other arguments; the result is always the fixed
    // answer.
    int Ask(std::string_view prompt, std::string_view, const KUID&, ResultsLog*) override
    {
        asked.emplace_back(prompt);
        return answer;
    }
    // The tests use 0 to decline and 3 to overwrite.
    int answer;
    std::vector<std::string> asked;
};

TEST_F(Install, PromptDecidesAboutInstalledAssets)
{
    AddLocalAsset(kA, "Loco", {{"wall.bmp", "old"}});
    OpenDatabase();
    // Opening Loco for edit is what makes the reinstall ask before overwriting.
    ASSERT_TRUE(VLXOpenAsset(kA, true, nullptr).IsEditable());
    const SoupRef entry = Entry(kA, "Loco", {{"wall.bmp", "new"}});

    Prompt skip(0);
    ResultsLog log;
    // Declining yields a null KUID and leaves the working copy as it was.
    EXPECT_TRUE(VLXInstallAsset(entry, &log, kInstallCommitNew, nullptr, &skip).IsNull());
    ASSERT_EQ(skip.asked.size(), 1u);
    EXPECT_EQ(skip.asked[0], "<kuid:523:1> is open for editing. Overwrite it with the version being installed?");
    EXPECT_EQ(ReadTree(Path(Record(kA).editingPath)).at("wall.bmp"), "old");

    // Answering 3 lets the same entry overwrite the working copy, and the call returns the
    // installed KUID.
    Prompt overwrite(3);
    EXPECT_EQ(VLXInstallAsset(entry, &log, kInstallCommitNew, nullptr, &overwrite), kA);
    EXPECT_EQ(ReadTree(Path(Record(kA).editingPath)).at("wall.bmp"), "new");
}

// A task whose user presses Ctrl-C while the second asset is being installed.
struct CancelDuringSecond : VLXTask {
    // Cancel is called only on the report whose done count is 1; the total and item text are
    // ignored.
    void SetItem(uint64_t done, uint64_t, std::string_view) override
    {
        if (done == 1)
            Cancel();
    }
};

TEST_F(Install, CancelFinishesTheAssetInHandAndReportsTheRest)
{
    OpenDatabase();
    const std::string package = WritePackage(root_ + "/three.cdp", {Entry(kA, "A", {{"a.im", "a"}}),
                                                                    Entry(kB, "B", {{"b.im", "b"}}),
                                                                    Entry(kC, "C", {{"c.im", "c"}})});
    CancelDuringSecond task;
    bool failed = false;
    // Two installs (A and B) with the failed flag set: cancelling does not undo the asset already
    // in progress.
    EXPECT_EQ(VLXInstallPackage(package, &task, kInstallCommitNew, &failed, nullptr), 2);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(HasRecord(kA));
    // B, in hand when Cancel came, is finished whole with a local copy.
    EXPECT_FALSE(Record(kB).localPath.empty());
    EXPECT_FALSE(HasRecord(kC));
    // The one error is the cancellation notice for C.
    EXPECT_EQ(task.ErrorCount(), 1);
    EXPECT_NE(Lines(task).find("- <kuid:523:3> was not installed: the installation was cancelled."), std::string::npos);
}

TEST_F(Install, FullDiskNamesTheCauseAndLeavesNoFolder)
{
    OpenDatabase();
    const SoupRef entry = Entry(kA, "Big", {{"big.im", std::string(100000, 'x')}});
    ResultsLog log;
    // Writes are made to fail with ENOSPC after 4096, far below the 100000-byte file, so the
    // install fails midway through writing.
    Nox::Faults::FailWritesAfter(4096, ENOSPC);
    EXPECT_TRUE(VLXInstallAsset(entry, &log, kInstallCommitNew, nullptr, nullptr).IsNull());
    // Faults are cleared right after the call so nothing else in the test runs under the injected
    // failure.
    Nox::Faults::Clear();
    // The log carries the system's text for ENOSPC, naming the cause.
    EXPECT_NE(Lines(log).find(Nox::FileErrorText(ENOSPC)), std::string::npos) << Lines(log);
    EXPECT_FALSE(HasRecord(kA));
    // The half-written folder is removed along with the record.
    EXPECT_TRUE(AssetFolders(root_).empty());
}

TEST_F(Install, FolderTrees)
{
    OpenDatabase();
    const std::string source = root_ + "/incoming";
    // Five folders: two valid assets (one nested under group), a folder with only a readme, and
    // one whose config.chump is damaged.
    WriteTree(source, {
        {"alpha/config.txt", ConfigText(kA, "Alpha", "2.0")},
        {"alpha/alpha.im", "mesh"},
        {"group/beta/config.txt", ConfigText(kB, "Beta", "3.5")},
        {"group/loose/readme.txt", "only files, no configuration"},
        {"broken/config.chump", "ACS$ damaged"},
    });
    ResultsLog log;
    bool failed = false;
    // alpha, beta and broken are asset folders; loose holds only files and is searched in vain.
    EXPECT_EQ(VLXInstallFolder(source, &log, 0, &failed, nullptr), 3);
    // The unreadable configuration is a warning, not an error, and the other two still count as
    // successes.
    EXPECT_EQ(log.WarningCount(), 1);
    EXPECT_NE(Lines(log).find("! Unable to read the configuration of the asset folder '" + source + "/broken'."),
              std::string::npos)
        << Lines(log);
    EXPECT_EQ(log.SuccessCount(), 2);
    // Mode 0 leaves every installed asset open for edit.
    EXPECT_TRUE(Record(kA).IsOpenForEdit());
    EXPECT_TRUE(Record(kB).IsOpenForEdit());
    EXPECT_FALSE(HasRecord(kC));
    const std::string alpha = Path(Record(kA).editingPath);
    EXPECT_EQ(ReadTree(alpha).at("alpha.im"), "mesh");
    SoupRef config;
    ASSERT_TRUE(config.Load(alpha + "/config.txt"));
    // Alpha's configuration gains asset-filename equal to its source folder name; Beta's does not,
    // and the two differ in build (2.0 and 3.5).
    EXPECT_EQ(config.GetString("asset-filename"), "alpha");
    SoupRef beta;
    ASSERT_TRUE(beta.Load(Path(Record(kB).editingPath) + "/config.txt"));
    EXPECT_FALSE(beta.HasTag("asset-filename"));

    ResultsLog emptyLog;
    // A folder holding no asset folder installs nothing and logs nothing, not even a warning.
    EXPECT_EQ(VLXInstallFolder(source + "/group/loose", &emptyLog, 0, nullptr, nullptr), 0);
    EXPECT_EQ(emptyLog.EntryCount(), 0u);
}

}  // namespace

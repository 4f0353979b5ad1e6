// Repairing the index of a small installation in each mode: lost copies, new and changed folders,
// counting in patcher mode, dependencies and obsolete relations, the database-log section, cancel.
#include "ChildProcess.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetIndexFile.h"
#include "assetdb/RecordsFromFolders.h"
#include "assetdb/RepairDatabase.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/File.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Tests index repair on a copy of a sample installation, with each repair run in its own child
// process. SetUp builds assets.tdx once by opening and closing the database in a child. Repair
// runs one VLXTaskRepairDatabase in a fresh child and writes the task's results, its status lines
// and two progress verdicts to a file, split by "--" lines; the parent then parses that file into
// a RepairRun. Index() reads the assets.tdx left by the last child into the fixture's index_, so
// every call returns the same object and replaces its contents. The tests change folders between
// repairs and compare the reported text with the records read back.
constexpr int kNormal = VLXTaskRepairDatabase::kNormal;
constexpr int kExtended = VLXTaskRepairDatabase::kExtended;
constexpr int kPatcher = VLXTaskRepairDatabase::kPatcher;

// Records what the repair tells a front end; cancels when the named step starts.
class RecordingTask : public VLXTask {
public:
    // Compared with every status the repair sends; the task cancels itself as soon as the step
    // with this name begins.
    std::string cancelAtStatus;
    std::string statuses;
    double lastProgress = 0.0;
    bool progressOutOfRange = false;
    bool progressWentBack = false;
    bool finished = false;

    // Each status becomes one line, so the string compares directly with the expected step lists;
    // for a matching status the cancel happens before that step does its work.
    void SetStatus(std::string_view status) override
    {
        statuses += std::string(status) + "\n";
        if (status == cancelAtStatus)
            Cancel();
    }
    // Both flags are sticky: a sequence such as 0.2, 0.5, 0.3, 0.9 leaves progressWentBack true
    // even though progress later rises again.
    void SetProgress(double fraction) override
    {
        progressOutOfRange = progressOutOfRange || fraction < 0.0 || fraction > 1.0;
        progressWentBack = progressWentBack || fraction < lastProgress;
        lastProgress = fraction;
    }
    void Finished() override { finished = true; }
};

// Defaults mean failure: if the child never wrote both separators, only status is filled and the
// progress checks stay false.
struct RepairRun {
    std::string results;   // the task log as the command prints it
    std::string statuses;  // one line per SetStatus
    bool progressInRange = false;
    bool progressInOrder = false;
    int status = -1;       // the child's exit status
};

class RepairTest : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = temp_.path();
        fs::copy(fs::path(VELMAR_TEST_DATA) / "rebuild_install", root_, fs::copy_options::recursive);
        // The first open finds no index and builds one from the folders; closing writes it.
        ASSERT_EQ(0, child::Wait(child::Start([&] {
                      if (!VLXOpenDatabase(root_))
                          return 1;
                      VLXCloseDatabase();
                      return 0;
                  })));
        ASSERT_TRUE(fs::exists(root_ + "/assets.tdx"));
    }

    // Runs one repair in a fresh process (the database is opened once per process) and reads back
    // what it printed and reported.
    RepairRun Repair(int mode, const std::string& cancelAt = {}, bool onWorker = false)
    {
        // Removed first so a child that fails before writing cannot leave a previous run's output
        // to be parsed as this one's.
        const std::string out = root_ + "/repair.out";
        fs::remove(out);
        RepairRun run;
        run.status = child::Wait(child::Start([&] {
            // Only these keys get texts, so results and statuses show every other key as written,
            // such as "$vlxtask_repair_erasing"; the placeholders make the KUID, count and totals
            // appear in the log.
            InterfaceTextDB& text = InterfaceTextDB::Instance();
            text.AddText("$vlxtask_repair_changed", "changed $(ASSET_KUID)");
            text.AddText("$vlxtask_repair_damaged", "damaged $(ASSET_KUID)");
            text.AddText("$vlxtask_repair_patch_summary", "refreshed $(COUNT)");
            text.AddText("$vlx_log_repair_end", "end $(ERROR_COUNT) errors $(WARN_COUNT) warnings");
            if (!VLXOpenDatabase(root_))
                return 1;
            std::ofstream file(out);
            {
                RecordingTask task;
                task.cancelAtStatus = cancelAt;
                // On a worker the task is joined before reading it, so both paths format their
                // results only after the repair has fully ended.
                if (onWorker) {
                    task.StartWorker(std::make_unique<VLXTaskRepairDatabase>(mode));
                    task.JoinWorker();
                } else {
                    VLXTaskRepairDatabase repair(mode);
                    repair.RunTask(task);
                }
                // Layout: results, "--", statuses, "--", then "ok" or "bad" and "forward" or
                // "back". "bad" means progress went outside 0..1, Finished was never called, or
                // the task still claims to be running.
                file << task.FormatResults() << "--\n"
                     << task.statuses << "--\n"
                     << (task.progressOutOfRange || !task.finished || task.IsRunning() ? "bad" : "ok") << "\n"
                     << (task.progressWentBack ? "back" : "forward") << "\n";
            }
            file.close();
            VLXCloseDatabase();
            return 0;
        }));
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        const std::string all = text.str();
        // Each separator is three characters long. For "R\n--\nS\n--\nok\nforward\n", first is 2,
        // second is 6, the statuses are "S\n" and the verdict is read from position 9.
        const size_t first = all.find("--\n");
        const size_t second = all.find("--\n", first + 3);
        if (first == std::string::npos || second == std::string::npos)
            return run;
        run.results = all.substr(0, first);
        run.statuses = all.substr(first + 3, second - first - 3);
        // Only the first three characters after the second separator are the range verdict; the
        // order verdict is always the last line.
        run.progressInRange = all.substr(second + 3, 3) == "ok\n";
        run.progressInOrder = all.ends_with("forward\n");
        return run;
    }

    // The index as the last process wrote it.
    VLXAssetIndex& Index()
    {
        // Reads the file rather than the live database, because each repair ran and wrote its
        // index in another process.
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(Nox::ReadAll(root_ + "/assets.tdx", bytes));
        VLXIndexReadContext context;
        EXPECT_TRUE(VLXReadIndex(bytes, index_, context).ok);
        return index_;
    }

    void Write(const std::string& relative, const std::string& text)
    {
        fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
        // Binary mode keeps "\n" unchanged, so the configs the repair reads hold exactly the bytes
        // written here.
        std::ofstream(root_ + "/" + relative, std::ios::binary) << text;
    }

    TempFolder temp_;
    std::string root_;
    VLXAssetIndex index_;
};

// The whole log of a repair that found nothing to report: no lines above the summary.
constexpr const char* kNoChange = "OK (0 Errors, 0 Warnings)\n";

TEST_F(RepairTest, UnchangedInstallationInEachMode)
{
    // One row for each mode, plus normal mode on a worker thread, with the exact results and step
    // lists expected.
    struct Case {
        int mode;
        bool onWorker;
        const char* results;
        const char* statuses;
    } cases[] = {
        {kNormal, false, kNoChange,
         "$vlxtask_repair_erasing\n$vlxtask_repair_deletes\n$vlxtask_repair_adds\n$vlxtask_repair_changes\n"
         "$vlxtask_repair_depend\n"},
        {kExtended, false, kNoChange,
         "$vlxtask_repair_erasing\n$vlxtask_repair_deletes\n$vlxtask_repair_adds\n$vlxtask_repair_changes\n"
         "$vlxtask_repair_obsolete\n$vlxtask_repair_depend\n$vlxtask_repair_depend\n"},
        {kPatcher, false, "; <NULL> : refreshed 0\nOK (0 Errors, 0 Warnings)\n",
         "$vlxtask_repair_erasing\n$vlxtask_repair_deletes\n$vlxtask_repair_adds\n$vlxtask_repair_changes\n"},
        {kNormal, true, kNoChange,
         "$vlxtask_repair_erasing\n$vlxtask_repair_deletes\n$vlxtask_repair_adds\n$vlxtask_repair_changes\n"
         "$vlxtask_repair_depend\n"},
    };
    // Every case repairs the same unchanged installation, so the seven records from SetUp must
    // survive each one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.onWorker ? " on a worker" : ""));
        RepairRun run = Repair(c.mode, {}, c.onWorker);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.results, c.results);
        EXPECT_EQ(run.statuses, c.statuses);
        EXPECT_TRUE(run.progressInRange);
        // Extended mode works out dependencies twice, each time from 95% on.
        EXPECT_EQ(run.progressInOrder, c.mode != kExtended);
        EXPECT_EQ(Index().array.size(), 7u);
        EXPECT_TRUE(fs::is_directory(root_ + "/cache/libraries"));
    }
}

TEST_F(RepairTest, FolderAddedUnderBuiltinLocationAppearsInEveryMode)
{
    for (int mode : {kNormal, kExtended, kPatcher}) {
        SCOPED_TRACE(mode);
        // The content id differs per mode, so each round adds a new asset while the folders of
        // earlier rounds stay in place.
        const KUID kuid(-3, 1100 + mode, 127);
        const std::string folder = "builtin/2/group/asset " + std::to_string(mode);
        Write(folder + "/config.txt", "kuid " + kuid.ToTagText() + "\nkind scenery\nusername \"Hand made\"\n");
        RepairRun run = Repair(mode);
        // Error lines begin with "- " (as the changed lines below show), so this proves the new
        // folder caused no error.
        EXPECT_EQ(run.results.find("- "), std::string::npos) << run.results;  // added, not "changed"
        const VLXAssetRecord* record = Index().Lookup(kuid);
        ASSERT_NE(record, nullptr);
        // The first two levels under builtin form the location; the rest of the path is stored as
        // installedPath.
        EXPECT_EQ(record->location, "builtin\\2");
        EXPECT_EQ(record->installedPath, "group/asset " + std::to_string(mode));
        EXPECT_TRUE(record->IsBuiltIn());
        EXPECT_EQ(record->name, "Hand made");
        // Its stamp was stored: the next repair has nothing to report.
        EXPECT_EQ(Repair(kNormal).results, kNoChange);
    }
}

TEST_F(RepairTest, HandDeletedLocalFolderIsDroppedAndTheRecordKept)
{
    // The box car's only copy is removed; the repair forgets the path silently, without counting
    // an error.
    fs::remove_all(root_ + "/local/hash-00/content car");
    RepairRun run = Repair(kNormal);
    EXPECT_EQ(run.results, kNoChange);
    const VLXAssetRecord* car = Index().Lookup(KUID(100, 1, 0));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->localPath, "");
    EXPECT_FALSE(car->IsLocal());
    EXPECT_EQ(Repair(kNormal).results, kNoChange);

    // A built-in asset whose local copy went is re-read from its installed copy.
    fs::remove_all(root_ + "/local/hash-7F/content loco local");
    // Once the local copy is gone the loco's stored stamp no longer matches, so it counts as
    // changed and is re-read under its installed name.
    EXPECT_EQ(Repair(kNormal).results, "- <kuid:-3:1001> : changed <kuid:-3:1001>\nOK (1 Errors, 0 Warnings)\n");
    const VLXAssetRecord* loco = Index().Lookup(KUID(-3, 1001, 127));
    ASSERT_NE(loco, nullptr);
    EXPECT_EQ(loco->localPath, "");
    EXPECT_EQ(loco->installedPath, "trains/steam loco");
    EXPECT_EQ(loco->name, "Steam Loco");
}

TEST_F(RepairTest, ChangedAssetsAreErrorsInNormalModeAndCountedInPatcherMode)
{
    // Each round changes the built-in shed and the local tender. Patcher mode only counts the
    // built-in one and leaves the local one alone, so the normal round after it reports both.
    struct Case {
        int mode;
        const char* results;
    } cases[] = {
        {kPatcher, "; <NULL> : refreshed 1\nOK (0 Errors, 0 Warnings)\n"},
        {kNormal, "- <kuid2:100:2:1> : changed <kuid2:100:2:1>\n"
                  "- <kuid:-3:1002> : changed <kuid:-3:1002>\nOK (2 Errors, 0 Warnings)\n"},
    };
    // Numbering the rounds gives the shed a different name each time, so every round really
    // changes its config.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string name = "Shed " + std::to_string(++round);
        Write("base/scenery/shed/config.txt", "kuid <kuid:-3:1002>\nkind scenery\nusername \"" + name + "\"\n");
        // Only an extra file changes, which is enough to change the tender's folder stamp without
        // touching its config.
        Write("local/hash-3A/content tender/extra.txt", name);
        EXPECT_EQ(Repair(c.mode).results, c.results);
        const VLXAssetRecord* shed = Index().Lookup(KUID(-3, 1002, 127));
        ASSERT_NE(shed, nullptr);
        EXPECT_EQ(shed->name, name);
        // The stored stamp must equal the folder's current one, otherwise the next repair would
        // report the shed again.
        EXPECT_EQ(shed->folderStamp, VLXFolderStamp(root_ + "/base/scenery/shed"));
    }
}

TEST_F(RepairTest, PatcherModeLeavesLocalEditingAndDependencyStatesAlone)
{
    Write("local/hash-05/content new/config.txt", "kuid <kuid:100:50>\nkind scenery\nusername New\n");
    Write("editing/Draft/config.txt", "kuid <kuid:100:51>\nkind scenery\nusername Draft\n");
    // Three kinds of change that patcher mode must ignore: a new local asset, a new editing folder
    // and a lost local copy.
    fs::remove_all(root_ + "/local/hash-00/content car");

    Repair(kPatcher);
    VLXAssetIndex& afterPatcher = Index();
    EXPECT_EQ(afterPatcher.Lookup(KUID(100, 50, 0)), nullptr);
    EXPECT_EQ(afterPatcher.Lookup(KUID(100, 51, 0)), nullptr);
    EXPECT_EQ(afterPatcher.Lookup(KUID(100, 1, 0))->localPath, "local/hash-00/content car");
    // Patcher mode sets neither dependency-known flag on any record; the normal repair afterwards
    // sets both on every record.
    for (const VLXAssetRecordRef& record : afterPatcher.array)
        EXPECT_FALSE(record->flags2 & (kFlag2MissingDepsKnown | kFlag2FaultyDepsKnown)) << record->name;

    Repair(kNormal);
    VLXAssetIndex& afterNormal = Index();
    ASSERT_NE(afterNormal.Lookup(KUID(100, 50, 0)), nullptr);
    EXPECT_EQ(afterNormal.Lookup(KUID(100, 50, 0))->localPath, "local/hash-05/content new");
    ASSERT_NE(afterNormal.Lookup(KUID(100, 51, 0)), nullptr);
    EXPECT_EQ(afterNormal.Lookup(KUID(100, 51, 0))->editingPath, "editing/Draft");
    EXPECT_EQ(afterNormal.Lookup(KUID(100, 1, 0))->localPath, "");
    for (const VLXAssetRecordRef& record : afterNormal.array)
        EXPECT_TRUE(record->flags2 & kFlag2MissingDepsKnown && record->flags2 & kFlag2FaultyDepsKnown)
            << record->name;
}

TEST_F(RepairTest, DamagedConfigurationIsReported)
{
    // An empty config cannot be read, which is reported as damage rather than as a change.
    Write("local/hash-00/content car/config.txt", "");
    RepairRun run = Repair(kNormal);
    EXPECT_EQ(run.results, "- <kuid:100:1> : damaged <kuid:100:1>\nOK (1 Errors, 0 Warnings)\n");
    // The record and its local copy stay: the files are the user's to mend.
    ASSERT_NE(Index().Lookup(KUID(100, 1, 0)), nullptr);
    EXPECT_EQ(index_.Lookup(KUID(100, 1, 0))->localPath, "local/hash-00/content car");
}

TEST_F(RepairTest, ExtendedModeRebuildsDependenciesAndObsoleteRelations)
{
    // The new loco requires one absent KUID, one present KUID and the box car, which its
    // obsolete-table also names.
    Write("local/hash-10/content new loco/config.txt",
          "kuid <kuid:100:20>\nkind traincar\nusername \"New loco\"\n"
          "kuid-table\n{\n  0 <kuid:100:21>\n  1 <kuid:100:3>\n  2 <kuid:100:1>\n}\n"
          "obsolete-table\n{\n  0 <kuid:100:1>\n}\n");
    Write("local/hash-11/content newer loco/config.txt",
          "kuid <kuid:100:22>\nkind traincar\nusername \"Newer loco\"\nobsoletes-kuid <kuid:100:20>\n");

    // Normal mode adds the loco but builds no dependency entry and sets no missing-dependency flag
    // for it.
    Repair(kNormal);
    VLXAssetIndex& normal = Index();
    EXPECT_EQ(normal.dependencies.Find(KUID(100, 20, 0)), nullptr);
    EXPECT_FALSE(normal.Lookup(KUID(100, 20, 0))->flags2 & kFlag2HasMissingDeps);

    Repair(kExtended);
    VLXAssetIndex& extended = Index();
    const VLXDependencyEntry* entry = extended.dependencies.Find(KUID(100, 20, 0));
    ASSERT_NE(entry, nullptr);
    // What it makes obsolete is no dependency.
    EXPECT_EQ(entry->requiredKuids, (std::vector<KUID>{KUID(100, 21, 0), KUID(100, 3, 0)}));
    ASSERT_NE(extended.dependencies.Find(KUID(100, 3, 0)), nullptr);
    EXPECT_EQ(extended.dependencies.Find(KUID(100, 3, 0))->requiringKuids, (std::vector<KUID>{KUID(100, 20, 0)}));
    const VLXAssetRecord* loco = extended.Lookup(KUID(100, 20, 0));
    EXPECT_TRUE(loco->flags2 & kFlag2MissingDepsKnown);
    EXPECT_TRUE(loco->flags2 & kFlag2HasMissingDeps);  // <kuid:100:21> is nowhere
    // A chain of obsolete relations ends at the asset that nothing replaces.
    EXPECT_EQ(extended.obsoleteMap.Map(KUID(100, 1, 0)), KUID(100, 22, 0));
    EXPECT_EQ(extended.obsoleteMap.Map(KUID(100, 20, 0)), KUID(100, 22, 0));
    // kuidMap2 keeps only the direct replacement, while obsoleteMap follows the chain 100:1 →
    // 100:20 → 100:22.
    EXPECT_EQ(extended.kuidMap2.Map(KUID(100, 1, 0)), KUID(100, 20, 0));
}

TEST_F(RepairTest, DatabaseLogSectionHoldsTheSummary)
{
    // Each row pairs a change with the expected section type, the summary text, and how many
    // sub-entries follow the section.
    struct Case {
        std::function<void()> change;
        uint8_t sectionType;
        const char* summary;
        size_t subEntries;
    } cases[] = {
        {[] {}, 0, "end 0 errors 0 warnings", 0},
        {[&] { Write("base/scenery/shed/extra.txt", "x"); }, 2, "end 1 errors 0 warnings", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        // The second row's extra file changes the built-in shed, which gives one error and one
        // mirrored level-1 entry for it.
        c.change();
        Repair(kNormal);
        const std::vector<VLXLogRecord>& log = Index().log.entries;
        ASSERT_GE(log.size(), c.subEntries + 1);
        // The section is closed last, after the entries mirrored into it.
        const VLXLogRecord& section = log[log.size() - 1 - c.subEntries];
        EXPECT_EQ(section.level, 0);
        EXPECT_EQ(section.type, c.sectionType);
        EXPECT_EQ(section.text, c.summary);
        if (c.subEntries) {
            EXPECT_EQ(log.back().level, 1);
            EXPECT_EQ(log.back().type, 2);
            EXPECT_EQ(log.back().kuid, KUID(-3, 1002, 127));
        }
    }
}

TEST_F(RepairTest, CancelSkipsTheRemainingStepsAndStillClosesCleanly)
{
    // The new asset is picked up only by the adds step, so cancelling as that step starts must
    // leave it out of the index.
    Write("builtin/3/group/late/config.txt", "kuid <kuid:-3:1200>\nkind scenery\nusername Late\n");
    RepairRun run = Repair(kNormal, "$vlxtask_repair_adds");
    EXPECT_EQ(run.results, "- <NULL> : $vlxtask_repair_cancelled\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(run.statuses, "$vlxtask_repair_erasing\n$vlxtask_repair_deletes\n$vlxtask_repair_adds\n");
    EXPECT_TRUE(run.progressInRange);
    EXPECT_TRUE(run.progressInOrder);
    VLXAssetIndex& index = Index();
    EXPECT_EQ(index.Lookup(KUID(-3, 1200, 127)), nullptr);
    // The section (the last top-level entry) still got its summary; the cancel is mirrored into it.
    ASSERT_GE(index.log.entries.size(), 2u);
    // end()[-2] is the section, with the mirrored cancel entry after it.
    EXPECT_EQ(index.log.entries.end()[-2].level, 0);
    EXPECT_EQ(index.log.entries.end()[-2].text, "end 1 errors 0 warnings");
    EXPECT_EQ(index.log.entries.end()[-1].text, "$vlxtask_repair_cancelled");
    // The next repair runs: the running flag was cleared.
    EXPECT_NE(Repair(kNormal).statuses, "");
    EXPECT_NE(Index().Lookup(KUID(-3, 1200, 127)), nullptr);
}

TEST_F(RepairTest, SecondRepairWhileOneRunsOnlyReportsTheDuplicate)
{
    // The first repair runs on its own thread and waits at its second step until the second one is over.
    class HeldTask : public VLXTask {
    public:
        // The promise tells the test that the worker has reached the deletes step; the shared
        // future keeps it waiting there.
        std::promise<void> reached;
        std::shared_future<void> release;
        void SetStatus(std::string_view status) override
        {
            if (status == "$vlxtask_repair_deletes") {
                reached.set_value();
                release.wait();
            }
        }
    };
    // Both repairs run in one child, because they must share one open database in one process.
    const int status = child::Wait(child::Start([&] {
        if (!VLXOpenDatabase(root_))
            return 1;
        std::promise<void> release;
        HeldTask first;
        first.release = release.get_future().share();
        auto reached = first.reached.get_future();
        first.StartWorker(std::make_unique<VLXTaskRepairDatabase>(kNormal));
        // From here on the first repair is parked inside its run, so the running flag is set while
        // the second one starts.
        reached.wait();
        int result = 0;
        {
            RecordingTask second;
            // The second repair runs on this thread and must end at once, with only the duplicate
            // error and a Finished call.
            VLXTaskRepairDatabase(kNormal).RunTask(second);
            if (second.FormatResults() != "- <NULL> : $vlxtask_repair_err_duplicate\nOK (1 Errors, 0 Warnings)\n")
                result = 2;
            if (second.statuses != "$vlxtask_repair_err_duplicate\n" || !second.finished)
                result = 3;
        }
        if (!VLXIsRepairRunning())
            result = 4;
        // Releasing before the join is required, since the worker is blocked on this future and
        // the join would never return.
        release.set_value();
        first.JoinWorker();
        if (VLXIsRepairRunning() || first.ErrorCount() != 0)
            result = 5;
        return result;
    }));
    EXPECT_EQ(status, 0);
}

} // namespace

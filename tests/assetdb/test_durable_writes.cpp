// The files the database replaces (index, KUID counter, keyword backup) take their names only once
// their contents are on the disk; a failed flush or a full disk leaves the old file.
#include "ChildProcess.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/Keywords.h"
#include "assetdb/KuidGeneration.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/Log.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the database's three file replacements (index, KUID counter, keyword backup) in a child
// process, first normally to take baseline bytes, then with injected faults, and checks that each
// failed attempt reports failure, leaves the old bytes and leaves no temporary file. Bytes reads a
// whole file and EntriesIn counts a folder's entries for those checks. The order inside the child
// matters: open the database, point KUID generation at the root, reset and load its state, write
// once, change a record, then fault. A last round shows the failures did not advance any state,
// since the next writes succeed with the values the failed ones would have had.
std::vector<uint8_t> Bytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    Nox::ReadAll(path, bytes);
    return bytes;
}

size_t EntriesIn(const std::string& folder)
{
    // Counts only the folder's direct entries; used to show "settings" holds kuid.txt alone after
    // a failed write.
    return size_t(std::distance(fs::directory_iterator(folder), {}));
}

TEST(DurableWrites, NothingReplacesAFileBeforeItsDataReachTheDisk)
{
    TempFolder temp;
    const std::string root = temp.path();
    // The child's exit code is the result: 0 passes and every other return value names the step
    // that failed.
    EXPECT_EQ(0, child::Wait(child::Start([&] {
        // If a faulted write never returns, the alarm ends the child by signal and Wait does not
        // give 0.
        alarm(60);
        if (!VLXOpenDatabase(root))
            return 1;
        VLXSetKuidBaseFolder(root);
        // Resetting and then loading from an empty settings folder makes the first generated KUID
        // <KUID2:-2:1001:127>, checked at 628.
        VLXResetKuidState();  // as in a fresh process
        VLXLoadKuidSettings();
        {
            VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
            auto record = std::make_shared<VLXAssetRecord>();
            record->kuid = KUID(7, 1, 0);
            record->name = "first";
            VLXIndex().Add(record);
            VLXMarkChanged(kChangedRecords);
        }
        const std::string keywords = root + "/KeywordsBackup.dat";
        // This first round succeeds and writes all three files; their bytes become the baselines
        // compared after each faulted round.
        if (!VLXThread_WriteDatabaseLocal() || VLXGenerateKuid() != KUID(-2, 1001, 127) ||
            !VLXBackupKeywords(root, "KeywordsBackup.dat", "txt"))
            return 2;
        const auto index = Bytes(root + "/assets.tdx");
        const auto counter = Bytes(root + "/settings/kuid.txt");
        const auto backup = Bytes(keywords);

        std::vector<std::string> lines;
        // Log lines are gathered so that 661 can check the write reported the device error as its
        // cause.
        Nox::Log::SetObserver([&](int, std::string_view line) { lines.emplace_back(line); });
        {
            VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
            // Renaming the record gives the next index write new bytes, so an unchanged assets.tdx
            // proves the faulted write did not replace it.
            VLXIndex().Lookup(KUID(7, 1, 0))->name = "second";
            VLXMarkChanged(kChangedRecords);
        }
        // First round: every sync fails with EIO; second round: writes fail with ENOSPC once the
        // fault's count of 10 is passed.
        for (bool syncFails : {true, false}) {
            if (syncFails)
                Nox::Faults::FailSyncs(EIO);
            else
                Nox::Faults::FailWritesAfter(10, ENOSPC);
            // Success of any one of the three counts as a fault; the KUID generator signals
            // failure by returning the null KUID.
            const bool anyWritten = VLXThread_WriteDatabaseLocal() || !VLXGenerateKuid().IsNull() ||
                                    VLXBackupKeywords(root, "KeywordsBackup.dat", "txt");
            // Faults are cleared before reading the files back, so the checks themselves are not
            // affected.
            Nox::Faults::Clear();
            if (anyWritten)
                return 3;
            if (Bytes(root + "/assets.tdx") != index || Bytes(root + "/settings/kuid.txt") != counter ||
                Bytes(keywords) != backup)
                return 4;
            // No temporary file is left behind.
            if (EntriesIn(root + "/settings") != 1 || fs::exists(root + "/cache/assets.tdx"))
                return 5;
        }
        bool causeLogged = false;
        for (const std::string& line : lines)
            causeLogged |= line == "VLXThread_WriteDatabaseLocal> a read or write error occurred on the device";
        if (!causeLogged)
            return 6;

        // The failures left everything to do again: the next writes succeed.
        if (!VLXThread_WriteDatabaseLocal() || VLXGenerateKuid() != KUID(-2, 1002, 127))
            return 7;
        VLXDatabaseLock lock;
        VLXResetKuidState();
        VLXLoadKuidSettings();
        // Reloading from disk gives 1002 as the base, and assets.tdx now differs from the baseline
        // because the renamed record was finally written.
        return VLXBaseKuid() == KUID(-2, 1002, 127) && Bytes(root + "/assets.tdx") != index ? 0 : 8;
    })));
}

}  // namespace

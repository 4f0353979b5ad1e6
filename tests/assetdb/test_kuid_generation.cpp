// KUID generation: the base KUID in settings/kuid.txt, the user's range, skipping used KUIDs, and
// several processes generating on one installation.
#include "ChildProcess.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/KuidGeneration.h"
#include "engine/DurableFile.h"
#include "soup/SoupRef.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

class KuidGeneration : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = temp_.path();
        VLXSetKuidBaseFolder(root_);
        VLXResetKuidState();
    }
    void TearDown() override
    {
        VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
        VLXIndex().Clear();
    }
    // A later process: forgets the state and reads the settings file again.
    void Restart()
    {
        VLXResetKuidState();
        VLXLoadKuidSettings();
    }
    void WriteSettings(const std::string& text)
    {
        fs::create_directories(root_ + "/settings");
        std::ofstream(root_ + "/settings/kuid.txt") << text;
    }
    TempFolder temp_;
    std::string root_;
};

TEST_F(KuidGeneration, FreshInstallationCountsFrom1001AndContinuesInTheNextProcess)
{
    Restart();
    EXPECT_EQ(KUID(-2, 1001, 127), VLXGenerateKuid());
    EXPECT_EQ(KUID(-2, 1002, 127), VLXGenerateKuid());
    // Loader and generator use one file: the next process continues instead of starting again.
    EXPECT_TRUE(fs::exists(root_ + "/settings/kuid.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/Settings/kuid.txt"));
    Restart();
    EXPECT_EQ(KUID(-2, 1002, 127), VLXBaseKuid());
    EXPECT_EQ(KUID(-2, 1003, 127), VLXGenerateKuid());
    EXPECT_EQ(-1, VLXCurrentUserId());  // user ids -9..0 are no user's
}

TEST_F(KuidGeneration, StoredBaseOfAUserContinuesItsRange)
{
    WriteSettings("base-kuid <kuid:123456:5000>\n");
    Restart();
    EXPECT_EQ(123456, VLXCurrentUserId());
    EXPECT_EQ(KUID(123456, 5001, 0), VLXGenerateKuid());
}

TEST_F(KuidGeneration, UsedKuidsAreSkipped)
{
    Restart();
    {
        VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
        auto record = std::make_shared<VLXAssetRecord>();
        record->kuid = KUID(-2, 1001, 127);
        VLXIndex().Add(record);
        VLXIndex().kuidMap2.Set({KUID(-2, 1002, 127), KUID(-2, 7000, 127)});  // mapped elsewhere: taken
        VLXIndex().kuidMap2.Set({KUID(-2, 1003, 127), KUID(-2, 1003, 127)});  // mapped to itself: free
    }
    EXPECT_EQ(KUID(-2, 1003, 127), VLXGenerateKuid());
}

TEST_F(KuidGeneration, InvalidUserIdYieldsTheNullKuid)
{
    EXPECT_FALSE(VLXSetBaseKuid(KUID::Null));
    EXPECT_TRUE(VLXSetBaseKuid(KUID(1 << 25, 5000, 0)));
    EXPECT_TRUE(VLXGenerateKuid().IsNull());
}

TEST_F(KuidGeneration, UnsavableCounterFailsInsteadOfRepeatingAKuid)
{
    WriteSettings("base-kuid <kuid:123456:5000>\n");
    Restart();
    // A folder where the settings file belongs makes the write fail, even for root.
    fs::remove(root_ + "/settings/kuid.txt");
    fs::create_directories(root_ + "/settings/kuid.txt");
    EXPECT_TRUE(VLXGenerateKuid().IsNull());
    EXPECT_EQ(KUID(123456, 5000, 0), VLXBaseKuid());
    fs::remove(root_ + "/settings/kuid.txt");
    EXPECT_EQ(KUID(123456, 5001, 0), VLXGenerateKuid());
    Restart();
    EXPECT_EQ(KUID(123456, 5001, 0), VLXBaseKuid());
}

TEST_F(KuidGeneration, SetBaseMovesTheRange)
{
    Restart();
    EXPECT_TRUE(VLXSetBaseKuid(KUID(77, 10, 0)));
    EXPECT_EQ(77, VLXCurrentUserId());
    EXPECT_EQ(KUID(77, 11, 0), VLXGenerateKuid());
    Restart();
    EXPECT_EQ(KUID(77, 12, 0), VLXGenerateKuid());
}

TEST_F(KuidGeneration, BaseWrittenByAnotherProcessIsTakenUpAndAMissingFileKeepsTheBase)
{
    Restart();
    EXPECT_EQ(KUID(-2, 1001, 127), VLXGenerateKuid());
    // Another process of the installation hands out KUIDs meanwhile (and replaces the file).
    ASSERT_EQ(0, Nox::WriteFileDurably(root_ + "/settings/kuid.txt", "base-kuid <kuid:-2:1040>\r\n"));
    EXPECT_EQ(KUID(-2, 1041, 127), VLXGenerateKuid());
    ASSERT_EQ(0, Nox::WriteFileDurably(root_ + "/settings/kuid.txt", "base-kuid <kuid:123456:5000>\r\n"));
    EXPECT_EQ(123456, VLXCurrentUserId());
    EXPECT_EQ(KUID(123456, 5001, 0), VLXGenerateKuid());
    // A file that is gone does not restart the range; the next write puts it back.
    fs::remove(root_ + "/settings/kuid.txt");
    EXPECT_EQ(KUID(123456, 5002, 0), VLXGenerateKuid());
    Restart();
    EXPECT_EQ(KUID(123456, 5002, 0), VLXBaseKuid());
}

// Real processes on one installation. Each loads the settings at start-up and waits until all
// have, so every one starts from the same stale base; then all generate at once.
class KuidProcesses : public testing::Test {
protected:
    static constexpr int kProcesses = 4;
    static constexpr int kPerProcess = 50;

    struct Run {
        pid_t pid;
        std::string output;
    };

    // Starts a process that generates `count` KUIDs into its output file, one line each. With
    // `halfway`, it posts after half of them and then stops for good while owning the database.
    Run Start(int number, int count, child::Pipe* halfway = nullptr)
    {
        std::string output = temp_ / ("kuids-" + std::to_string(number) + ".txt");
        pid_t pid = child::Start([=, this] {
            alarm(120);
            if (!VLXOpenDatabase(root_))
                return 1;
            VLXSetKuidBaseFolder(root_);
            VLXResetKuidState();  // as in a fresh process
            VLXLoadKuidSettings();
            if (halfway) {
                VLXDatabaseLock lock;  // owns the database before the others ask for it
            }
            ready_.Post();
            if (!go_.Await())
                return 2;
            FILE* file = fopen(output.c_str(), "w");
            for (int i = 0; i < count; ++i) {
                KUID kuid = VLXGenerateKuid();
                if (kuid.IsNull())
                    return 3;
                fprintf(file, "%d %d %d\n", kuid.userId, kuid.contentId, kuid.version);
                fflush(file);
                if (halfway && i + 1 == count / 2) {
                    halfway->Post();
                    pause();
                }
            }
            fclose(file);
            VLXCloseDatabase();
            return 0;
        });
        return {pid, output};
    }

    void ReleaseAll(int processes)
    {
        for (int i = 0; i < processes; ++i)
            ASSERT_TRUE(ready_.Await());
        for (int i = 0; i < processes; ++i)
            go_.Post();
    }

    static std::vector<KUID> Read(const std::string& output)
    {
        std::vector<KUID> kuids;
        std::ifstream in(output);
        int32_t user, content, version;
        while (in >> user >> content >> version)
            kuids.emplace_back(user, content, version);
        return kuids;
    }

    KUID StoredBase() const
    {
        SoupRef soup;
        return soup.Load(root_ + "/settings/kuid.txt") ? soup.GetKUID("base-kuid") : KUID::Null;
    }

    TempFolder temp_;
    std::string root_ = temp_.path();
    child::Pipe ready_, go_;
};

TEST_F(KuidProcesses, EveryKuidIsDistinctAndTheFileHoldsTheHighest)
{
    std::vector<Run> runs;
    for (int i = 0; i < kProcesses; ++i)
        runs.push_back(Start(i, kPerProcess));
    ReleaseAll(kProcesses);
    std::set<KUID> all;
    size_t handedOut = 0;
    for (const Run& run : runs) {
        ASSERT_EQ(0, child::Wait(run.pid));
        for (const KUID& kuid : Read(run.output)) {
            all.insert(kuid);
            ++handedOut;
        }
    }
    EXPECT_EQ(size_t(kProcesses * kPerProcess), handedOut);
    EXPECT_EQ(handedOut, all.size());
    ASSERT_FALSE(all.empty());
    // A fresh installation: user -2 from 1001 on, without gaps.
    EXPECT_EQ(KUID(-2, 1001, 127), *all.begin());
    EXPECT_EQ(KUID(-2, 1000 + kProcesses * kPerProcess, 127), StoredBase());
    EXPECT_EQ(*all.rbegin(), StoredBase());
}

TEST_F(KuidProcesses, ProcessKilledWhileOwningLeavesTheOthersDistinctKuidsAndAReadableFile)
{
    child::Pipe halfway;
    std::vector<Run> runs{Start(0, kPerProcess, &halfway)};
    ASSERT_TRUE(ready_.Await());  // the first owns the database from here on
    for (int i = 1; i < kProcesses; ++i)
        runs.push_back(Start(i, kPerProcess));
    ReleaseAll(kProcesses - 1);
    go_.Post();
    ASSERT_TRUE(halfway.Await());
    EXPECT_EQ(1009, child::Kill(runs[0].pid));

    std::vector<KUID> killed = Read(runs[0].output);
    EXPECT_EQ(size_t(kPerProcess / 2), killed.size());
    std::set<KUID> all(killed.begin(), killed.end());
    size_t handedOut = killed.size();
    for (size_t i = 1; i < runs.size(); ++i) {
        ASSERT_EQ(0, child::Wait(runs[i].pid));
        for (const KUID& kuid : Read(runs[i].output)) {
            all.insert(kuid);
            ++handedOut;
        }
    }
    EXPECT_EQ(size_t(kPerProcess / 2 + (kProcesses - 1) * kPerProcess), handedOut);
    EXPECT_EQ(handedOut, all.size());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(*all.rbegin(), StoredBase());
}

}  // namespace

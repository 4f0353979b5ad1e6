// A commit killed at random moments leaves the local copy whole (old or new) and an index that loads.
#include "tests/assetdb/ChildProcess.h"
#include "LifecycleFixture.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace {

using namespace lifecycle;

constexpr int kFiles = 200;
constexpr int kKills = 50;
const KUID kAsset{523, 300, 0};

std::string FileName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.dat", i);
    return name;
}

std::string Contents(int generation, int i)
{
    return "generation " + std::to_string(generation) + " file " + std::to_string(i) + std::string(1500, '.');
}

class CommitKill : public Installation {
protected:
    // Child: opens the asset for edit and writes generation `generation` into every file of its
    // working copy.
    int Prepare(int generation)
    {
        alarm(60);
        if (!VLXOpenDatabase(root_))
            return 201;
        if (!VLXOpenAsset(kAsset, true, nullptr).IsEditable())
            return 202;
        const std::string working = [&] {
            VLXDatabaseLock lock;
            return Path(VLXLookupAsset(kAsset)->editingPath);
        }();
        for (int i = 0; i < kFiles; ++i)
            WriteTree(working, {{FileName(i), Contents(generation, i)}});
        VLXCloseDatabase();
        return 0;
    }
    // Child: commits the asset as the commit command does.
    int Commit()
    {
        alarm(60);
        if (!VLXOpenDatabase(root_))
            return 201;
        const bool committed = VLXCommitAsset(VLXOpenAsset(kAsset, true, nullptr), 0, nullptr);
        VLXCloseDatabase();
        return committed ? 0 : 203;
    }
    // Child: loads the installation and returns the one generation its local copy holds, or a
    // code of 240 and above when the copy is not whole.
    int LocalGeneration()
    {
        alarm(60);
        if (!VLXOpenDatabase(root_))
            return 241;
        std::string local;
        {
            VLXDatabaseLock lock;
            const VLXAssetRecord* record = VLXLookupAsset(kAsset);
            if (!record || record->localPath.empty())
                return 242;
            local = Path(record->localPath);
            // Leftovers of the killed transfer are gone once a process owns the installation.
            for (const auto& entry : fs::directory_iterator(fs::path(local).parent_path()))
                if (entry.path().filename().string().find('~') != std::string::npos)
                    return 243;
        }
        const Tree tree = ReadTree(local);
        if (tree.size() != size_t(kFiles) + 1 || !tree.count("config.chump") || !VLXReadAssetFolderConfig(local))
            return 244;
        int generation = -1;
        if (std::sscanf(tree.at(FileName(0)).c_str(), "generation %d", &generation) != 1 || generation < 0 ||
            generation > 200)
            return 245;
        for (int i = 0; i < kFiles; ++i)
            if (tree.at(FileName(i)) != Contents(generation, i))
                return 246;
        return generation;
    }

    int CommitChild() { return child::Wait(child::Start([&] { return Commit(); })); }
    int GenerationChild() { return child::Wait(child::Start([&] { return LocalGeneration(); })); }
    int PrepareChild(int generation) { return child::Wait(child::Start([&] { return Prepare(generation); })); }
};

TEST_F(CommitKill, KilledCommitLeavesTheOldOrTheNewLocalCopyWhole)
{
    Tree files;
    for (int i = 0; i < kFiles; ++i)
        files[FileName(i)] = Contents(0, i);
    AddLocalAsset(kAsset, "Many Files", files);
    ASSERT_EQ(0, PrepareChild(1));

    // How long an undisturbed commit takes: the kills fall anywhere within that.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, CommitChild());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    int current = GenerationChild();
    ASSERT_EQ(1, current);

    std::mt19937 rng(std::random_device{}());
    int kept = 0, replaced = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        ASSERT_EQ(0, PrepareChild(current + 1)) << "kill " << kill;
        pid_t committer = child::Start([&] { return Commit(); });
        // Weighted towards the start, where the copy and the exchange happen; removing the old
        // trees afterwards takes most of a commit's time.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        usleep(useconds_t(double(span.count()) * u * u));
        child::Kill(committer);
        const int loaded = GenerationChild();
        ASSERT_TRUE(loaded == current || loaded == current + 1)
            << "kill " << kill << ": the local copy held generation " << current << ", afterwards " << loaded;
        (loaded == current ? kept : replaced)++;
        current = loaded;
    }
    std::printf("[ crash   ] %d kills of a %d-file commit: %d kept the old copy, %d had the new one (a commit takes "
                "%lld us)\n",
                kKills, kFiles, kept, replaced, (long long)span.count());
    // The installation still commits after all of it.
    ASSERT_EQ(0, PrepareChild(current + 1));
    ASSERT_EQ(0, CommitChild());
    EXPECT_EQ(current + 1, GenerationChild());
}

}  // namespace

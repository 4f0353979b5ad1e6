// Committing a 100-file asset, against copying the same files without flushing them (the baseline).
#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetLifecycle.h"
#include "engine/DurableFile.h"
#include "engine/File.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The asset has this many files, and kAsset is the one asset committed in every round.
constexpr int kFiles = 100;
const KUID kAsset{523, 100, 0};

// Set by MakeInstallation before any benchmark runs. gWorking is the asset's editing folder.
fs::path gRoot;
std::string gWorking;

// 100 files of 2 to 60 KiB (about 3 MB), from a fixed seed.
void MakeInstallation()
{
    gRoot = fs::temp_directory_path() / ("velmar_bench_lifecycle_" + std::to_string(getpid()));
    fs::remove_all(gRoot);
    char hash[16];
    // The local folder is named after VLXLocalHashByte for the KUID, as two uppercase hex digits,
    // for example "hash-3A".
    std::snprintf(hash, sizeof hash, "hash-%02X", VLXLocalHashByte(kAsset));
    const fs::path local = gRoot / "local" / hash / "content bench";
    fs::create_directories(local / "textures");
    std::ofstream(local / "config.txt") << "kuid <kuid:523:100>\nusername \"Bench\"\nkind \"scenery\"\nvelmar-build 3.5\n";
    std::mt19937 random(12345);
    for (int i = 0; i < kFiles; ++i) {
        // 2048 plus a remainder below 59392 gives file sizes from 2048 to 61439 bytes.
        std::string bytes(2048 + random() % (58 * 1024), '\0');
        for (char& c : bytes)
            c = char(random());
        // Every fourth file (i = 0, 4, 8 and so on) goes into textures as a .tga; the rest are .pm
        // files at the top level.
        std::ofstream(local / (i % 4 ? "part" + std::to_string(i) + ".pm" : "textures/t" + std::to_string(i) + ".tga"),
                      std::ios::binary)
            << bytes;
    }
    // Opens the database, then opens the asset for editing, whose record then gives the editing
    // path.
    VLXOpenDatabase(gRoot.string());
    VLXOpenAsset(kAsset, true, nullptr);
    // The lock is held while the record is read and released when the function returns.
    VLXDatabaseLock lock;
    gWorking = (gRoot / VLXLookupAsset(kAsset)->editingPath).string();
}

// Recursive copy by whole-file read and write with no flush: the baseline.
void Copy(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.is_directory()) {
            Copy(entry.path(), to / entry.path().filename());
            continue;
        }
        std::vector<uint8_t> bytes;
        Nox::ReadAll(entry.path().string(), bytes);
        Nox::WriteAll((to / entry.path().filename()).string(), bytes.data(), bytes.size());
    }
}

// Each iteration reopens the asset and passes the result to the commit. kCommitKeepWorkingCopy
// leaves the working copy in place, so every round commits the same 100 files.
void BM_CommitAsset100Files(benchmark::State& state)
{
    for (auto _ : state)
        if (!VLXCommitAsset(VLXOpenAsset(kAsset, true, nullptr), kCommitKeepWorkingCopy, nullptr))
            state.SkipWithError("commit failed");
}
BENCHMARK(BM_CommitAsset100Files)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same files copied without any flush: what a commit costs above a plain copy.
void BM_PlainCopy100Files(benchmark::State& state)
{
    for (auto _ : state) {
        Copy(gWorking, gRoot / "copy");
        state.PauseTiming();
        fs::remove_all(gRoot / "copy");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainCopy100Files)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// The installation is made before Initialize and never measured; the database and root folder are
// removed afterwards.
int main(int argc, char** argv)
{
    MakeInstallation();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VLXCloseDatabase();
    fs::remove_all(gRoot);
    return 0;
}

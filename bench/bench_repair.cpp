// Repair of an installation of 20 000 generated assets, against the file-system work it has to do.
#include "assetdb/AssetDatabase.h"
#include "assetdb/RepairDatabase.h"
#include "core/FileUtils.h"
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

constexpr int kAssetFolders = 20000;
constexpr int kBuiltinFolders = 4000;  // the rest lie under local

fs::path gRoot;
std::vector<std::string> gAssetFolders;

std::string ConfigText(int n, std::mt19937& random)
{
    static constexpr const char* kKinds[] = {"traincar", "scenery", "buildable", "industry", "track", "mesh"};
    char text[1200];
    std::snprintf(text, sizeof text,
                  "kuid <kuid2:%d:%d:%d>\r\n"
                  "kind %s\r\n"
                  "username \"Generated asset %d\"\r\n"
                  "velmar-build %d.%d\r\n"
                  "category-region-0 %s\r\n"
                  "category-era-0 %d0s\r\n"
                  "company \"Works %d (Rail), Ltd.\"\r\n"
                  "kuid-table\r\n{\r\n  0 <kuid:400:%d>\r\n}\r\n"
                  "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"asset.im\"\r\n    auto-create 1\r\n"
                  "  }\r\n}\r\n",
                  100000 + n % 500, n, n % 3, kKinds[random() % std::size(kKinds)], n, 2 + int(random() % 3),
                  int(random() % 10), (n % 2) ? "Germany" : "AU", 190 + int(random() % 10), n % 97, n % 50);
    return text;
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The installation, and its database opened once for the whole run (the first lock builds the
// index from the folders).
void Prepare()
{
    if (!gRoot.empty())
        return;
    gRoot = fs::temp_directory_path() / ("velmar_bench_repair_" + std::to_string(getpid()));
    fs::remove_all(gRoot);
    std::mt19937 random(20251213);
    const std::string mesh(2048, 'm');
    for (int n = 0; n < kAssetFolders; ++n) {
        fs::path folder;
        if (n < kBuiltinFolders) {
            folder = gRoot / "base" / ("group " + std::to_string(n / 200)) / ("asset " + std::to_string(n));
        } else {
            char hash[16];
            std::snprintf(hash, sizeof hash, "hash-%02X", n % 256);
            folder = gRoot / "local" / hash / ("content " + std::to_string(n));
        }
        fs::create_directories(folder);
        WriteFile(folder / "config.txt", ConfigText(n, random));
        WriteFile(folder / "asset.im", mesh);
        WriteFile(folder / "thumb.jpg", mesh.substr(0, 512));
        gAssetFolders.push_back(folder.string());
    }
    VLXOpenDatabase(gRoot.string());
    VLXDatabaseLock lock;
}

size_t RecordCount()
{
    VLXDatabaseLock lock;
    return VLXIndex().array.size();
}

void RunRepair(benchmark::State& state, int mode, bool forgetRecords)
{
    Prepare();
    size_t errors = 0;
    for (auto _ : state) {
        if (forgetRecords) {
            state.PauseTiming();
            {
                VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
                VLXIndex().records.clear();
                VLXIndex().array.clear();
            }
            state.ResumeTiming();
        }
        VLXTask task;
        VLXTaskRepairDatabase repair(mode);
        repair.RunTask(task);
        errors += size_t(task.ErrorCount());
    }
    if (RecordCount() != size_t(kAssetFolders) || errors != 0)
        state.SkipWithError("the repair lost records or reported changes");
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssetFolders);
    state.counters["assets_per_s"] = benchmark::Counter(double(kAssetFolders), benchmark::Counter::kIsIterationInvariantRate);
}

// A repair of an index that is in line with the disk: every pass runs, nothing is re-read.
void BM_RepairUnchanged20000(benchmark::State& state) { RunRepair(state, VLXTaskRepairDatabase::kNormal, false); }
// The same in extended mode: obsolete relations and dependency table read from every configuration.
void BM_RepairExtended20000(benchmark::State& state) { RunRepair(state, VLXTaskRepairDatabase::kExtended, false); }
// A repair that finds every asset anew (the records were lost): the adds pass reads all of them.
void BM_RepairAllNew20000(benchmark::State& state) { RunRepair(state, VLXTaskRepairDatabase::kNormal, true); }

bool IsFile(const std::string& path) { return Nox::File::Exists(path) == 0 && !Nox::File::IsFolder(path); }

// The file-system work of an unchanged repair alone: the configuration checks of the deletes pass,
// the listing of every location of the adds pass and the folder stamps of the changes pass.
void BM_RepairFileSystemWork20000(benchmark::State& state)
{
    Prepare();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& folder : gAssetFolders)
            sum += (IsFile(folder + "/config.chump") || IsFile(folder + "/config.txt")) ? 1 : 0;
        Nox::File::Find find;
        for (const char* location : {"base", "local"}) {
            for (bool ok = find.Open((gRoot / location).string() + "/*"); ok; ok = find.Next()) {
                Nox::File::Find inner;
                for (bool more = inner.Open(find.GetNameAndPath() + "/*"); more; more = inner.Next())
                    sum += inner.GetName().size();
            }
        }
        for (const std::string& folder : gAssetFolders)
            sum += FolderContentHash({}, folder);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssetFolders);
}

BENCHMARK(BM_RepairUnchanged20000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
BENCHMARK(BM_RepairFileSystemWork20000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
BENCHMARK(BM_RepairExtended20000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RepairAllNew20000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gRoot.empty()) {
        VLXCloseDatabase();
        fs::remove_all(gRoot);
    }
    return 0;
}

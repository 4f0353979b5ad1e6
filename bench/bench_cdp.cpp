// Building and extracting a package of 500 assets against the bare LZSS encode and decode of the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/File.h"
#include "package/CdpPackage.h"
#include "package/lzss/Lzss.h"
#include "bench/support/JpegPayload.h"
#include "tests/package/LzssTestData.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kAssets = 500;

// The payload in MB (all assets together); VELMAR_BENCH_CDP_MB overrides the default.
size_t PayloadBytes()
{
    // A value that is not a number reads as 0, and the floor of 0.5 MB then applies. For example,
    // "0" gives 524288 bytes and the default gives 52428800.
    const char* text = std::getenv("VELMAR_BENCH_CDP_MB");
    const double mb = text ? std::atof(text) : 50.0;
    return size_t(std::max(mb, 0.5) * 1024 * 1024);
}

// 500 asset folders on disk, each a configuration plus a text, a binary and a JPEG file; the
// same file contents are kept in memory for the bare codec runs.
struct Assets {
    std::string folder;
    std::vector<SoupRef> configs;
    std::vector<std::string> folders;
    std::vector<Bytes> files;  // every payload file of every asset
    size_t total = 0;

    Assets()
    {
        // The process id in the name keeps concurrent runs apart; remove_all drops leftovers of an
        // earlier run with the same id.
        folder = (fs::temp_directory_path() / ("bench-cdp-" + std::to_string(getpid()))).string();
        fs::remove_all(folder);
        // Each asset gets one slice of each of the three payload kinds. By default, third is
        // 17476266 and each is 34952 bytes.
        const size_t third = PayloadBytes() / 3;
        const Bytes text = lzsstest::Text(third, 1);
        const Bytes binary = lzsstest::Binary(third, 2);
        const Bytes jpeg = JpegPayload(third, 99, 320, 240);
        const size_t each = third / kAssets;
        for (int i = 0; i < kAssets; ++i) {
            const std::string asset = folder + "/assets/asset " + std::to_string(i);
            // total sums what each asset's writing returns; the benchmarks use it as their bytes
            // processed.
            total += WriteAssetSlices(asset, size_t(i), each, text, binary, jpeg, files);
            SoupRef config = SoupRef::NewContainer();
            // The middle KUID part is the asset's index, so all 500 configurations differ.
            config.SetKUID("kuid", KUID(1000, i, 0));
            config.SetString("kind", "scenery");
            config.SetFloat("velmar-build", 3.5f);
            configs.push_back(config);
            folders.push_back(asset);
        }
    }
    ~Assets() { fs::remove_all(folder); }
};

Assets& TheAssets()
{
    // Generated on the first call and shared by all four benchmarks; the destructor removes the
    // folder when the program exits.
    static Assets assets;
    return assets;
}

std::string PackagePath() { return TheAssets().folder + "/all.cdp"; }

void BuildPackage()
{
    Assets& assets = TheAssets();
    CdpPackage package;
    for (int i = 0; i < kAssets; ++i) {
        SoupRef entry;
        // Any failed entry, add or write aborts the program. An empty result from AddAsset and
        // Write is treated as success.
        if (!MakePackageEntry(assets.configs[size_t(i)], assets.folders[size_t(i)], kCdpCompressionLzss, 0, nullptr, entry))
            std::abort();
        if (!package.AddAsset(entry).empty()) std::abort();
    }
    if (!package.Write(PackagePath()).empty()) std::abort();
}

void PackageBuild(benchmark::State& state)
{
    TheAssets();  // generated before timing starts
    for (auto _ : state) BuildPackage();
    // Counted in payload bytes, not package bytes, so the rate can be compared with the bare
    // encode.
    state.SetBytesProcessed(int64_t(state.iterations() * TheAssets().total));
}

void BareEncode(benchmark::State& state)
{
    const Assets& assets = TheAssets();
    Bytes out;
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const Bytes& file : assets.files) {
            out.resize(LzssCompressBound(file.size()));
            // Each file is encoded at level 9 into a buffer sized by LzssCompressBound. The summed
            // sizes go through DoNotOptimize so the calls are kept.
            packed += LzssCompressBlock(out.data(), out.size(), file.data(), file.size(), 9);
        }
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * assets.total));
}

void PackageExtract(benchmark::State& state)
{
    // The package is built once, before measurement, so this benchmark times only reading and
    // extraction.
    BuildPackage();
    const std::string out = TheAssets().folder + "/out";
    for (auto _ : state) {
        CdpPackage package;
        if (!package.Read(PackagePath()).empty()) state.SkipWithError("read failed");
        for (size_t i = 0; i < package.AssetCount(); ++i) {
            SoupRef entry = package.GetAsset(i);
            if (!ExtractPackageFiles(entry.GetContainer("files"), out + "/" + std::to_string(i), entry.GetString("compression")).empty())
                state.SkipWithError("extraction failed");
        }
        // Deleting the output is kept out of the timing, and each iteration extracts into an empty
        // folder.
        state.PauseTiming();
        Nox::File::Prune(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * TheAssets().total));
}

void BareDecode(benchmark::State& state)
{
    const Assets& assets = TheAssets();
    std::vector<Bytes> streams;
    // Streams are encoded once, outside the loop; each decode must fill exactly the original size.
    for (const Bytes& file : assets.files) streams.push_back(LzssCompress(file, 9));
    Bytes out;
    for (auto _ : state) {
        for (size_t i = 0; i < streams.size(); ++i) {
            out.resize(assets.files[i].size());
            const auto n = LzssDecompressBlock(out.data(), out.size(), streams[i].data(), streams[i].size());
            if (!n || *n != out.size()) state.SkipWithError("decode failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * assets.total));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs without errors are kept, keyed by name, for the ratios printed by
    // main.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("cdp_build", PackageBuild)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lzss_bare_encode", BareEncode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cdp_extract", PackageExtract)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lzss_bare_decode", BareDecode)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out or failed gives 0, and its ratio line is skipped.
    auto rate = [&](const char* name) {
        const auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    const double build = rate("cdp_build"), encode = rate("lzss_bare_encode");
    const double extract = rate("cdp_extract"), decode = rate("lzss_bare_decode");
    std::printf("\n%d assets, %.1f MB of files (text, binary, JPEG), in this run:\n", kAssets, TheAssets().total / 1048576.0);
    // Both rates cover the same bytes, so the ratio of rates is the ratio of times. For example,
    // encode at 200 MB/s and build at 100 MB/s gives 2.00x.
    if (build > 0 && encode > 0)
        std::printf("  build   %.1f MB/s, bare encode %.1f MB/s: build takes %.2fx the bare encode time\n", build / 1048576.0,
                    encode / 1048576.0, encode / build);
    if (extract > 0 && decode > 0)
        std::printf("  extract %.1f MB/s, bare decode %.1f MB/s: extraction takes %.2fx the bare decode time\n",
                    extract / 1048576.0, decode / 1048576.0, decode / extract);
    benchmark::Shutdown();
    return 0;
}

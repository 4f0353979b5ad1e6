// Installing and exporting a generated package of many assets, against the bare LZSS decode and encode and zip/unzip of the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetLifecycle.h"
#include "assetdb/Installation.h"
#include "assetdb/PackageExport.h"
#include "assetdb/RecordsFromFolders.h"
#include "app/ValidationSeam.h"
#include "engine/DurableFile.h"
#include "validation/ValidationRun.h"
#include "engine/File.h"
#include "package/CdpPackage.h"
#include "package/lzss/Lzss.h"
#include "bench/support/JpegPayload.h"
#include "tests/package/LzssTestData.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// VELMAR_BENCH_INSTALL_ASSETS and VELMAR_BENCH_INSTALL_MB scale the package (default 2000 assets, 40 MB;
// the full size is 2000 assets and 200 MB).
int AssetCount()
{
    const char* text = std::getenv("VELMAR_BENCH_INSTALL_ASSETS");
    // atoi gives 0 for text that is not a number, which is then raised to 1; "abc" means one
    // asset.
    return text ? std::max(1, std::atoi(text)) : 2000;
}

size_t PayloadBytes()
{
    const char* text = std::getenv("VELMAR_BENCH_INSTALL_MB");
    // Text that atof cannot parse gives 0.0, which the 0.5 MB floor raises. Units are MiB: the
    // default 40 gives 41943040 bytes.
    const double mb = text ? std::atof(text) : 40.0;
    return size_t(std::max(mb, 0.5) * 1024 * 1024);
}

// Asset folders on disk (text, binary and JPEG each), the package made of them, and an
// installation root with the database open on it.
struct Fixture {
    // folder is the per-process work area; root and package lie inside it.
    std::string folder, root, package;
    // kuids is in creation order. files holds the bytes that WriteAssetSlices adds, which the bare
    // encode and decode runs use. total sums what it returns and serves as every run's bytes
    // processed.
    std::vector<KUID> kuids;
    std::vector<Bytes> files;
    size_t total = 0;

    Fixture()
    {
        // Named after the process id and cleared first, so a folder left by an earlier process
        // with the same id does not leak in.
        folder = (fs::temp_directory_path() / ("bench-install-" + std::to_string(getpid()))).string();
        fs::remove_all(folder);
        root = folder + "/root";
        package = folder + "/all.cdp";
        const int assets = AssetCount();
        // Each of the three kinds gets a third of the payload, and each asset a slice of that. At
        // 40 MB and 2000 assets, third is 13981013 and each is 6990 bytes.
        const size_t third = PayloadBytes() / 3;
        const Bytes text = lzsstest::Text(third, 1), binary = lzsstest::Binary(third, 2), jpeg = JpegPayload(third, 7, 320, 240);
        const size_t each = third / size_t(assets);
        CdpPackage cdp(SoupRef::NewContainer());
        std::vector<SoupRef> entries;
        for (int i = 0; i < assets; ++i) {
            const std::string asset = folder + "/assets/asset " + std::to_string(i);
            total += WriteAssetSlices(asset, size_t(i), each, text, binary, jpeg, files);
            SoupRef config = SoupRef::NewContainer();
            // KUID(1000, i, 0) gives every asset a distinct id, which DeleteAll later uses.
            const KUID kuid(1000, i, 0);
            kuids.push_back(kuid);
            config.SetKUID("kuid", kuid);
            config.SetString("kind", "scenery");
            config.SetString("username", "asset " + std::to_string(i));
            config.SetFloat("velmar-build", 3.5f);
            SoupRef entry;
            // Any setup failure aborts, because no benchmark can run without the package.
            if (!MakePackageEntry(config, asset, kCdpCompressionLzss, 0, nullptr, entry))
                std::abort();
            entries.push_back(entry);
        }
        // AddAssets returns one message per entry; any non-empty one aborts.
        for (const std::string& error : cdp.AddAssets(entries))
            if (!error.empty())
                std::abort();
        if (!cdp.Write(package).empty())
            std::abort();
        fs::create_directories(root);
        // The database opened here stays open for every benchmark; the destructor closes it.
        if (!VLXOpenDatabase(root, false))
            std::abort();
    }
    // Runs at program exit for the function-local static and removes all on-disk state.
    ~Fixture()
    {
        VLXCloseDatabase();
        fs::remove_all(folder);
    }
    // Deletes every generated asset, so the next install starts from an empty database.
    void DeleteAll()
    {
        for (const KUID& kuid : kuids)
            VLXDeleteAsset(kuid, true, nullptr);
    }
};

// Built on the first call. main makes that call before registering anything, so setup is never
// inside a timed run.
Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// The whole installcdp work: mode 2 commits each new asset; mode 0 leaves it open for edit (no
// commit). With `validate`, every refreshed record is validated as the program does.
void Install(benchmark::State& state, uint32_t mode, bool validate)
{
    Fixture& f = TheFixture();
    // The validator is installed only for this run and reset after the loop, so later runs do not
    // validate.
    if (validate)
        VLXSetFolderValidator([](std::string_view folder, ResultsLog& log) { return KMXLib::ValidateAsset({}, folder, log); });
    for (auto _ : state) {
        ResultsLog log;
        // Success means the returned count equals the number of assets in the package.
        if (VLXInstallPackage(f.package, &log, mode, nullptr, nullptr) != int(f.kuids.size()))
            state.SkipWithError("install failed");
        state.PauseTiming();
        f.DeleteAll();
        state.ResumeTiming();
    }
    VLXSetFolderValidator(nullptr);
    // Bytes and items are per iteration times the iteration count.
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
    state.SetItemsProcessed(int64_t(state.iterations() * f.kuids.size()));
}

// Appends every regular file under folder, recursively; directories themselves are skipped.
void ListFiles(const std::string& folder, std::vector<std::string>& files)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
}

// Flushing the extracted files to the disk, one fsync each: the flush share of an install.
void FlushOnly(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::string out = f.folder + "/out";
    for (auto _ : state) {
        // Reading, extracting, listing and pruning are all paused. Only SyncFiles over the
        // extracted files is timed.
        state.PauseTiming();
        CdpPackage package;
        if (!package.Read(f.package).empty())
            state.SkipWithError("read failed");
        for (size_t i = 0; i < package.AssetCount(); ++i) {
            const SoupRef entry = package.GetAsset(i);
            ExtractPackageFiles(entry.GetContainer("files"), out + "/" + std::to_string(i), entry.GetString("compression"));
        }
        std::vector<std::string> files;
        ListFiles(out, files);
        state.ResumeTiming();
        if (Nox::SyncFiles(files) != 0)
            state.SkipWithError("flush failed");
        state.PauseTiming();
        Nox::File::Prune(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

// Reading the package and writing its files: the decode and file-write share of an install.
void ExtractOnly(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::string out = f.folder + "/out";
    // The package read and the extraction into one folder per asset index are timed together.
    // Pruning the output is not.
    for (auto _ : state) {
        CdpPackage package;
        if (!package.Read(f.package).empty())
            state.SkipWithError("read failed");
        for (size_t i = 0; i < package.AssetCount(); ++i) {
            const SoupRef entry = package.GetAsset(i);
            if (!ExtractPackageFiles(entry.GetContainer("files"), out + "/" + std::to_string(i), entry.GetString("compression")).empty())
                state.SkipWithError("extraction failed");
        }
        state.PauseTiming();
        Nox::File::Prune(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

// Every file is compressed at level 9 before the loop, so that cost is excluded. Each decode goes
// into a buffer sized to the original, and a missing result or a different length fails the run.
void BareDecode(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    std::vector<Bytes> streams;
    for (const Bytes& file : f.files)
        streams.push_back(LzssCompress(file, 9));
    Bytes out;
    for (auto _ : state) {
        for (size_t i = 0; i < streams.size(); ++i) {
            out.resize(f.files[i].size());
            const auto n = LzssDecompressBlock(out.data(), out.size(), streams[i].data(), streams[i].size());
            if (!n || *n != out.size())
                state.SkipWithError("decode failed");
        }
        // Keeps the decoded writes from being optimised away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

// Installs and commits every asset once, untimed, so the export has records to read. Each
// iteration then overwrites the same export file, and the assets are deleted afterwards.
void Export(benchmark::State& state)
{
    Fixture& f = TheFixture();
    {
        ResultsLog log;
        VLXInstallPackage(f.package, &log, kInstallCommitNew, nullptr, nullptr);
    }
    const std::string out = f.folder + "/export.cdp";
    for (auto _ : state) {
        ResultsLog log;
        if (!VLXCreatePackage(out, f.kuids, log).empty())
            state.SkipWithError("export failed");
    }
    f.DeleteAll();
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
    state.SetItemsProcessed(int64_t(state.iterations() * f.kuids.size()));
}

void BareEncode(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    Bytes out;
    for (auto _ : state) {
        size_t packed = 0;
        for (const Bytes& file : f.files) {
            // The output is resized to the bound for each file, so the block never runs out of
            // room. packed is summed and kept alive.
            out.resize(LzssCompressBound(file.size()));
            packed += LzssCompressBlock(out.data(), out.size(), file.data(), file.size(), 9);
        }
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

// Runs a shell command per iteration. On failure the command text itself becomes the error
// message.
void Shell(benchmark::State& state, const std::string& command)
{
    const Fixture& f = TheFixture();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError(command.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

// Keeps each run's wall-clock and process CPU seconds for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Skips aggregate rows, failed runs and runs with zero iterations, which would
            // otherwise divide by zero.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            std::string name = run.benchmark_name();
            // Cut at the first '/', so "install/iterations:1/real_time/process_time" is stored as
            // "install".
            name = name.substr(0, name.find('/'));
            const double n = double(run.iterations);
            // Mean seconds per iteration; with one iteration, the single run's time.
            seconds[name] = {run.real_accumulated_time / n, run.cpu_accumulated_time / n};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Wall-clock and process CPU seconds of one iteration; zeros for a run that did not happen.
    std::pair<double, double> Seconds(const std::string& name) const
    {
        const auto it = seconds.find(name);
        return it == seconds.end() ? std::pair<double, double>{0, 0} : it->second;
    }
    // Keyed by the base name from ReportRuns; each value holds wall-clock then CPU seconds.
    std::map<std::string, std::pair<double, double>> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Fixture& f = TheFixture();
    // The zip and unzip runs are registered only when both tools are found on PATH.
    const bool zip = std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
    // Single quotes keep each path a single shell word.
    const std::string assets = "'" + f.folder + "/assets'";
    const std::string archive = "'" + f.folder + "/all.zip'";
    // The validation library reads its spec files from the source tree's data folder.
    CreateValidationErrorHandler();
    const bool validation = InitialiseValidationLibrary(std::string(VELMAR_SOURCE_DIR) + "/data/KMXData");
    // No validator is installed until an Install run asks for one.
    VLXSetFolderValidator(nullptr);
    // One iteration each, with real time reported and process CPU measured; these are the two
    // values Seconds returns.
    auto once = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();
    };
    // Validation runs only if the library initialised; otherwise this run matches
    // install_no_validation.
    once(benchmark::RegisterBenchmark("install", Install, kInstallCommitNew, validation));
    once(benchmark::RegisterBenchmark("install_no_validation", Install, kInstallCommitNew, false));
    once(benchmark::RegisterBenchmark("install_no_commit", Install, 0u, false));
    once(benchmark::RegisterBenchmark("install_extract_only", ExtractOnly));
    once(benchmark::RegisterBenchmark("install_flush_only", FlushOnly));
    once(benchmark::RegisterBenchmark("lzss_bare_decode", BareDecode));
    once(benchmark::RegisterBenchmark("export", Export));
    once(benchmark::RegisterBenchmark("lzss_bare_encode", BareEncode));
    if (zip) {
        once(benchmark::RegisterBenchmark("zip_9", Shell, "rm -f " + archive + " && cd " + assets + " && zip -9 -r -q " +
                                                              archive + " ."));
        once(benchmark::RegisterBenchmark("unzip", Shell, "rm -rf '" + f.folder + "/unzipped' && unzip -q -o " + archive +
                                                              " -d '" + f.folder + "/unzipped'"));
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // getloadavg leaves the zeros in place if it fails. Only the one-minute figure is printed.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const double mb = double(f.total) / 1048576.0, count = double(f.kuids.size());
    std::printf("\n%zu assets, %.1f MB of files (text, binary, JPEG), load average %.2f, in this run "
                "(wall-clock seconds, process CPU seconds in brackets):\n",
                f.kuids.size(), mb, load[0]);
    // A line is printed only for a run with non-zero wall-clock, so a failed run or an
    // unregistered zip run prints nothing. MB/s is in MiB.
    auto line = [&](const char* label, const std::string& name) {
        const auto [wall, cpu] = reporter.Seconds(name);
        if (wall > 0)
            std::printf("  %-34s %8.2f s [%7.2f s] %8.1f MB/s %8.0f assets/s\n", label, wall, cpu, mb / wall, count / wall);
    };
    line("install (installcdp)", "install");
    line("  without validation", "install_no_validation");
    line("  without commit (open for edit)", "install_no_commit");
    line("  package read, decode, file writes", "install_extract_only");
    line("  flushes of those files", "install_flush_only");
    line("  bare decode in memory", "lzss_bare_decode");
    line("export (createcdp)", "export");
    line("  bare encode in memory", "lzss_bare_encode");
    line("zip -9 (CPU of the child not seen)", "zip_9");
    line("unzip (CPU of the child not seen)", "unzip");
    // zip and unzip run as child processes, whose CPU time this process does not see.
    auto ratio = [&](const char* label, const std::string& a, const std::string& b, bool cpu = true) {
        const auto [wallA, cpuA] = reporter.Seconds(a);
        const auto [wallB, cpuB] = reporter.Seconds(b);
        if (wallA > 0 && wallB > 0 && cpu)
            std::printf("  %-52s %6.2fx wall-clock, %6.2fx CPU\n", label, wallA / wallB, cpuA / cpuB);
        else if (wallA > 0 && wallB > 0)
            std::printf("  %-52s %6.2fx wall-clock\n", label, wallA / wallB);
    };
    std::printf("Ratios:\n");
    ratio("decode + file writes / bare decode (target 1.5x)", "install_extract_only", "lzss_bare_decode");
    ratio("export / bare encode (target 1.3x)", "export", "lzss_bare_encode");
    ratio("install / bare decode", "install", "lzss_bare_decode");
    ratio("install / unzip", "install", "unzip", false);
    ratio("export / zip -9", "export", "zip_9", false);
    // Each share is the difference of two runs; on a loaded machine the wall-clock differences
    // carry the other processes' noise, the CPU differences much less.
    const auto [all, allCpu] = reporter.Seconds("install");
    const auto [plain, plainCpu] = reporter.Seconds("install_no_validation");
    const auto [open, openCpu] = reporter.Seconds("install_no_commit");
    const auto [extract, extractCpu] = reporter.Seconds("install_extract_only");
    const auto [flush, flushCpu] = reporter.Seconds("install_flush_only");
    const auto [decode, decodeCpu] = reporter.Seconds("lzss_bare_decode");
    // Each share is a difference of two runs. With a = 10, p = 8, o = 6, e = 4 and d = 2, file
    // writes, working copy, commit and validation each come to 2. Flush time is shown as measured,
    // not as a difference.
    if (all > 0 && plain > 0 && open > 0 && extract > 0 && decode > 0) {
        auto shares = [&](const char* label, double a, double p, double o, double e, double f, double d) {
            std::printf("Install breakdown, %s seconds of %.2f:\n", label, a);
            std::printf("  decode %.2f, file writes %.2f, flushes of the written files %.2f,\n", d, e - d, f);
            std::printf("  working copy and records besides the extraction %.2f, commit (copy into the local copy "
                        "with its flushes) %.2f, validation %.2f\n",
                        o - e, p - o, validation ? a - p : 0.0);
        };
        shares("process CPU", allCpu, plainCpu, openCpu, extractCpu, flushCpu, decodeCpu);
        shares("wall-clock", all, plain, open, extract, flush, decode);
    }
    // Releases the library, then the handler, in reverse order of their creation.
    ReleaseValidationLibrary();
    DeleteValidationErrorHandler();
    benchmark::Shutdown();
    return 0;
}

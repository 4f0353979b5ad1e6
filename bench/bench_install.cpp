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

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetLifecycle.h"
#include "assetdb/Installation.h"
#include "assetdb/PackageExport.h"
#include "engine/File.h"
#include "package/CdpPackage.h"
#include "package/lzss/Lzss.h"
#include "tests/package/LzssTestData.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// VELMAR_BENCH_INSTALL_ASSETS and VELMAR_BENCH_INSTALL_MB scale the package (default 2000 assets, 40 MB).
int AssetCount()
{
    const char* text = std::getenv("VELMAR_BENCH_INSTALL_ASSETS");
    return text ? std::max(1, std::atoi(text)) : 2000;
}

size_t PayloadBytes()
{
    const char* text = std::getenv("VELMAR_BENCH_INSTALL_MB");
    const double mb = text ? std::atof(text) : 40.0;
    return size_t(std::max(mb, 0.5) * 1024 * 1024);
}

Bytes JpegData(size_t size)
{
    Bytes out;
    lzsstest::Rng rng(7);
    const int w = 320, h = 240;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (int image = 0; out.size() < size; ++image) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
                const double v = std::sin(x * 0.04 + image) * std::cos(y * 0.05 - image) * 100 + 128;
                p[0] = uint8_t(std::clamp(v + double(rng.Below(40)), 0.0, 255.0));
                p[1] = uint8_t((x + y + image * 17) & 0xFF);
                p[2] = uint8_t(std::clamp(255 - v + double(rng.Below(25)), 0.0, 255.0));
            }
        stbi_write_jpg_to_func(
            [](void* context, void* data, int n) {
                auto* bytes = static_cast<Bytes*>(context);
                bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
            },
            &out, w, h, 3, pixels.data(), 90);
    }
    out.resize(size);
    return out;
}

// Asset folders on disk (text, binary and JPEG each), the package made of them, and an
// installation root with the database open on it.
struct Fixture {
    std::string folder, root, package;
    std::vector<KUID> kuids;
    std::vector<Bytes> files;
    size_t total = 0;

    Fixture()
    {
        folder = (fs::temp_directory_path() / ("bench-install-" + std::to_string(getpid()))).string();
        fs::remove_all(folder);
        root = folder + "/root";
        package = folder + "/all.cdp";
        const int assets = AssetCount();
        const size_t third = PayloadBytes() / 3;
        const Bytes text = lzsstest::Text(third, 1), binary = lzsstest::Binary(third, 2), jpeg = JpegData(third);
        const size_t each = third / size_t(assets);
        CdpPackage cdp(SoupRef::NewContainer());
        for (int i = 0; i < assets; ++i) {
            const std::string asset = folder + "/assets/asset " + std::to_string(i);
            fs::create_directories(asset);
            const struct {
                const char* name;
                const Bytes* source;
            } parts[] = {{"readme.txt", &text}, {"body.im", &binary}, {"photo.jpg", &jpeg}};
            for (const auto& part : parts) {
                Bytes piece(part.source->begin() + long(size_t(i) * each), part.source->begin() + long(size_t(i + 1) * each));
                std::ofstream(asset + "/" + part.name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
                total += piece.size();
                files.push_back(std::move(piece));
            }
            SoupRef config = SoupRef::NewContainer();
            const KUID kuid(1000, i, 0);
            kuids.push_back(kuid);
            config.SetKUID("kuid", kuid);
            config.SetString("kind", "scenery");
            config.SetString("username", "asset " + std::to_string(i));
            config.SetFloat("velmar-build", 3.5f);
            SoupRef entry;
            if (!MakePackageEntry(config, asset, kCdpCompressionLzss, 0, nullptr, entry) || !cdp.AddAsset(entry).empty())
                std::abort();
        }
        if (!cdp.Write(package).empty())
            std::abort();
        fs::create_directories(root);
        if (!VLXOpenDatabase(root, false))
            std::abort();
    }
    ~Fixture()
    {
        VLXCloseDatabase();
        fs::remove_all(folder);
    }
    void DeleteAll()
    {
        for (const KUID& kuid : kuids)
            VLXDeleteAsset(kuid, true, nullptr);
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void Install(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        ResultsLog log;
        if (VLXInstallPackage(f.package, &log, kInstallCommitNew, nullptr, nullptr) != int(f.kuids.size()))
            state.SkipWithError("install failed");
        state.PauseTiming();
        f.DeleteAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
    state.SetItemsProcessed(int64_t(state.iterations() * f.kuids.size()));
}

// Reading the package and writing its files: the decode and file-write share of an install.
void ExtractOnly(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::string out = f.folder + "/out";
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
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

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
            out.resize(LzssCompressBound(file.size()));
            packed += LzssCompressBlock(out.data(), out.size(), file.data(), file.size(), 9);
        }
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

void Shell(benchmark::State& state, const std::string& command)
{
    const Fixture& f = TheFixture();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError(command.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * f.total));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            if (const auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Fixture& f = TheFixture();
    const bool zip = std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
    const std::string assets = "'" + f.folder + "/assets'";
    const std::string archive = "'" + f.folder + "/all.zip'";
    auto once = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime(); };
    once(benchmark::RegisterBenchmark("install", Install));
    once(benchmark::RegisterBenchmark("install_extract_only", ExtractOnly));
    once(benchmark::RegisterBenchmark("lzss_bare_decode", BareDecode));
    once(benchmark::RegisterBenchmark("export", Export));
    once(benchmark::RegisterBenchmark("lzss_bare_encode", BareEncode));
    if (zip) {
        once(benchmark::RegisterBenchmark("zip_9", Shell, "cd " + assets + " && zip -9 -r -q " + archive + " ."));
        once(benchmark::RegisterBenchmark("unzip", Shell, "rm -rf '" + f.folder + "/unzipped' && unzip -q -o " + archive +
                                                              " -d '" + f.folder + "/unzipped'"));
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* name) {
        // Runs are named "<name>/iterations:1/real_time"; rates are per second of wall-clock time.
        const auto it = reporter.rates.find(std::string(name) + "/iterations:1/real_time");
        return it == reporter.rates.end() ? 0.0 : it->second / 1048576.0;
    };
    const double install = rate("install"), extract = rate("install_extract_only"), decode = rate("lzss_bare_decode");
    const double exported = rate("export"), encode = rate("lzss_bare_encode");
    std::printf("\n%zu assets, %.1f MB of files (text, binary, JPEG), in this run:\n", f.kuids.size(), f.total / 1048576.0);
    if (install > 0)
        std::printf("  install       %7.1f MB/s, %7.0f assets/s\n", install, install * 1048576.0 / f.total * f.kuids.size());
    if (extract > 0 && decode > 0 && install > 0)
        std::printf("  decode + file writes take %.2fx the bare decode; the whole install %.2fx "
                    "(the rest is the working copy, the commit's copy with its flushes, and the records)\n",
                    decode / extract, decode / install);
    if (exported > 0 && encode > 0)
        std::printf("  export        %7.1f MB/s, %7.0f assets/s: %.2fx the bare encode\n", exported,
                    exported * 1048576.0 / f.total * f.kuids.size(), encode / exported);
    if (zip && rate("zip_9") > 0 && rate("unzip") > 0)
        std::printf("  for orientation: zip -9 %.1f MB/s (export/zip time %.2fx), unzip %.1f MB/s (install/unzip time %.2fx)\n",
                    rate("zip_9"), rate("zip_9") / exported, rate("unzip"), rate("unzip") / install);
    benchmark::Shutdown();
    return 0;
}

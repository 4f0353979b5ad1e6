// The file-system work of validating asset folders: the texture walk over listings of names and
// types against listings that look at every entry, and mesh files of another layout read from
// their start against read whole. Each pair runs in one process, so their CPU times compare.
#include "engine/File.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/MeshFiles.h"
#include "validation/TextureChecks.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 2000;

fs::path gRoot;
std::vector<std::string> gFolders;

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An uncompressed 24-bit TGA of 4 x 4 pixels.
std::string SmallTga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 24;
    return bytes + std::string(4 * 4 * 3, '\x40');
}

// Asset folders shaped like installed content: a configuration, a thumbnail, compiled textures
// with their descriptions and images, a LOD sub-folder, and meshes of a layout this program does
// not read. Each mesh is a sparse file of 2 KiB (as the rebuild benchmark writes) or 1 MiB, so
// the disk holds almost nothing.
void Generate()
{
    if (!gRoot.empty())
        return;
    gRoot = fs::temp_directory_path() / ("velmar_bench_validation_files_" + std::to_string(getpid()));
    fs::remove_all(gRoot);
    const std::string tga = SmallTga();
    for (int n = 0; n < kAssets; ++n) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "hash-%02X", n % 256);
        const fs::path folder = gRoot / "local" / hash / ("content " + std::to_string(n));
        fs::create_directories(folder / "lod");
        WriteFile(folder / "config.txt", "kind \"scenery\"\r\nvelmar-build 3.1\r\n");
        WriteFile(folder / "thumb.jpg", std::string(512, 't'));
        for (const char* name : {"wall", "roof", "door", "window"}) {
            WriteFile(folder / (std::string(name) + ".texture"), std::string(1024, 'c'));
            WriteFile(folder / (std::string(name) + ".texture.txt"), "Primary=" + std::string(name) + ".tga\r\n");
            WriteFile(folder / (std::string(name) + ".tga"), tga);
        }
        for (const auto& [name, size] : {std::pair{"body.im", 2 << 10}, std::pair{"large.im", 1 << 20}}) {
            WriteFile(folder / name, "xof 0303txt 0032\n");
            fs::resize_file(folder / name, size);
        }
        WriteFile(folder / "lod" / "body_lod1.im", "xof 0303txt 0032\n");
        WriteFile(folder / "lod" / "trim.texture", std::string(256, 'c'));
        WriteFile(folder / "lod" / "trim.texture.txt", "Primary=trim.tga\r\n");
        WriteFile(folder / "lod" / "trim.tga", tga);
        gFolders.push_back(folder.string());
    }
}

// The texture walk's own listing work: every folder of the tree, links never followed, each
// compiled texture counted. `namesAndTypes` picks the listing.
size_t Walk(const std::string& folder, bool namesAndTypes)
{
    size_t textures = 0;
    std::vector<std::string> subFolders;
    Nox::FileFind find;
    const std::string pattern = folder + "/*";
    for (bool more = namesAndTypes ? find.OpenNamesAndTypes(pattern) : find.Open(pattern); more; more = find.Next()) {
        const std::string& name = find.GetName();
        if (name == "." || name == ".." || find.IsLink())
            continue;
        if (find.IsFolder())
            subFolders.push_back(folder + "/" + name);
        else if (name.ends_with(".texture"))
            ++textures;
    }
    for (const std::string& sub : subFolders)
        textures += Walk(sub, namesAndTypes);
    return textures;
}

void RunWalk(benchmark::State& state, bool namesAndTypes)
{
    Generate();
    size_t textures = 0;
    for (auto _ : state) {
        textures = 0;
        for (const std::string& folder : gFolders)
            textures += Walk(folder, namesAndTypes);
        benchmark::DoNotOptimize(textures);
    }
    if (textures != size_t(kAssets) * 5)
        state.SkipWithError("the walk missed textures");
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssets);
}

// The baseline: a stat and an lstat for every entry.
void BM_TextureWalkStatEach(benchmark::State& state) { RunWalk(state, false); }
void BM_TextureWalkNamesAndTypes(benchmark::State& state) { RunWalk(state, true); }

// The whole texture check of each folder (descriptions read, images resolved and loaded).
void BM_CheckTextures(benchmark::State& state)
{
    Generate();
    KMXLib::CreateErrorHandler();
    if (!KMXLib::InitialiseValidation(VELMAR_SOURCE_DIR "/data/KMXData/", "")) {
        state.SkipWithError("the shipped KMXData did not load");
        KMXLib::DeleteErrorHandler();
        return;
    }
    KMXLib::DataManager::Instance().SetConfigurationBuild(3.1f);
    bool passed = true;
    for (auto _ : state) {
        for (const std::string& folder : gFolders)
            passed = KMXLib::CheckTextures(folder, folder) && passed;
        KMXLib::Handler().Reset();
    }
    KMXLib::ShutdownValidation();
    KMXLib::DeleteErrorHandler();
    if (!passed)
        state.SkipWithError("a generated texture failed its check");
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssets);
}

// Reads and parses one mesh of every folder; argument 0 the 2 KiB mesh, 1 the 1 MiB one.
void RunMeshReads(benchmark::State& state, bool fromStart)
{
    Generate();
    const char* name = state.range(0) == 0 ? "/body.im" : "/large.im";
    size_t foreign = 0;
    for (auto _ : state) {
        foreign = 0;
        std::vector<uint8_t> bytes;
        for (const std::string& folder : gFolders) {
            const std::string path = folder + name;
            const bool read = fromStart ? KMXLib::ReadMeshFileBytes(path, bytes)
                                        : !Nox::File::IsFolder(path) && Nox::ReadAll(path, bytes);
            KMXLib::MeshFileData data;
            std::string reason;
            foreign += read && KMXLib::ParseMeshFile(bytes, data, reason) == KMXLib::MeshParse::Foreign;
        }
        benchmark::DoNotOptimize(foreign);
    }
    if (foreign != size_t(kAssets))
        state.SkipWithError("a generated mesh did not read as another layout");
    state.SetItemsProcessed(int64_t(state.iterations()) * kAssets);
}

// The baseline: each file read whole, as the loader did before it looked at the start first.
void BM_MeshReadWhole(benchmark::State& state) { RunMeshReads(state, false); }
void BM_MeshReadFromStart(benchmark::State& state) { RunMeshReads(state, true); }

BENCHMARK(BM_TextureWalkStatEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureWalkNamesAndTypes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshReadWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshReadFromStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gRoot.empty())
        fs::remove_all(gRoot);
    return 0;
}

// Writing assets.tdx (durable replacement against a plain rename) and loading it, for 100 000 and
// 300 000 generated records, against a raw read plus unscramble and SQLite reading the same rows;
// start-up of `status`.
#include "assetdb/AssetIndexFile.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "soup/Stream.h"
#include "tests/assetdb/GeneratedIndex.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Returns one shared work folder under the system temporary directory. It is created on the first
// call only, through the static initialiser. Files left there by earlier runs stay, and
// EnsureIndexFile and EnsureSqlite rely on that to skip rebuilding.
const std::string& Folder()
{
    static const std::string folder = [] {
        std::string f = (fs::temp_directory_path() / "velmar-bench-index").string();
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// The prebuilt index image for n records; n = 100000 gives <folder>/assets-100000.tdx, next to the
// SQLite copy that SqlitePath names with a .sqlite suffix.
std::string IndexPath(size_t n)
{
    return Folder() + "/assets-" + std::to_string(n) + ".tdx";
}

// Generated index for n records, built once per distinct n and then kept for the whole process.
// std::map keeps references to its elements valid across later emplaces, so the reference returned
// for 100000 still holds after 300000 is added.
const VLXAssetIndex& Sample(size_t n)
{
    static std::map<size_t, VLXAssetIndex> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, generated::Index(n)).first;
    return it->second;
}

// An existing file is reused as it is, even one left by an earlier run, so deleting the folder is
// the way to force a rebuild.
void EnsureIndexFile(size_t n)
{
    if (fs::exists(IndexPath(n)))
        return;
    // The image is built whole in memory and written through a plain stream rather than the
    // durable path; this file only feeds the reading benchmarks.
    std::vector<uint8_t> image = VLXWriteIndex(Sample(n), 12345);
    std::ofstream(IndexPath(n), std::ios::binary).write((const char*)image.data(), std::streamsize(image.size()));
}

// The floor for BM_LoadIndex: it times only reading the whole file and unscrambling it in place,
// with no record parsing, so load_ms divided by this is the cost of building records above that
// floor.
double RawReadAndUnscrambleMs(const std::string& path)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> image;
    Nox::ReadAll(path, image);
    uint32_t seed;
    // The seed is the four bytes at offset 12, copied in host byte order; memcpy avoids an
    // unaligned read. Unscrambling then covers every byte after the first 16.
    std::memcpy(&seed, image.data() + 12, 4);
    TStreamObfuscated::UnscrambleBytes(image.data() + 16, image.size() - 16, seed, 16);
    // Keeps the unscrambled buffer from being treated as dead and dropped.
    benchmark::DoNotOptimize(image.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Writes the index as the database does (a temporary file in cache/, then a rename over
// assets.tdx), once with the durable replacement (data flushed before the rename, the folder
// after it) and once with a plain rename, alternating within each iteration so that both see the
// same load on a shared machine; every write starts with no dirty data of the other one left
// (sync before it, not timed). The counters give both times and their ratio.
void BM_WriteIndex(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const VLXAssetIndex& index = Sample(n);
    fs::create_directories(Folder() + "/cache");
    const std::string temporary = Folder() + "/cache/assets.tdx";
    const std::string target = Folder() + "/written.tdx";
    size_t bytes = 0;
    // Times are summed over all iterations and divided by rounds at the end. bytes keeps the last
    // image size, which is the same every round because the index and the seed do not change.
    double plainMs = 0, durableMs = 0;
    int rounds = 0;
    // sync runs before start is taken, so flushing earlier dirty data is not charged to this
    // write. The framework's own iteration time still includes both syncs; only the counters
    // separate the two variants.
    auto writeOnce = [&](bool durable) {
        ::sync();
        auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> image = VLXWriteIndex(index, 777);
        Nox::File file;
        // Open, a write of the full length and a flush must all succeed; a short write makes ok
        // false and skips the replace. Close runs in both cases before the rename.
        bool ok = file.Open(temporary, Nox::File::kCreate) == 0 &&
                  file.Write(image.data(), image.size()) == image.size() && file.Flush();
        file.Close();
        // ReplaceDurably reports success as 0 and Rename as true, hence the two different checks.
        ok = ok && (durable ? Nox::ReplaceDurably(temporary, target) == 0 : Nox::File::Rename(temporary, target));
        // Skipping does not return from here. The rest of this iteration, including the second
        // write, still runs, and the loop ends at its next check.
        if (!ok)
            state.SkipWithError("index not written");
        bytes = image.size();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        durableMs += writeOnce(true);
        plainMs += writeOnce(false);
        ++rounds;
    }
    // file_MB uses decimal megabytes. In the ratio the round count cancels; for example durable 40
    // ms against plain 10 ms a round gives 4.0.
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["durable_ms"] = durableMs / rounds;
    state.counters["plain_rename_ms"] = plainMs / rounds;
    state.counters["ratio_durable_to_plain"] = durableMs / plainMs;
}

// Times reading the file, parsing it into records and the sort the database applies when the
// stored array is not marked sorted. The raw baseline runs in the same iteration with timing
// paused, so both are measured under the same conditions.
void BM_LoadIndex(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    EnsureIndexFile(n);
    double rawMs = 0, loadMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> image;
        Nox::ReadAll(IndexPath(n), image);
        VLXAssetIndex index;
        VLXIndexReadContext context;
        VLXIndexReadResult result = VLXReadIndex(image, index, context);
        // Checks the record count against n as well as the flag, so a load that succeeds with
        // fewer records also fails the run.
        if (!result.ok || index.array.size() != n)
            state.SkipWithError("index did not load");
        // Calls SortArray only when the read result reports the array as not sorted.
        if (!result.arraySorted)  // as the database's load does
            index.SortArray();
        loadMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // index lives to the end of the loop body, which comes after ResumeTiming, so without this
        // reset its destruction would be timed.
        index = VLXAssetIndex();  // freeing is not part of the load
        rawMs += RawReadAndUnscrambleMs(IndexPath(n));
        ++rounds;
        state.ResumeTiming();
    }
    // Per-round means. ratio_to_raw is load over raw; for example 120 ms against 30 ms gives 4.0.
    state.counters["load_ms"] = loadMs / rounds;
    state.counters["raw_read_unscramble_ms"] = rawMs / rounds;
    state.counters["ratio_to_raw"] = loadMs / rawMs;
}

// The same floor on its own. Here the framework's iteration time is the result, and the returned
// milliseconds are discarded.
void BM_RawReadAndUnscramble(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    EnsureIndexFile(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(RawReadAndUnscrambleMs(IndexPath(n)));
}

// ---- SQLite reading the same rows into the same records

const char* kColumns =
    "kuid_user, kuid_content, kuid_version, category_class, name, region_list, era_list, keywords, editing_path,"
    " installed_path, location, local_path, map_user, map_content, map_version, flags, flags2, obsolete_generation,"
    " permissions, extra_flag, disk_size, build, local_rating, install_time, modify_time, cached_description,"
    " display_name, folder_stamp";

// SQLite copy of the same n records, kept beside the index image.
std::string SqlitePath(size_t n)
{
    return Folder() + "/assets-" + std::to_string(n) + ".sqlite";
}

// Builds the comparison database once, with one untyped column per field in kColumns order. All
// inserts run inside one transaction, so the build does not commit row by row. An existing file is
// reused.
void EnsureSqlite(size_t n)
{
    if (fs::exists(SqlitePath(n)))
        return;
    sqlite3* db = nullptr;
    sqlite3_open(SqlitePath(n).c_str(), &db);
    sqlite3_exec(db, (std::string("CREATE TABLE assets(") + kColumns + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       (std::string("INSERT INTO assets VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
                           .c_str(),
                       -1, &insert, nullptr);
    // c counts bind positions from 1. The binding order must match kColumns exactly, because the
    // read side takes columns by position in the same order. SQLITE_STATIC is fitting because the
    // strings belong to the cached Sample, which outlives each step.
    for (const VLXAssetRecordRef& r : Sample(n).array) {
        int c = 1;
        auto text = [&](const std::string& s) { sqlite3_bind_text(insert, c++, s.data(), int(s.size()), SQLITE_STATIC); };
        auto integer = [&](int64_t v) { sqlite3_bind_int64(insert, c++, v); };
        integer(r->kuid.userId), integer(r->kuid.contentId), integer(r->kuid.version);
        text(r->categoryClass), text(r->name), text(r->regionList), text(r->eraList), text(r->keywords);
        text(r->editingPath), text(r->installedPath), text(r->location), text(r->localPath);
        integer(r->mapKuid.userId), integer(r->mapKuid.contentId), integer(r->mapKuid.version);
        integer(r->flags), integer(r->flags2), integer(r->obsoleteGeneration), integer(r->permissions);
        integer(r->extraFlag), integer(r->diskSize);
        // build goes in as a double and is read back as a float.
        sqlite3_bind_double(insert, c++, r->build);
        integer(r->localRating), integer(int64_t(r->installTime)), integer(int64_t(r->modifyTime));
        text(r->cachedDescription), text(r->displayName), integer(r->folderStamp);
        // reset readies the same statement for the next row. Every position is bound again each
        // time, so no value carries over.
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Each iteration opens the file read-only and prepares the query, both timed. It then builds the
// same map and array an index load gives, including VLXRebuildSearchText for each record. Freeing
// is paused, as in BM_LoadIndex.
void BM_SqliteReadRows(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    EnsureSqlite(n);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(SqlitePath(n).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT ") + kColumns + " FROM assets").c_str(), -1, &select, nullptr);
        std::unordered_map<KUID, VLXAssetRecordRef> map;
        std::vector<VLXAssetRecordRef> array;
        map.reserve(n);
        array.reserve(n);
        while (sqlite3_step(select) == SQLITE_ROW) {
            auto r = std::make_shared<VLXAssetRecord>();
            // Columns are read 0-based while binds were 1-based; the lambdas advance c in the
            // insert's order.
            int c = 0;
            auto text = [&](std::string& s) {
                // sqlite3_column_text comes before sqlite3_column_bytes, so the byte count is that
                // of the text form.
                s.assign((const char*)sqlite3_column_text(select, c), size_t(sqlite3_column_bytes(select, c)));
                ++c;
            };
            auto integer = [&] { return sqlite3_column_int64(select, c++); };
            r->kuid = KUID(int32_t(integer()), int32_t(integer()), int32_t(integer()));
            text(r->categoryClass), text(r->name), text(r->regionList), text(r->eraList), text(r->keywords);
            text(r->editingPath), text(r->installedPath), text(r->location), text(r->localPath);
            r->mapKuid = KUID(int32_t(integer()), int32_t(integer()), int32_t(integer()));
            // The comma operator runs these left to right, so the columns are consumed in order.
            // The casts narrow the stored 64-bit values back to each field's type.
            r->flags = uint8_t(integer()), r->flags2 = uint8_t(integer());
            r->obsoleteGeneration = uint32_t(integer()), r->permissions = uint8_t(integer());
            r->extraFlag = uint8_t(integer()), r->diskSize = int32_t(integer());
            r->build = float(sqlite3_column_double(select, c++));
            r->localRating = uint8_t(integer());
            r->installTime = uint64_t(integer()), r->modifyTime = uint64_t(integer());
            text(r->cachedDescription), text(r->displayName);
            r->folderStamp = uint32_t(integer());
            VLXRebuildSearchText(*r);
            map.emplace(r->kuid, r);
            array.push_back(std::move(r));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        // Any row count other than n marks the run as failed.
        if (array.size() != n)
            state.SkipWithError("rows missing");
        state.PauseTiming();
        map.clear();
        array.clear();
        state.ResumeTiming();
    }
}

// ---- start-up of `VelmarUtil status` on an installation of 100 000 records

void BM_StatusStartup(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    EnsureIndexFile(n);
    // A minimal installation: the program copied into bin, an empty bin/KMXData folder, and the
    // index copied to assets.tdx before each run.
    const std::string install = Folder() + "/install-" + std::to_string(n);
    fs::create_directories(install + "/bin/KMXData");
    const std::string program = install + "/bin/VelmarUtil";
    fs::copy_file(std::string(VELMAR_BINARY_DIR) + "/app/VelmarUtil", program, fs::copy_options::overwrite_existing);
    // The asks about the middle record, index n / 2, which is 50000 of 100000. Output goes to
    // /dev/null.
    const KUID kuid = Sample(n).array[n / 2]->kuid;
    const std::string command = program + " status \"" + kuid.ToTagText() + "\" > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is paused and redone every iteration, so whatever a run does to assets.tdx does
        // not carry into the next run.
        fs::copy_file(IndexPath(n), install + "/assets.tdx", fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        // The timed span includes starting a shell and the program. Any non-zero status fails the
        // run.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("status failed");
    }
}

}  // namespace

// Five fixed iterations for each of the 100000 and 300000 record sizes, reported in milliseconds.
BENCHMARK(BM_WriteIndex)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadIndex)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawReadAndUnscramble)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteReadRows)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(5);
// Start-up is measured only at 100000 records.
BENCHMARK(BM_StatusStartup)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();

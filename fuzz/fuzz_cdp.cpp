// Fuzz target: package reading and validation, tables, dependencies, dsid and extraction to a
// private folder, which must never be left.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/File.h"
#include "engine/PString.h"
#include "package/CdpPackage.h"

namespace fs = std::filesystem;

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

// A folder of this process that holds the package and the extraction folder.
const std::string& WorkFolder()
{
    static const std::string folder = [] {
        std::string path = (fs::temp_directory_path() / ("fuzz-cdp-" + std::to_string(getpid()))).string();
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    // Removed when the process ends normally.
    static const struct Remove {
        ~Remove()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove;
    return folder;
}

// Everything under the extraction folder is a plain file or folder that lies inside it.
uint64_t CheckExtracted(const std::string& out)
{
    uint64_t total = 0;
    std::error_code error;
    if (!fs::exists(out, error)) return 0;
    const fs::path base = fs::canonical(out);
    for (auto it = fs::recursive_directory_iterator(out, error); it != fs::recursive_directory_iterator(); it.increment(error)) {
        Check(!error);
        Check(!it->is_symlink());
        const fs::path real = fs::canonical(it->path());
        Check(real.string().rfind(base.string() + "/", 0) == 0);
        if (it->is_regular_file()) total += it->file_size();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    struct Collect {
        ~Collect() { Nox::PString::CollectGarbage(); }
    } collect;
    const std::string& work = WorkFolder();
    const std::string path = work + "/p.cdp";
    const std::string out = work + "/out";
    Check(Nox::WriteAll(path, data, size));

    CdpPackage package;
    const std::string error = package.Read(path);
    Check(error.empty() != package.IsEmpty());
    if (!error.empty()) return 0;

    uint64_t declared = 0;
    for (size_t i = 0; i < package.AssetCount(); ++i) {
        SoupRef entry = package.GetAsset(i);
        if (!entry) continue;
        const KUID kuid = entry.GetKUID("kuid");
        for (const KUID& k : CollectDependencies(entry, kuid)) Check(!k.IsNull() && !(k == kuid));
        (void)CollectObsoletes(entry, kuid);
        bool changed = false;
        SoupRef config = PrepareInstalledConfig(entry, &changed);
        Check(config->GetChild("files")->IsNullChunk());
        (void)MatchesDsid(entry);
        const SoupRef files = entry.GetContainer("files");
        const std::string compression = entry.GetString("compression");
        const std::string folder = out + "/" + std::to_string(i);
        (void)ExtractPackageFiles(files, folder, compression);
        declared += DeclaredExtractSize(files, compression);
    }
    // Nothing outside the extraction folder, and no file larger than the package declares.
    Check(CheckExtracted(out) <= declared);
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(work, ignored))
        Check(item.path().filename() == "p.cdp" || item.path().filename() == "out");
    package.RebuildTables();
    // Adding to a package read from a file copies it first; the tables then list the new entry.
    SoupRef added = SoupRef::NewContainer();
    added.SetKUID("kuid", KUID(1, -5, 0));
    if (package.FindAsset(KUID(1, -5, 0)) < 0) {
        Check(package.AddAsset(added).empty());
        Check(package.FindAsset(KUID(1, -5, 0)) >= 0);
    }
    fs::remove_all(out, ignored);
    return 0;
}

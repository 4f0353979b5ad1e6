// The folder transfer: copy into a marked folder beside the destination, flush, then take its place in one step.
#include "assetdb/AssetTransfer.h"

#include "assetdb/RecordFill.h"
#include "core/FileUtils.h"
#include "core/VelmarLog.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "engine/TextFormat.h"
#include "package/AssetArchive.h"
#include "package/CdpFileRules.h"
#include "soup/ChunkedSoup.h"
#include "soup/TextSoup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// Folders of the transfer itself carry '~', which no asset folder name has: working copies are
// named by SanitizeFileName (letters, digits, '_' and space) or "edit ...", local copies
// "content ...".
constexpr std::string_view kFillingPrefix = "temp~";
// Trees about to be deleted are renamed to this prefix first. VLXIsTransferFolderName recognises
// both prefixes, and VLXRemoveTransferLeftovers sweeps them.
constexpr std::string_view kRemovingPrefix = "gone~";

// Guards only the copying of gCompiler. VLXGetTextureCompiler returns a copy, so the compiler's
// functions run outside the lock.
std::mutex gCompilerLock;
VLXTextureCompiler gCompiler;

// Examples: "a/b/c" gives "a/b", "/x" gives "/", and "name" (no slash) gives ".".
std::string ParentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Example: "a/b/content 3" gives "content 3"; a path without a slash is returned whole.
std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Callers set errno to 0 before the call, so a stale value is not reported. The fallback covers a
// failure that left errno unset.
int ErrnoOr(int fallback) { return errno ? errno : fallback; }

// The walk over a source folder shared by the transfer and the commit's file check.
struct Walk {
    // Only used to tag reports.
    KUID kuid;
    ResultsLog* log = nullptr;
    bool copy = false;         // false: only check what a transfer would refuse
    std::string sourceRoot;    // on disk, or the path inside `archive`
    const AssetArchive* archive = nullptr;  // the source lies in this archive
    std::string targetRoot;    // on disk (copy only): the folder being filled
    std::string shownTarget;   // the destination the filled folder becomes, named in reports
    // Relative source paths, in walk order, of the files left out of the copy.
    std::vector<std::string> notCarried;
    // Turns false at the first Fail. Copying stops from then on, but the walk goes on so every
    // problem is reported.
    bool ok = true;

    void Fail(const char* key, ResultVariableList variables)
    {
        ok = false;
        VLXReportAsset(log, ResultSeverity::Error, kuid, key, std::move(variables));
    }

    void Folder(const std::string& relative);
    void CopyFile(const std::string& from, const std::string& targetRelative);
};

void Walk::Folder(const std::string& relative)
{
    // In an archive, sourceRoot is a path inside it; otherwise it is a folder on disk.
    const std::string folder = Nox::JoinPath(sourceRoot, relative);
    std::vector<Nox::FindEntry> entries;
    // Archive entries are mapped into FindEntry with only the folder bit, so an archive source
    // never has links. ENOENT stands in as the cause because the archive gives no error code.
    if (archive) {
        std::vector<AssetArchive::Entry> stored;
        if (!archive->List(folder, stored)) {
            Fail("$vlx_transfer_list_error",
                 {{"folder_path", archive->Path() + ":" + folder}, {"cause", Nox::FileErrorText(ENOENT)}});
            return;
        }
        for (const AssetArchive::Entry& item : stored)
            entries.push_back({item.name, item.size, item.folder ? Nox::FindEntry::kFolder : 0u, 0});
    } else if (int error = Nox::ListFolder(folder, entries)) {
        Fail("$vlx_transfer_list_error", {{"folder_path", folder}, {"cause", Nox::FileErrorText(error)}});
        return;
    }
    // Byte order of the lowered names, so two names that lowering makes equal sit side by side.
    std::vector<std::pair<std::string, const Nox::FindEntry*>> sorted;
    sorted.reserve(entries.size());
    for (const Nox::FindEntry& entry : entries)
        sorted.emplace_back(Nox::AsciiLowered(entry.name), &entry);
    // Ties on the lowered name are broken by the original name, so the order does not depend on
    // the listing.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->name < b.second->name;
    });

    for (size_t i = 0; i < sorted.size(); ++i) {
        const std::string& lowered = sorted[i].first;
        const Nox::FindEntry& entry = *sorted[i].second;
        const std::string sourceRelative = Nox::JoinPath(relative, entry.name);
        const std::string sourcePath = Nox::JoinPath(sourceRoot, sourceRelative);
        // "Tree.png" and "tree.png" both lower to "tree.png", so they sit side by side. Each name
        // is reported with its successor and skipped. The last of the group is then walked
        // normally, though ok is already false, so nothing more is copied.
        if (i + 1 < sorted.size() && sorted[i + 1].first == lowered) {
            Fail("$vlx_transfer_name_clash",
                 {{"file_name", sourcePath}, {"other_name", Nox::JoinPath(sourceRoot, Nox::JoinPath(relative, sorted[i + 1].second->name))}});
            continue;
        }
        // Only the top-level configuration files are skipped; a config.txt in a sub-folder is
        // checked like any other file.
        if (relative.empty() && !entry.IsFolder() && (lowered == "config.txt" || lowered == "config.chump"))
            continue;  // the configuration travels as the configuration, never as a file
        // Links are never followed or copied. They are listed as not carried, with a warning only
        // when copying.
        if (entry.IsLink()) {
            if (copy)
                VLXReportAsset(log, ResultSeverity::Warning, kuid, "$vlx_transfer_link_skipped", {{"file_name", sourcePath}});
            notCarried.push_back(sourceRelative);
            continue;
        }
        // An invalid name fails the walk; it is not just left out.
        if (!IsValidPackageName(lowered)) {
            Fail("$vlx_package_file_bad_name", {{"file_name", sourcePath}});
            continue;
        }
        // Every level of the target path is lowered, so the copy's names are all lower case
        // whatever the source's case.
        const std::string targetRelative = Nox::JoinPath(Nox::AsciiLowered(relative), lowered);
        // While ok, the folder is made in the target before its contents. A failed Md skips the
        // recursion into that folder. After an earlier failure the recursion still runs, for the
        // reports.
        if (entry.IsFolder()) {
            if (copy && ok) {
                const std::string target = Nox::JoinPath(targetRoot, targetRelative);
                if (!Nox::File::Md(target)) {
                    Fail("$vlx_transfer_write_error",
                         {{"file_path", Nox::JoinPath(shownTarget, targetRelative)}, {"cause", Nox::FileErrorText(ErrnoOr(EIO))}});
                    continue;
                }
            }
            Folder(sourceRelative);
            continue;
        }
        // Ignored files are left behind silently, but still listed.
        if (IsIgnoredFile(lowered)) {
            notCarried.push_back(sourceRelative);
            continue;
        }
        // Unknown extensions are listed, and warned about only when copying.
        if (!IsKnownContentFile(lowered)) {
            if (copy)
                VLXReportAsset(log, ResultSeverity::Warning, kuid, "$vlx_package_file_bad_ext", {{"file_name", sourcePath}});
            notCarried.push_back(sourceRelative);
            continue;
        }
        // The check-only walk and a walk that has already failed copy nothing.
        if (copy && ok)
            CopyFile(sourcePath, targetRelative);
    }
}

// Copies one file into the folder being filled. Its data is flushed to the disk with all the
// others before the folder is moved into place (see VLXTransferAssetFolder).
void Walk::CopyFile(const std::string& from, const std::string& targetRelative)
{
    const std::string to = Nox::JoinPath(targetRoot, targetRelative);
    const std::string shown = Nox::JoinPath(shownTarget, targetRelative);
    // An archive file is read whole into memory and written out in one call.
    if (archive) {
        std::vector<uint8_t> bytes;
        if (!archive->ReadFile(from, bytes)) {
            Fail("$vlx_transfer_read_error",
                 {{"file_path", archive->Path() + ":" + from}, {"cause", Nox::FileErrorText(ENOENT)}});
            return;
        }
        errno = 0;
        Nox::File out;
        int error = out.Open(to, Nox::File::kCreate);
        // An empty file needs no write, only the flush. A short write or a failed flush reports
        // errno, else EIO.
        if (!error && ((!bytes.empty() && out.Write(bytes.data(), bytes.size()) != bytes.size()) || !out.Flush()))
            error = ErrnoOr(EIO);
        if (error)
            Fail("$vlx_transfer_write_error", {{"file_path", shown}, {"cause", Nox::FileErrorText(error)}});
        return;
    }
    Nox::File in;
    if (int error = in.Open(from, Nox::File::kRead)) {
        Fail("$vlx_transfer_read_error", {{"file_path", from}, {"cause", Nox::FileErrorText(error)}});
        return;
    }
    // The size is taken once. The loop copies exactly that many bytes, so bytes appended later are
    // not copied.
    const int64_t size = in.Size();
    Nox::File out;
    if (int error = out.Open(to, Nox::File::kCreate)) {
        Fail("$vlx_transfer_write_error", {{"file_path", shown}, {"cause", Nox::FileErrorText(error)}});
        return;
    }
    // The buffer is the file size clamped to 1 byte through 1 MiB. A 3 MiB file takes three 1 MiB
    // reads; a 0-byte file gets a 1-byte buffer and no reads.
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(std::max<int64_t>(size, 1), 1 << 20)));
    int64_t done = 0;
    while (done < size) {
        errno = 0;
        const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), size - done));
        const size_t got = in.Read(buffer.data(), want);
        if (got == 0) {
            // A file that shrank while being read, or a read error: either way not a whole copy.
            Fail("$vlx_transfer_read_error", {{"file_path", from}, {"cause", Nox::FileErrorText(ErrnoOr(EIO))}});
            return;
        }
        errno = 0;
        if (out.Write(buffer.data(), got) != got) {
            Fail("$vlx_transfer_write_error", {{"file_path", shown}, {"cause", Nox::FileErrorText(ErrnoOr(EIO))}});
            return;
        }
        done += int64_t(got);
    }
    errno = 0;
    if (!out.Flush())
        Fail("$vlx_transfer_write_error", {{"file_path", shown}, {"cause", Nox::FileErrorText(ErrnoOr(EIO))}});
}

// Deletes below `folder` every file `X<compiled>` whose `X<compiled><sourceSuffix>` exists (compiled
// textures beside their descriptions, scrambled scripts beside their sources). Names are lowered.
bool DeleteDerivedFiles(const std::string& folder, std::string_view compiled, std::string_view sourceSuffix)
{
    // A folder that cannot be listed gives false, with nothing deleted.
    std::vector<Nox::FindEntry> entries;
    if (Nox::ListFolder(folder, entries) != 0)
        return false;
    bool ok = true;
    for (const Nox::FindEntry& entry : entries) {
        const std::string path = Nox::JoinPath(folder, entry.name);
        // Real folders are descended; linked folders are not. ok accumulates, so one failure does
        // not stop the rest.
        if (entry.IsRealFolder()) {
            ok = DeleteDerivedFiles(path, compiled, sourceSuffix) && ok;
            continue;
        }
        // The name must be longer than the suffix and end with it case-insensitively. Example:
        // "Wall.Texture" with ".texture" leaves the stem "Wall", so "Wall.texture.txt" is looked
        // for, keeping the stem's original case.
        if (entry.IsFolder() || entry.name.size() <= compiled.size() ||
            Nox::AsciiLowered(entry.name).compare(entry.name.size() - compiled.size(), compiled.size(), compiled) != 0)
            continue;
        std::string source = path;
        source.resize(path.size() - compiled.size());
        source += sourceSuffix;
        // Exists returns 0 when the source is there; only then is the compiled file unlinked.
        if (Nox::File::Exists(source) == 0)
            ok = Nox::File::Unlink(path) && ok;
    }
    return ok;
}

}  // namespace

bool VLXReadAssetConfig(std::string_view folderPath, const KUID& kuid, ResultsLog* log, SoupRef& config)
{
    const std::string folder = Nox::DiskPath(folderPath);
    // The name is matched ignoring case. config.txt wins over config.chump, and a folder that
    // happens to carry either name is passed over.
    std::string path = Nox::FindPathIgnoringCase(folder, "config.txt");
    if (path.empty() || Nox::File::IsFolder(path))
        path = Nox::FindPathIgnoringCase(folder, "config.chump");
    if (path.empty() || Nox::File::IsFolder(path)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_no_config", {{"folder_path", folder}});
        return false;
    }
    Nox::File file;
    if (int error = file.Open(path, Nox::File::kRead)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_read_error",
                       {{"file_path", path}, {"cause", Nox::FileErrorText(error)}});
        return false;
    }
    // A negative size reads as an empty file, which then fails as damaged below.
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(file.Size(), 0)));
    errno = 0;
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_read_error",
                       {{"file_path", path}, {"cause", Nox::FileErrorText(ErrnoOr(EIO))}});
        return false;
    }
    SoupRef loaded;
    // A soup that loads but has no tags counts as damaged too.
    if (!loaded.LoadFromBytes(bytes, path) || !loaded || loaded.GetTagCount() == 0) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_config_damaged", {{"file_path", path}});
        return false;
    }
    // `config` is assigned only on success; on failure it keeps whatever it held.
    config = loaded;
    return true;
}

namespace {

// The configuration of an asset folder inside an archive: config.txt, else config.chump.
bool ReadArchiveConfig(const AssetArchive& archive, const std::string& folder, const KUID& kuid, ResultsLog* log,
                       SoupRef& config)
{
    // Names are joined exactly, not matched ignoring case. A damaged config.txt fails at once
    // without trying config.chump.
    for (const char* name : {"config.txt", "config.chump"}) {
        const std::string path = Nox::JoinPath(folder, name);
        std::vector<uint8_t> bytes;
        if (!archive.ReadFile(path, bytes))
            continue;
        SoupRef loaded;
        if (!loaded.LoadFromBytes(bytes, name) || !loaded || loaded.GetTagCount() == 0) {
            VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_config_damaged",
                           {{"file_path", archive.Path() + ":" + path}});
            return false;
        }
        config = loaded;
        return true;
    }
    VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_no_config",
                   {{"folder_path", archive.Path() + ":" + folder}});
    return false;
}

// Every file and every folder below `folder` (links are neither entered nor listed).
void ListTree(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders)
{
    // A folder that cannot be listed is silently left out, along with everything below it.
    std::vector<Nox::FindEntry> entries;
    if (Nox::ListFolder(folder, entries) != 0)
        return;
    for (const Nox::FindEntry& entry : entries) {
        if (entry.IsLink())
            continue;
        const std::string path = Nox::JoinPath(folder, entry.name);
        // Folders are listed before their contents, so reversing the list puts children before
        // parents.
        if (entry.IsFolder()) {
            folders.push_back(path);
            ListTree(path, files, folders);
        } else {
            files.push_back(path);
        }
    }
}

// The files below `folder` that a transfer would not carry (relative paths): unknown extensions,
// ignored files and symbolic links; the top-level configuration files are not listed.
void CollectNotCarried(const std::string& folder, const std::string& relative, std::vector<std::string>& out)
{
    // Uses the same leave-out rules as the walk, but without the name and clash checks, so it can
    // be run on a tree the walk never saw. A linked folder is listed, not entered.
    std::vector<Nox::FindEntry> entries;
    if (Nox::ListFolder(Nox::JoinPath(folder, relative), entries) != 0)
        return;
    for (const Nox::FindEntry& entry : entries) {
        const std::string path = Nox::JoinPath(relative, entry.name);
        const std::string lowered = Nox::AsciiLowered(entry.name);
        if (entry.IsRealFolder())
            CollectNotCarried(folder, path, out);
        else if (relative.empty() && (lowered == "config.txt" || lowered == "config.chump"))
            continue;
        else if (entry.IsLink() || IsIgnoredFile(lowered) || !IsKnownContentFile(lowered))
            out.push_back(path);
    }
}

// Puts the filled folder `filled` in place of `target`. 0 or the errno of the failed step; on
// failure `target` is as it was.
int MoveIntoPlace(const std::string& filled, const std::string& target)
{
    // A destination that does not exist yet is simply renamed onto.
    if (Nox::File::Exists(target) != 0)
        return Nox::RenamePath(filled, target);
    // The swap is one step. On success `filled` holds the old tree, which the caller deals with.
    int error = Nox::ExchangePaths(filled, target);
    if (error == EINVAL || error == ENOSYS) {
        // A file system that cannot swap: the old tree steps aside under a marked name first, so
        // an interruption between the two renames leaves it recognisable and whole.
        const auto aside = CreateTemporaryFilePath({}, ParentOf(target), kRemovingPrefix);
        // EEXIST is reported when no free marked name can be formed.
        if (!aside)
            return EEXIST;
        if ((error = Nox::RenamePath(target, *aside)) != 0)
            return error;
        if ((error = Nox::RenamePath(filled, target)) != 0) {
            // If the second rename fails, the old tree is renamed back; the result of that rename
            // is not checked.
            Nox::RenamePath(*aside, target);
            return error;
        }
        // A failed prune leaves a gone~ folder, which is swept at the next start.
        Nox::File::Prune(*aside);
        return 0;
    }
    return error;
}

}  // namespace

std::string VLXAssetFolderOnDisk(std::string_view root, const VLXAssetFolder& folder)
{
    // A copy without a location is already a folder on disk; otherwise the path lies inside the
    // location's folder.
    if (folder.location.empty())
        return Nox::DiskPath(folder.path);
    return Nox::DiskPath(Nox::JoinPath(VLXLocationFolder(root, folder.location), folder.path));
}

void VLXReportAsset(ResultsLog* log, ResultSeverity severity, const KUID& kuid, const char* key,
                    ResultVariableList variables)
{
    // Without a log nothing is reported. Each report carries the KUID as asset_kuid, and the key
    // is localized.
    if (!log)
        return;
    variables.Add("asset_kuid", kuid.ToTagText());
    log->AddResult(severity, kuid, LocalizeText(key), &variables);
}

// With copy left false, nothing is written, and links and unknown extensions are not warned about.
// Only name clashes, bad names and listing failures fail the check.
bool VLXCheckAssetFolderFiles(std::string_view folder, const KUID& kuid, ResultsLog* log)
{
    Walk walk;
    walk.kuid = kuid;
    walk.log = log;
    walk.sourceRoot = Nox::DiskPath(folder);
    walk.Folder({});
    return walk.ok;
}

SoupRef VLXReadCopyConfig(std::string_view root, const VLXAssetFolder& copy)
{
    SoupRef config;
    // The archive is preferred whenever <root>/<location>.ja exists. Reads here use a null KUID
    // and no log, so failures give an empty soup silently.
    if (!copy.location.empty() && Nox::File::Exists(Nox::JoinPath(root, copy.location) + ".ja") == 0) {
        AssetArchive archive;
        if (!archive.Open(Nox::JoinPath(root, copy.location) + ".ja") ||
            !ReadArchiveConfig(archive, Nox::DiskPath(copy.path), KUID::Null, nullptr, config))
            return {};
        return config;
    }
    if (!VLXReadAssetConfig(VLXAssetFolderOnDisk(root, copy), KUID::Null, nullptr, config))
        return {};
    return config;
}

bool VLXTransferAssetFolder(std::string_view root, const VLXAssetFolder& source, const VLXAssetFolder& destination,
                            ResultsLog* log, uint32_t flags, const VLXTransferOptions& options)
{
    const std::string to = VLXAssetFolderOnDisk(root, destination);
    const KUID& kuid = options.kuid;

    // A location held in an archive (<root>/<location>.ja) is read from the archive.
    AssetArchive archive;
    // The source comes from the archive whenever one exists for its location, even if a folder of
    // the same name exists on disk.
    const bool fromArchive = !source.location.empty() && Nox::File::Exists(Nox::JoinPath(root, source.location) + ".ja") == 0;
    const std::string from = fromArchive ? Nox::DiskPath(source.path) : VLXAssetFolderOnDisk(root, source);
    if (fromArchive ? !archive.Open(Nox::JoinPath(root, source.location) + ".ja") || !archive.IsFolder(from)
                    : !Nox::File::IsFolder(from)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_list_error",
                       {{"folder_path", fromArchive ? Nox::JoinPath(root, source.location) + ".ja:" + from : from},
                        {"cause", Nox::FileErrorText(ENOENT)}});
        return false;
    }
    SoupRef config;
    // A given configuration is taken with CopyFrom, and that copy is the one changed below.
    if (options.config && *options.config) {
        config.CopyFrom(*options.config);
    } else if (fromArchive ? !ReadArchiveConfig(archive, from, kuid, log, config)
                           : !VLXReadAssetConfig(from, kuid, log, config)) {
        return false;
    }

    // The filling folder is made in the destination's parent, so the final move is a rename within
    // one folder.
    const std::string parent = ParentOf(to);
    const auto filled = CreateTemporaryFilePath({}, parent, kFillingPrefix);
    if (!filled || !Nox::File::Md(*filled)) {
        const int error = ErrnoOr(EACCES);
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_write_error",
                       {{"file_path", filled ? *filled : parent}, {"cause", Nox::FileErrorText(error)}});
        return false;
    }
    // Failure removes only the filling folder; the destination has not been touched yet.
    auto fail = [&] {
        Nox::File::Prune(*filled);
        return false;
    };

    Walk walk;
    walk.kuid = kuid;
    walk.log = log;
    walk.copy = true;
    walk.sourceRoot = from;
    walk.archive = fromArchive ? &archive : nullptr;
    walk.targetRoot = *filled;
    walk.shownTarget = to;
    walk.Folder({});
    // Any walk problem aborts before a configuration is written.
    if (!walk.ok)
        return fail();

    static const Nox::PString kBuild("velmar-build"), kAssetFilename("asset-filename");
    // An older configuration (velmar-build below 2.5, or missing, which reads as 0.0) without
    // asset-filename gets the destination's folder name. For example, ".../hash-70/content 3"
    // gives "content 3".
    if (config.GetFloat(kBuild, 0.0f) < 2.5f && !config.HasTag(kAssetFilename))
        config.SetString(kAssetFilename, NameOf(to));
    // A prepared transfer writes a chunked config.chump; any other transfer writes a text
    // config.txt.
    const bool chunked = (flags & kTransferPrepare) != 0;
    const std::string configPath = Nox::JoinPath(*filled, chunked ? "config.chump" : "config.txt");
    int error = 0;
    if (chunked) {
        const std::vector<uint8_t> bytes = WriteChunkedSoup(*config.Root());
        error = Nox::WriteFileDurably(configPath, bytes.data(), bytes.size());
    } else {
        error = Nox::WriteFileDurably(configPath, WriteTextSoup(config));
    }
    if (error) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_write_error",
                       {{"file_path", Nox::JoinPath(to, NameOf(configPath))}, {"cause", Nox::FileErrorText(error)}});
        return fail();
    }

    // Unprepared or uncompressed copies only lose compiled textures that have a description beside
    // them. Prepared copies let the registered compiler delete and compress; a compress result of
    // 1 aborts. Scripts with a .gs source beside them lose their .gse only in prepared copies.
    if (!chunked || (flags & kTransferNoCompression)) {
        DeleteDerivedFiles(*filled, ".texture", ".texture.txt");
    } else {
        const VLXTextureCompiler compiler = VLXGetTextureCompiler();
        if (compiler.deleteCompiled)
            compiler.deleteCompiled(*filled);
        else
            DeleteDerivedFiles(*filled, ".texture", ".texture.txt");
        if (compiler.compress) {
            // Compression always gets a log, using a throwaway one when the caller gave none.
            ResultsLog scratch;
            if (compiler.compress(*filled, log ? *log : scratch) == 1)
                return fail();
        }
        DeleteDerivedFiles(*filled, ".gse", ".gs");
    }

    // Everything of the new tree reaches the disk before the tree takes the destination's name:
    // the files' data, then the folders' entries.
    std::vector<std::string> files, folders{*filled};
    ListTree(*filled, files, folders);
    std::string failedFile;
    if ((error = Nox::SyncFiles(files, &failedFile)) != 0) {
        // The failed file is reported under the destination's name. For example,
        // "<parent>/temp~1/a.png" becomes "<to>/a.png".
        failedFile.replace(0, filled->size(), to);
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_write_error",
                       {{"file_path", failedFile}, {"cause", Nox::FileErrorText(error)}});
        return fail();
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        Nox::SyncFolder(*it);

    // A failed move leaves the destination as it was, and the filling folder is pruned.
    if ((error = MoveIntoPlace(*filled, to)) != 0) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_transfer_move_error",
                       {{"folder_path", to}, {"cause", Nox::FileErrorText(error)}});
        return fail();
    }
    // Syncing the parent makes the rename itself durable.
    Nox::SyncFolder(parent);
    // After an exchange the marked name holds the old tree; after a plain rename it is gone.
    if (Nox::File::Exists(*filled) == 0) {
        std::vector<std::string> stranded;
        // Files of the old tree that the new copy does not carry would be lost with the prune, so
        // they go to trash under the destination's name first.
        CollectNotCarried(*filled, {}, stranded);
        if (!stranded.empty() && !VLXMoveFilesToTrash(root, *filled, stranded, NameOf(to), kuid, log, to)) {
            // The new copy is in place; what could not go to trash stays in the marked folder,
            // which is kept until the next start.
            return true;
        }
        // A prune failure is only reported; the transfer has already succeeded.
        if (!Nox::File::Prune(*filled))
            ReportError("VLXTransferAssetFolder> unable to delete \"%s\"; it is removed at the next start", filled->c_str());
    }
    // The caller's list is filled only on this full-success path.
    if (options.notCarried)
        *options.notCarried = std::move(walk.notCarried);
    return true;
}

bool VLXMoveFilesToTrash(std::string_view root, std::string_view folder, const std::vector<std::string>& files,
                         std::string_view trashName, const KUID& kuid, ResultsLog* log, std::string_view shownFolder)
{
    // No files means no trash folder is named.
    if (files.empty())
        return true;
    const std::string source = Nox::DiskPath(folder);
    const std::string shown = shownFolder.empty() ? source : Nox::DiskPath(shownFolder);
    // One new trash folder per call, named from trashName. Each file keeps its relative path
    // inside it.
    const auto trash = CreateTemporaryFilePath({}, Nox::JoinPath(root, "trash"), "unknown", {}, trashName);
    bool ok = true;
    for (const std::string& relative : files) {
        const std::string from = Nox::JoinPath(source, relative);
        // EEXIST is reported for every file when no trash name could be formed.
        int error = EEXIST;
        if (trash) {
            const std::string to = Nox::JoinPath(*trash, relative);
            // The file's parent folders are made inside the trash before the rename.
            Nox::File::Md(ParentOf(to));
            error = Nox::RenamePath(from, to);
            if (!error) {
                VLXReportAsset(log, ResultSeverity::Warning, kuid, "$vlx_commit_file_trashed",
                               {{"file_name", Nox::JoinPath(shown, relative)}, {"file_path", to}});
                continue;
            }
        }
        // A failed file is reported and the rest still go to trash; the result is false.
        ok = false;
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_trash_error",
                       {{"file_name", Nox::JoinPath(shown, relative)}, {"cause", Nox::FileErrorText(error)}});
    }
    if (trash)
        Nox::SyncFolder(*trash);
    return ok;
}

int VLXRemoveFolderTree(std::string_view folder)
{
    const std::string path = Nox::DiskPath(folder);
    // An already missing folder counts as removed.
    if (Nox::File::Exists(path) != 0)
        return 0;
    // The name disappears in one rename, so an interrupted delete leaves only a gone~ folder,
    // never a half-deleted copy under its real name.
    const auto aside = CreateTemporaryFilePath({}, ParentOf(path), kRemovingPrefix);
    if (!aside)
        return EEXIST;
    if (int error = Nox::RenamePath(path, *aside))
        return error;
    // The parent is synced so the rename is durable before any contents are deleted.
    Nox::SyncFolder(ParentOf(path));
    // A failed prune still returns 0, because the copy's name is already gone.
    if (!Nox::File::Prune(*aside))
        ReportError("VLXRemoveFolderTree> unable to delete \"%s\"; it is removed at the next start", aside->c_str());
    return 0;
}

bool VLXIsTransferFolderName(std::string_view name)
{
    return name.starts_with(kFillingPrefix) || name.starts_with(kRemovingPrefix);
}

std::optional<std::string> VLXMakeFillingFolder(std::string_view parent)
{
    // errno is cleared so that a failure which sets nothing reads as EACCES; callers read errno
    // after a nullopt.
    errno = 0;
    auto folder = CreateTemporaryFilePath({}, parent, kFillingPrefix);
    if (!folder || !Nox::File::Md(*folder)) {
        if (errno == 0)
            errno = EACCES;
        return std::nullopt;
    }
    return folder;
}

// Sweeps only the editing folder and each local/hash-* folder, the places where transfers make
// their marked folders.
void VLXRemoveTransferLeftovers(std::string_view root)
{
    auto sweep = [](const std::string& folder) {
        std::vector<Nox::FindEntry> entries;
        if (Nox::ListFolder(folder, entries) != 0)
            return;
        // Only names with a transfer prefix are pruned; asset folders never carry '~'.
        for (const Nox::FindEntry& entry : entries)
            if (VLXIsTransferFolderName(entry.name)) {
                const std::string path = Nox::JoinPath(folder, entry.name);
                if (!Nox::File::Prune(path))
                    ReportError("VLXRemoveTransferLeftovers> unable to delete \"%s\"", path.c_str());
            }
    };
    sweep(Nox::JoinPath(root, "editing"));
    const std::string local = Nox::JoinPath(root, "local");
    std::vector<Nox::FindEntry> hashes;
    if (Nox::ListFolder(local, hashes) == 0)
        for (const Nox::FindEntry& entry : hashes)
            if (entry.IsRealFolder() && entry.name.starts_with("hash-"))
                sweep(Nox::JoinPath(local, entry.name));
}

void VLXSetTextureCompiler(const VLXTextureCompiler& compiler)
{
    // The whole struct is copied under the lock, so a reader never sees half of an update.
    std::lock_guard guard(gCompilerLock);
    gCompiler = compiler;
}

VLXTextureCompiler VLXGetTextureCompiler()
{
    std::lock_guard guard(gCompilerLock);
    // A copy is returned, so callers run its functions without holding the lock.
    return gCompiler;
}

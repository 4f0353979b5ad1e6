// Exporting installed assets as content packages, and processing a package for publication.
#include "assetdb/PackageExport.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetLifecycle.h"
#include "assetdb/AssetTransfer.h"
#include "assetdb/DatabaseLocations.h"
#include "assetdb/Installation.h"
#include "assetdb/RecordFill.h"
#include "core/interfacetext/InterfaceText.h"
#include "core/results/VelmarProperty.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "package/CdpPackage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The tag names are built once as PStrings and shared by every function in this file.
const Nox::PString kKuidTag("kuid"), kCompression("compression"), kFiles("files"), kDsid("dsid"),
    kBuild("velmar-build"), kAssetFilename("asset-filename"), kDescription("description"), kThumbnails("thumbnails"),
    kWidth("width"), kHeight("height"), kImage("image"), kIconTexture("icon-texture"), kFaceTexture("face-texture"),
    kKind("kind"), kAlias("alias"), kCategoryClass("category-class"), kThumbnail("thumbnail");

// Trailing separators are dropped before the search, so both "a/loco/" and "a\loco" give "loco",
// and a path made only of separators gives "".
std::string LastComponent(std::string_view path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Everything before the last '/' or '\', or "" when there is none, so "out/pkg.cdp" gives "out"
// and "pkg.cdp" gives "".
std::string FolderOf(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return {};
    return std::string(path.substr(0, slash));
}

// Compares the last suffix.size() characters after ASCII lower-casing; the cast to unsigned char
// keeps std::tolower defined for bytes above 127.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    text.remove_prefix(text.size() - suffix.size());
    return std::equal(text.begin(), text.end(), suffix.begin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// Removes every ".texture" that has its ".texture.txt" description beside it, in every sub-folder.
void DropCompiledTextures(SoupRef& folder)
{
    // Names are gathered first and removed after the loop, because removing a tag while walking by
    // index would shift the later tags and skip one.
    std::vector<Nox::PString> drop;
    for (size_t i = 0; i < folder.GetTagCount(); ++i) {
        const Nox::PString name = folder.GetTagName(i);
        const std::string_view text(name.c_str());
        SoupRef sub = folder.GetContainer(name);
        // A sub-container stands for a folder and is searched in turn; only plain entries are
        // candidates for dropping.
        if (sub) {
            DropCompiledTextures(sub);
        } else if (text.ends_with(".texture") && folder->GetChild(Nox::PString(std::string(text) + ".txt")) &&
                   !folder->GetChild(Nox::PString(std::string(text) + ".txt"))->IsNullChunk()) {
            drop.push_back(name);
        }
    }
    for (const Nox::PString& name : drop)
        folder.RemoveTag(name);
}

// The folder on disk of a location ("" for a plain path).
std::string OnDisk(std::string_view location, std::string_view path)
{
    // Backslashes become '/', so a Windows-style path joins onto a location folder the same way as
    // a forward-slash one.
    std::string plain(path);
    std::replace(plain.begin(), plain.end(), '\\', '/');
    if (location.empty())
        return plain;
    return Nox::JoinPath(VLXLocationFolder(VLXDatabaseRoot(), location), plain);
}

}  // namespace

SoupRef BuildPackageEntry(const KUID& kuid, ResultsLog* log, uint32_t flags)
{
    // With kEntryCompress clear the compression text is empty, which means the files are stored.
    const std::string compression((flags & kEntryCompress) ? kCdpCompressionLzss : std::string_view{});
    SoupRef entry = SoupRef::NewContainer();
    entry.SetString(kCompression, compression);

    // 2.
    bool openForEdit = false;
    {
        // The record pointer is used only inside this block, while the database lock is held; the
        // flag is copied out so the lock is released before the asset is opened.
        VLXDatabaseLock lock;
        const VLXAssetRecord* record = lock ? VLXLookupAsset(kuid) : nullptr;
        if (!record) {
            VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_unable_to_open");
            return entry;
        }
        openForEdit = record->IsOpenForEdit();
    }
    const VLXAssetHandle handle = VLXOpenAsset(kuid, false, nullptr);
    const auto folder = VLXGetAssetFolder(handle);
    if (!folder) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_unable_to_open");
        return entry;
    }
    // The edit state is checked only after the folder opened, so an asset that cannot be opened
    // reports that error instead.
    if (openForEdit) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_already_open_for_edit");
        return entry;
    }
    const SoupRef config = VLXLoadAssetConfig(kuid);
    // A configuration with no tags counts as unreadable, the same as a missing one.
    if (!config || config.GetTagCount() == 0) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_unable_read_config");
        return entry;
    }

    // 3.
    const std::string disk = VLXAssetFolderOnDisk(VLXDatabaseRoot(), *folder);
    SoupRef files = SoupRef::NewContainer();
    // A failed folder read is reported but the entry is still built from what was read; callers
    // notice the failure through the log's error count.
    if (!ReadPackageFolder({}, disk, compression, 0, log, files))
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_unable_read_files");
    // 4.
    files.RemoveTag("config.txt");
    files.RemoveTag("config.chump");
    if (flags & kEntryDropCompiledTextures)
        DropCompiledTextures(files);

    // 5.-6.
    SoupRef built;
    // Any "compression" or "files" tag the configuration carries is removed here and replaced by
    // the ones built above, which are set last.
    built.CopyFrom(config);
    built.RemoveTag(kCompression);
    built.RemoveTag(kFiles);
    // Builds before 2.5 without an asset-filename get the last component of the folder path, for
    // example "loco_a" from "assets/loco_a/".
    if (config.GetFloat(kBuild, 0.0f) < 2.5f && !config.HasTag(kAssetFilename))
        built.SetString(kAssetFilename, LastComponent(folder->path));
    built.SetString(kCompression, compression);
    built.SetContainer(kFiles, files);
    return built;
}

std::string VLXCreatePackage(std::string_view outputPath, std::span<const KUID> kuids, ResultsLog& log,
                             bool* writeFailed)
{
    std::vector<SoupRef> entries;
    entries.reserve(kuids.size());
    // KUIDs are checked in order and the first failure returns, so one bad KUID anywhere in the
    // list stops the export before anything is written.
    for (const KUID& kuid : kuids) {
        if (kuid.IsNull()) {
            log.AddResult(ResultSeverity::Error, "Invalid AssetID.");
            return "Invalid AssetID.";
        }
        bool local = false;
        {
            VLXDatabaseLock lock;
            const VLXAssetRecord* record = lock ? VLXLookupAsset(kuid) : nullptr;
            local = record && record->IsLocallyAvailable();
        }
        if (!local) {
            log.AddResult(ResultSeverity::Error, kuid, "Asset is not local.");
            return "Asset is not local.";
        }
        // A package must never hold an asset with missing files: any error ends the export.
        const int32_t errors = log.ErrorCount();
        SoupRef entry = BuildPackageEntry(kuid, &log, kEntryCompress | kEntryDropCompiledTextures);
        if (log.ErrorCount() != errors)
            return "The asset could not be packaged.";
        entries.push_back(std::move(entry));
    }
    // The tables are built once for all entries; the same KUID twice is packaged once.
    CdpPackage package(SoupRef::NewContainer());
    package.AddAssets(entries);
    std::string error = package.Write(outputPath);
    // writeFailed is only ever set to true and never reset, so the caller starts it at false.
    if (!error.empty() && writeFailed)
        *writeFailed = true;
    return error;
}

bool WriteSingleAssetPackage(const KUID& kuid, std::string_view outputPath, ResultsLog* log)
{
    // Errors are detected by comparing the log's error count before and after building; with no
    // log there is nothing to compare and the entry is written as built.
    const int32_t errors = log ? log->ErrorCount() : 0;
    SoupRef entry = BuildPackageEntry(kuid, log, kEntryCompress | kEntryDropCompiledTextures);
    if (log && log->ErrorCount() != errors)
        return false;
    // The dsid is computed from the finished files container, after compiled textures were
    // dropped.
    entry.SetString(kDsid, DsidText(entry.GetContainer(kFiles)));
    CdpPackage package(SoupRef::NewContainer());
    std::string error = package.AddAsset(entry);
    if (error.empty())
        error = package.Write(outputPath);
    if (!error.empty()) {
        if (log) {
            // An error text longer than the buffer is cut to fit by snprintf.
            char text[1024];
            std::snprintf(text, sizeof text, "Unable to write asset to CDP: %s", error.c_str());
            log->AddResult(ResultSeverity::Error, kuid, text);
        }
        return false;
    }
    return true;
}

std::string EscapeListingText(std::string_view text)
{
    // Everything from the first NUL on is dropped before escaping.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF or LF CR pair is one line break.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
                ++i;
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string JoinKuidList(const std::vector<KUID>& kuids)
{
    std::string out;
    // Separators go only between items, so an empty list gives "" and a single KUID gives its tag
    // form alone.
    for (const KUID& kuid : kuids) {
        if (!out.empty())
            out += ", ";
        out += kuid.ToTagText();
    }
    return out;
}

std::string GetAssetDescription(const KUID& kuid)
{
    {
        // The cached description is copied out under the lock; the configuration is loaded only
        // after this block has released the lock.
        VLXDatabaseLock lock;
        const VLXAssetRecord* record = lock ? VLXLookupAsset(kuid) : nullptr;
        // An unknown asset, or a lock that could not be taken, gives empty text.
        if (!record)
            return {};
        if (!record->cachedDescription.empty())
            return record->cachedDescription;
    }
    const SoupRef config = VLXLoadAssetConfig(kuid);
    return config ? config.GetString(kDescription) : std::string();
}

int FindAssetThumbnail(const KUID& kuid, int size, std::string& location, std::string& path)
{
    // The lock is held until return, covering every record lookup and folder use below.
    VLXDatabaseLock lock;
    if (!lock)
        return 0;
    const std::string& root = VLXDatabaseRoot();

    // A candidate exists when present, or when it is a compiled texture whose description is.
    auto exists = [&](const std::string& candidateLocation, const std::string& candidate) {
        location = candidateLocation;
        path = candidate;
        const std::string disk = OnDisk(candidateLocation, candidate);
        if (Nox::File::Exists(disk) == 0)
            return true;
        return EndsWithIgnoringCase(candidate, ".texture") && Nox::File::Exists(disk + ".txt") == 0;
    };

    // 1.
    if (exists("cache", Nox::JoinPath("thumbnails", kuid.ToSpacedText() + ".jpg")))
        return 1;

    // 2.
    float build = 0.0f;
    {
        // The record is read only within this block, for its paths and build.
        const VLXAssetRecord* record = VLXLookupAsset(kuid);
        if (!record)
            return 0;
        // When none of the three paths is set, the result is -1, or 0 for a negative user id.
        if (record->installedPath.empty() && record->editingPath.empty() && record->localPath.empty())
            return kuid.userId < 0 ? 0 : -1;
        build = record->build;
    }
    // 3.
    const auto folder = VLXGetAssetFolder(VLXOpenAsset(kuid, false, nullptr));
    if (!folder)
        return 0;
    const std::string folderLocation = folder->location;
    // 4.
    const SoupRef config = VLXLoadAssetConfig(kuid);

    // Paths named by the configuration must stay inside the asset's folder.
    auto tryInside = [&](std::string_view relative) {
        // Empty or unsafe relative paths are refused before any file is tested.
        if (relative.empty() || !IsSafeRelativePath(relative))
            return false;
        return exists(folderLocation, Nox::JoinPath(folder->path, relative));
    };

    bool found = false;
    const SoupRef thumbnails = config.GetContainer(kThumbnails);
    if (thumbnails) {
        // 5. The entry closest to the asked size; one that is too small counts double.
        SoupRef chosen;
        // For size 240, an entry with a longer side of 256 scores 16 and one of 200 scores 2 × 40
        // = 80, so 256 wins; a missing width or height counts as 32, and on a tie the earlier
        // entry stays.
        int64_t best = 100000;
        for (size_t i = 0; i < thumbnails.GetTagCount(); ++i) {
            const SoupRef child = thumbnails.GetContainer(thumbnails.GetTagName(i));
            if (!child)
                continue;
            const int64_t side = std::max(child.GetInt(kWidth, 32), child.GetInt(kHeight, 32));
            const int64_t distance = side >= size ? side - size : 2 * (size - side);
            if (distance < best) {
                best = distance;
                chosen = child;
            }
        }
        // Only the chosen entry is tried; when its image is missing, no other entry is tried and
        // nothing is found.
        if (chosen)
            found = tryInside(chosen.GetString(kImage));
    } else if (int(build * 100.0f) <= 290) {
        // 6.
        const std::string base =
            config.HasTag(kAssetFilename) ? config.GetString(kAssetFilename) : LastComponent(folder->path);
        // This fallback runs only without a thumbnails container and for builds up to 2.90;
        // icon-texture wins over face-texture, and only a base that passes IsValidPackageName
        // leads to the _art paths.
        if (config.HasTag(kIconTexture)) {
            found = tryInside(config.GetString(kIconTexture));
        } else if (config.HasTag(kFaceTexture)) {
            found = tryInside(config.GetString(kFaceTexture));
        } else if (IsValidPackageName(base)) {
            const std::string art = base + "_art";
            // For base "loco" and size 240 this tries "loco_art/loco_art_512.texture", then
            // "loco.texture"; sizes up to 128 try "loco_art/loco_art_icon.texture" first.
            found = tryInside(Nox::JoinPath(art, size <= 128 ? art + "_icon.texture" : art + "_512.texture")) ||
                    tryInside(base + ".texture");
        }
    }
    if (!found)
        return 0;

    // 7. A copy given as a full path is named by its location under the installation root.
    if (location.empty()) {
        // With root "/games/v", path "/games/v/Local/a/b.jpg" becomes location "local" and path
        // "a/b.jpg"; a path outside the root, or with no folder under it, gives 0.
        std::string full = path;
        std::string prefix = root;
        // The trailing '/' keeps a sibling such as "/games/v2/..." from matching root "/games/v".
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        if (!full.starts_with(prefix))
            return 0;
        full.erase(0, prefix.size());
        const size_t slash = full.find('/');
        if (slash == std::string::npos)
            return 0;
        location = full.substr(0, slash);
        std::transform(location.begin(), location.end(), location.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        path = full.substr(slash + 1);
    }
    return 1;
}

bool CopyFileChunked(std::string_view sourceLocation, std::string_view sourcePath,
                     std::string_view destinationLocation, std::string_view destinationPath)
{
    constexpr int64_t kPiece = 0x1000000;
    Nox::File source;
    if (source.Open(OnDisk(sourceLocation, sourcePath), Nox::File::kRead) != 0)
        return false;
    const std::string target = OnDisk(destinationLocation, destinationPath);
    const std::string temporary = Nox::TemporaryNameBeside(target);
    Nox::File destination;
    if (destination.Open(temporary, Nox::File::kCreate) != 0)
        return false;
    // A negative size is taken as 0, so the loop is skipped and an empty copy is made.
    const int64_t total = std::max<int64_t>(source.Size(), 0);
    // The buffer holds one piece, or the whole file when it is smaller, and at least one byte.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(std::max<int64_t>(std::min(kPiece, total), 1))]);
    bool ok = true;
    for (int64_t left = total; ok && left > 0;) {
        const size_t piece = size_t(std::min(kPiece, left));
        // A short read or write ends the loop and fails the copy.
        ok = source.Read(buffer.get(), piece) == piece && destination.Write(buffer.get(), piece) == piece;
        left -= int64_t(piece);
    }
    // The data is flushed before closing, so only a complete file is moved into place; on any
    // failure the temporary file is removed and the destination keeps its old contents.
    ok = ok && destination.Flush();
    destination.Close();
    if (!ok || Nox::ReplaceDurably(temporary, target) != 0) {
        Nox::File::Unlink(temporary);
        return false;
    }
    return true;
}

bool ProcessPackage(std::string_view packagePath, ResultsLog& log)
{
    // The write lock is held for the whole run, across the installs, the rollback and the output.
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    // 1.
    CdpPackage package;
    // A lock that could not be taken and an unreadable package report the same error.
    if (!lock || !package.Read(packagePath).empty()) {
        ResultVariableList variables{{"file_path", std::string(packagePath)}};
        log.AddResult(ResultSeverity::Error, nullptr, LocalizeText("$vlx_unreadable_cdp"), &variables);
        return false;
    }
    // 2.
    std::vector<uint8_t> thumbnail;
    // The package's own thumbnail is kept as the fallback image for every asset it holds.
    if (const ChunkRef tag = package.GetTag(kThumbnail); tag && !tag->IsNullChunk()) {
        const auto bytes = tag->GetBytes();
        thumbnail.assign(bytes.begin(), bytes.end());
    }

    // 3. Which assets this run brings in, and which of them it created.
    std::vector<KUID> collected;
    std::vector<KUID> created;
    const int32_t errors = log.ErrorCount();
    for (size_t i = 0; i < package.AssetCount(); ++i) {
        const SoupRef entry = package.GetAsset(i);
        // Existence is checked before installing, so a rollback can tell assets this run created
        // from ones it updated.
        const bool existed = VLXLookupAsset(entry.GetKUID(kKuidTag)) != nullptr;
        const KUID kuid = VLXInstallAsset(entry, &log, kInstallCommitNew, nullptr, nullptr);
        // A failed install or a KUID already collected adds nothing; a repeated KUID keeps the
        // existed state from its first install.
        if (kuid.IsNull() || std::find(collected.begin(), collected.end(), kuid) != collected.end())
            continue;
        collected.push_back(kuid);
        if (!existed)
            created.push_back(kuid);
    }

    // 4. A commit cannot be reverted: what this run created is deleted, the rest reverted.
    if (log.ErrorCount() != errors) {
        for (const KUID& kuid : collected) {
            if (std::find(created.begin(), created.end(), kuid) != created.end())
                VLXDeleteAsset(kuid, true, nullptr);
            else
                VLXRevertAsset(VLXOpenAsset(kuid, true, nullptr), nullptr);
        }
        log.AddResult(ResultSeverity::Error, "Aborted processing");
        return false;
    }

    // 5.
    const std::string outputFolder = FolderOf(packagePath);
    // When packagePath has no folder, the outputs take bare names.
    auto beside = [&](const std::string& name) { return outputFolder.empty() ? name : Nox::JoinPath(outputFolder, name); };
    for (const KUID& kuid : collected) {
        const VLXAssetRecord* found = VLXLookupAsset(kuid);
        if (!found)
            continue;
        // The record is copied so the listing below does not depend on the lookup's pointer while
        // the other calls run.
        const VLXAssetRecord record = *found;
        const SoupRef config = VLXLoadAssetConfig(kuid);
        // Each listing line is tied to the asset through this context; no return lies between this
        // push and the matching PopContext.
        log.PushContext(MakeAssetProperty(kuid));
        auto line = [&](const std::string& text) { log.AddResult(ResultSeverity::Comment, text); };
        line("Name: " + EscapeListingText(record.ShownName()));
        line("Description: " + EscapeListingText(GetAssetDescription(kuid)));
        char buildText[64];
        // The build is shown with one decimal, so a stored 2.505 is listed as 2.5.
        std::snprintf(buildText, sizeof buildText, "Velmar-build: %.1f", double(record.build));
        line(buildText);
        std::vector<KUID> required;
        // Dependencies keep their order, skip null KUIDs and list each KUID once.
        if (const VLXDependencyEntry* dependencies = VLXIndex().dependencies.Find(kuid))
            for (const KUID& dependency : dependencies->requiredKuids)
                if (!dependency.IsNull() && std::find(required.begin(), required.end(), dependency) == required.end())
                    required.push_back(dependency);
        line("Dependencies: " + JoinKuidList(required));
        std::vector<KUID> obsoletes;
        // The obsoletes are the sources of every obsolete mapping that targets this asset, each
        // listed once.
        for (const VLXKuidMapEntry& mapping : VLXIndex().obsoleteMap.Entries())
            if (mapping.target == kuid && !mapping.source.IsNull() &&
                std::find(obsoletes.begin(), obsoletes.end(), mapping.source) == obsoletes.end())
                obsoletes.push_back(mapping.source);
        line("Obsoletes: " + JoinKuidList(obsoletes));

        const std::string spaced = kuid.ToSpacedText();
        // The result is not checked here; failures are reported to the log by the call itself.
        WriteSingleAssetPackage(kuid, beside(spaced + ".cdp"), &log);
        std::string thumbLocation, thumbPath;
        // Only a found ".jpg" is copied; a texture or no find falls back to the package thumbnail,
        // when one was present.
        FindAssetThumbnail(kuid, 240, thumbLocation, thumbPath);
        if (EndsWithIgnoringCase(thumbPath, ".jpg")) {
            CopyFileChunked(thumbLocation, thumbPath, {}, beside(spaced + ".jpg"));
        } else if (!thumbnail.empty()) {
            // A nonzero code is a failed write, reported with its text.
            if (const int code = Nox::WriteFileDurably(beside(spaced + ".jpg"), thumbnail.data(), thumbnail.size()))
                log.AddResult(ResultSeverity::Error, kuid,
                              "Unable to write " + beside(spaced + ".jpg") + ": " + Nox::FileErrorText(code));
        }

        line("kind: " + config.GetString(kKind));
        const KUID alias = config.GetKUID(kAlias);
        // A null alias is listed as "<NULL>".
        line("alias-kuid: " + (alias.IsNull() ? std::string("<NULL>") : alias.ToTagText()));
        line("category-region: " + EscapeListingText(record.regionList));
        line("category-era: " + EscapeListingText(record.eraList));
        line("category-class: " + EscapeListingText(config.GetString(kCategoryClass)));
        log.PopContext();
    }
    return true;
}

// The asset lifecycle: open for edit, commit, revert, delete, create, and refreshing a record from its folders.
#include "assetdb/AssetLifecycle.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetFilter.h"
#include "assetdb/DatabaseLog.h"
#include "assetdb/DependencyStates.h"
#include "assetdb/KuidGeneration.h"
#include "assetdb/RecordFill.h"
#include "assetdb/RecordsFromFolders.h"
#include "core/FileUtils.h"
#include "core/SubstituteVariable.h"
#include "core/VelmarLog.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "package/CdpPackage.h"
#include "soup/TextSoup.h"

#include <algorithm>
#include <cstdio>

namespace {

// The record held by the index for `kuid` (shared), or nullptr.
VLXAssetRecordRef HeldRecord(VLXAssetIndex& index, const KUID& kuid)
{
    // Find yields a pointer to the index's own reference, or null for an unknown KUID. The copy
    // returned here shares ownership with that entry.
    VLXAssetRecordRef* held = index.records.Find(kuid);
    return held ? *held : nullptr;
}

// File::Exists returns 0 when the path is there. When <root>/<location>.ja exists, the copy counts
// as present without looking inside the archive. Otherwise the installed folder is looked for
// under the location's folder.
bool InstalledCopyExists(const VLXAssetRecord& record, std::string_view root)
{
    // A copy inside an archive cannot be checked folder by folder; the archive stands for it.
    if (Nox::File::Exists(Nox::JoinPath(root, record.location) + ".ja") == 0)
        return true;
    return Nox::File::IsFolder(Nox::JoinPath(VLXLocationFolder(root, record.location), record.installedPath));
}

// Location, installed path and the two built-in flag bits all describe the installed copy, so they
// are cleared together.
void ForgetInstalledCopy(VLXAssetRecord& record)
{
    record.location.clear();
    record.installedPath.clear();
    record.flags2 &= uint8_t(~kFlag2BuiltIn);
    record.flags &= uint8_t(~kFlagFoundByBuiltinScan);
}

// Forgets the copies a record names that are no longer on disk; true when it forgot any.
bool ForgetMissingCopies(VLXAssetRecord& record, std::string_view root)
{
    // Each copy is checked on its own, so a record can lose the working copy but keep its local
    // copy.
    bool forgot = false;
    if (!record.localPath.empty() && !Nox::File::IsFolder(Nox::JoinPath(root, record.localPath))) {
        record.localPath.clear();
        forgot = true;
    }
    if (!record.editingPath.empty() && !Nox::File::IsFolder(Nox::JoinPath(root, record.editingPath))) {
        record.editingPath.clear();
        forgot = true;
    }
    if (!record.installedPath.empty() && !InstalledCopyExists(record, root)) {
        ForgetInstalledCopy(record);
        // A zero stamp never matches in VLXRefreshRecordFromFiles, so the next refresh rereads the
        // record. The stamp is kept while a local copy still stands for it.
        if (record.localPath.empty())
            record.folderStamp = 0;
        forgot = true;
    }
    return forgot;
}

// Removes the asset's entry from the per-asset data, and its user's container when that empties.
void RemoveAssetData(VLXAssetIndex& index, const KUID& kuid)
{
    // Without any per-asset data soup there is nothing to remove and no change is marked.
    if (!index.assetData)
        return;
    // Containers are keyed by the user id in decimal text and entries by the KUID's tag text. For
    // example, user 1234 holds its entries under the tag "1234".
    const Nox::PString user(std::to_string(kuid.userId));
    SoupRef perUser = index.assetData.GetContainer(user);
    const Nox::PString entry(kuid.ToTagText());
    // A missing container, a missing entry or a null-chunk entry leaves everything as it is, with
    // nothing marked changed.
    if (!perUser || !perUser.GetTag(entry) || perUser.GetTag(entry)->IsNullChunk())
        return;
    perUser.RemoveTag(entry);
    // The user's container is dropped once its last entry is gone, so no empty containers build
    // up.
    if (perUser.GetTagCount() == 0)
        index.assetData.RemoveTag(user);
    VLXMarkChanged(kChangedAssetData);
}

// Sets what `kuid` requires (its entry's list, and the requiring lists of the KUIDs it names),
// and lets every record compute its dependency states again.
void UpdateDependencies(VLXAssetIndex& index, const KUID& kuid, const std::vector<KUID>& required)
{
    // The old list is copied out first, because the entry is overwritten further down.
    std::vector<KUID> previous;
    if (const VLXDependencyEntry* entry = index.dependencies.Find(kuid))
        previous = entry->requiredKuids;
    // Nothing required before and nothing now means no list changes. No dependency states are
    // cleared and nothing is marked changed.
    if (previous.empty() && required.empty())
        return;
    // KUIDs that are no longer required drop this asset from their requiring lists. KUIDs that are
    // still required keep it.
    for (const KUID& gone : previous)
        if (std::find(required.begin(), required.end(), gone) == required.end()) {
            auto& requiring = index.dependencies.Get(gone).requiringKuids;
            requiring.erase(std::remove(requiring.begin(), requiring.end(), kuid), requiring.end());
        }
    // The find check keeps this asset at most once in each requiring list, even when `required`
    // names a KUID twice or the KUID was already required.
    for (const KUID& added : required) {
        auto& requiring = index.dependencies.Get(added).requiringKuids;
        if (std::find(requiring.begin(), requiring.end(), kuid) == requiring.end())
            requiring.push_back(kuid);
    }
    index.dependencies.Get(kuid).requiredKuids = required;
    // The cached states of every record in the array are cleared, not just those of the KUIDs
    // named here.
    for (const VLXAssetRecordRef& record : index.array)
        VLXClearDependencyStates(*record);
    VLXMarkChanged(kChangedRecords | kChangedDependencyStates);
}

// Returns 0, or the error code from VLXRemoveFolderTree, which also returns 0 when the folder is
// already gone. An error is reported against the asset with the folder and its cause.
int RemoveCopy(ResultsLog* log, const KUID& kuid, const std::string& folder)
{
    const int error = VLXRemoveFolderTree(folder);
    if (error)
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_remove_folder_error",
                       {{"folder_path", folder}, {"cause", Nox::FileErrorText(error)}});
    return error;
}

}  // namespace

// Folds the XOR of both ids into one byte. Example: userId 0x1234 and contentId 0x0056 give x =
// 0x1262. The >>16 fold leaves 0x1262, and (0x12 ^ 0x1262) & 0xFF = 0x70, so the folder is
// "hash-70".
uint8_t VLXLocalHashByte(const KUID& kuid)
{
    uint32_t x = uint32_t(kuid.userId) ^ uint32_t(kuid.contentId);
    x ^= x >> 16;
    return uint8_t(((x >> 8) ^ x) & 0xFF);
}

// CreateTemporaryFilePath gives a full path under <root>/editing. Only its last component is kept,
// behind "editing/", so the record stores a path relative to the root.
std::optional<std::string> VLXNewWorkingCopyPath(std::string_view root, std::string_view displayName)
{
    const auto path = CreateTemporaryFilePath({}, Nox::JoinPath(root, "editing"), "edit ", {}, displayName);
    if (!path)
        return std::nullopt;
    return "editing/" + path->substr(path->find_last_of('/') + 1);
}

// 16 bytes hold "hash-" plus two hex digits and the terminator.
std::optional<std::string> VLXNewLocalCopyPath(std::string_view root, const KUID& kuid)
{
    char hash[16];
    std::snprintf(hash, sizeof hash, "hash-%02X", VLXLocalHashByte(kuid));
    const auto path = CreateTemporaryFilePath({}, Nox::JoinPath(Nox::JoinPath(root, "local"), hash), "content ");
    // The name counts only if the hash folder is there afterwards. The "content ..." folder itself
    // is not made here; the transfer makes it.
    if (!path || !Nox::File::IsFolder(Nox::JoinPath(Nox::JoinPath(root, "local"), hash)))
        return std::nullopt;
    // The result is root-relative, for example "local/hash-70/content 3", the form localPath is
    // stored in.
    return Nox::JoinPath(Nox::JoinPath("local", hash), path->substr(path->find_last_of('/') + 1));
}

// Reads with a null KUID and no log, so a missing or damaged configuration just gives an empty
// soup.
SoupRef VLXReadAssetFolderConfig(std::string_view folder)
{
    SoupRef config;
    if (!VLXReadAssetConfig(folder, KUID::Null, nullptr, config))
        return {};
    return config;
}

bool VLXRefreshRecordFromFiles(VLXAssetIndex& index, VLXAssetRecord& record, std::string_view root)
{
    // 1.
    ForgetMissingCopies(record, root);
    // 2. Unchanged folders need no reading.
    const uint32_t stamp = VLXRecordFolderStamp(record, root);
    // A stamp of 0 never counts as unchanged. Example: a stored stamp of 0x5A and a computed stamp
    // of 0x5A return at once, with nothing else touched.
    if (stamp != 0 && stamp == record.folderStamp)
        return true;
    // The new stamp is stored before the configuration is read.
    record.folderStamp = stamp;
    // 3.
    record.diskSize = -1;
    // The generation goes up on every refresh that gets past the stamp check, whether or not the
    // configuration is then read.
    ++index.generation;
    // 4. Which configuration describes the asset is not clear while it is open for edit.
    if (!record.editingPath.empty() && record.IsLocallyAvailable())
        return false;
    // 5.
    std::string folder = VLXRecordCheckFolder(record, root);
    // When no checked folder is given and only a working copy exists, the working copy's
    // configuration describes the asset.
    if (folder.empty() && !record.editingPath.empty())
        folder = Nox::JoinPath(root, record.editingPath);
    // A record with no copy left has nothing to read; it still counts as refreshed.
    if (folder.empty())
        return true;
    const SoupRef config = VLXReadAssetFolderConfig(folder);
    // False when no configuration can be read or the fill rejects it. The stamp is already updated
    // by then.
    if (!config || !VLXFillRecordFromConfig(config, record, false, root))
        return false;
    // Validation state is recomputed only after a successful fill.
    VLXUpdateValidationState(record, root);
    return true;
}

namespace {

// VLXOpenAsset; a new working copy without a source is `contents` renamed into place when given,
// else an empty folder.
VLXAssetHandle OpenAsset(const KUID& kuid, bool forEdit, ResultsLog* log, std::string_view contents)
{
    // Viewing takes a read lock and editing a write lock. Without the lock the open fails with an
    // empty handle.
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = forEdit});
    if (!lock)
        return {};
    VLXAssetIndex& index = VLXIndex();
    const std::string& root = VLXDatabaseRoot();
    const VLXAssetRecordRef held = HeldRecord(index, kuid);
    // An unknown KUID fails without any message, as the header promises.
    if (!held)
        return {};
    VLXAssetRecord& record = *held;

    if (!forEdit) {
        if (!record.IsLocallyAvailable()) {
            VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_not_committed");
            return {};
        }
        return VLXAssetHandle(held, false);
    }

    // The permission is checked before anything on disk is touched.
    if (!(record.permissions & kPermitEdit)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_edit_perm");
        return {};
    }
    // A process ended half way through a commit or revert (or a user) may have removed a copy
    // the stored index still names: what is gone can be neither kept open nor copied.
    if (ForgetMissingCopies(record, root))
        VLXMarkChanged(kChangedRecords);
    // An asset already open for edit reuses its working copy. Nothing is copied, and `contents` is
    // left where it is.
    if (record.IsOpenForEdit())
        return VLXAssetHandle(held, true);

    // The local copy is preferred as the source. An installed copy is given as its location plus
    // the path inside it, so it can also come from an archive.
    std::optional<VLXAssetFolder> source;
    if (!record.localPath.empty())
        source = VLXAssetFolder{{}, Nox::JoinPath(root, record.localPath)};
    else if (!record.installedPath.empty() && !record.location.empty())
        source = VLXAssetFolder{record.location, record.installedPath};

    const auto working = VLXNewWorkingCopyPath(root, record.ShownName());
    // Runs only when there is no source. It makes an empty folder, or renames `contents` into
    // place and syncs the editing folder so the new entry reaches the disk. On a failed rename,
    // `contents` stays where it was.
    auto makeEmptyCopy = [&] {
        const std::string folder = Nox::JoinPath(root, *working);
        if (contents.empty())
            return Nox::File::Md(folder);
        if (Nox::RenamePath(contents, folder) != 0)
            return false;
        Nox::SyncFolder(Nox::JoinPath(root, "editing"));
        return true;
    };
    // With a source, makeEmptyCopy never runs and `contents` is not used.
    if (!working || (!source && !makeEmptyCopy())) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_open_file_error");
        return {};
    }
    if (source) {
        VLXTransferOptions options;
        options.kuid = kuid;
        // Flags 0 mean no kTransferPrepare, so the working copy gets a text config.txt.
        if (!VLXTransferAssetFolder(root, *source, VLXAssetFolder{{}, Nox::JoinPath(root, *working)}, log, 0, options)) {
            // The refresh lets the record forget copies that turned out to be gone and reread its
            // configuration, before the failure is reported.
            VLXRefreshRecordFromFiles(index, record, root);
            VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_copy_file_error");
            return {};
        }
    }
    // The record names the working copy only after the folder exists whole.
    record.editingPath = *working;
    VLXMarkChanged(kChangedRecords);
    VLXReportAsset(log, ResultSeverity::Success, kuid, "$vlx_log_openforedit_success");
    return VLXAssetHandle(held, true);
}

}  // namespace

VLXAssetHandle VLXOpenAsset(const KUID& kuid, bool forEdit, ResultsLog* log, std::string_view contents)
{
    // VLXCreateAsset calls the same OpenAsset directly, while it holds its own write lock.
    return OpenAsset(kuid, forEdit, log, contents);
}

std::optional<VLXAssetFolder> VLXGetAssetFolder(const VLXAssetHandle& handle)
{
    // An empty handle has no folder.
    if (!handle)
        return std::nullopt;
    VLXDatabaseLock lock;
    if (!lock)
        return std::nullopt;
    // The record is looked up again by KUID under the lock, so a reloaded index is seen.
    const VLXAssetRecord* record = VLXIndex().Lookup(handle.Kuid());
    if (!record)
        return std::nullopt;
    const std::string& root = VLXDatabaseRoot();
    // An editable handle sees only the working copy, even when other copies exist.
    if (handle.IsEditable()) {
        if (record->editingPath.empty())
            return std::nullopt;
        return VLXAssetFolder{{}, Nox::JoinPath(root, record->editingPath)};
    }
    const bool installed = !record->installedPath.empty();
    if (installed && !(record->permissions & kPermitCommit))
        return VLXAssetFolder{record->location, record->installedPath};
    if (!record->localPath.empty())
        return VLXAssetFolder{{}, Nox::JoinPath(root, record->localPath)};
    if (installed)
        return VLXAssetFolder{record->location, record->installedPath};
    return std::nullopt;
}

SoupRef VLXLoadAssetConfig(const KUID& kuid)
{
    // Opens read-only with no log, so an asset without files gives an empty soup silently.
    // VLXReadCopyConfig reads from the archive when the location has one.
    const VLXAssetHandle handle = VLXOpenAsset(kuid, false, nullptr);
    const auto folder = VLXGetAssetFolder(handle);
    if (!folder)
        return {};
    return VLXReadCopyConfig(VLXDatabaseRoot(), *folder);
}

bool VLXCommitAsset(const VLXAssetHandle& handle, uint32_t flags, ResultsLog* log)
{
    // A read-only or empty handle cannot commit.
    if (!handle.IsEditable())
        return false;
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    if (!lock)
        return false;
    VLXAssetIndex& index = VLXIndex();
    const std::string& root = VLXDatabaseRoot();
    const KUID kuid = handle.Kuid();
    VLXAssetRecord* record = index.Lookup(kuid);
    if (!record)
        return false;
    if (!(record->permissions & kPermitCommit)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_perm");
        return false;
    }
    if (!record->IsOpenForEdit()) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_open_for_edit");
        return false;
    }
    // An asset with an installed copy never commits as installed. Its commit makes or updates a
    // local copy instead.
    if (!record->installedPath.empty())
        flags &= ~uint32_t(kCommitAsInstalled);

    // The local copy's folder; a new one is named here and made by the transfer, so that a failed
    // commit leaves no empty folder behind.
    std::string localPath = record->localPath;
    // An existing local copy is reused by name, and the transfer replaces its folder in place.
    if (localPath.empty()) {
        const auto fresh = VLXNewLocalCopyPath(root, kuid);
        if (!fresh) {
            VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_database_error");
            return false;
        }
        localPath = *fresh;
    }

    const std::string working = Nox::JoinPath(root, record->editingPath);
    SoupRef config;
    // The working copy's configuration is read with the KUID and the log, so the cause is reported
    // before the commit's own error.
    if (!VLXReadAssetConfig(working, kuid, log, config)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_missing_config");
        return false;
    }
    static const Nox::PString kKuidTag("kuid");
    // The configuration must name exactly this KUID; a copied folder that still names another
    // asset is refused.
    if (config.GetKUID(kKuidTag) != kuid) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_wrong_kuid");
        return false;
    }
    // The check runs the same walk as the transfer without copying. It fails on name clashes and
    // invalid names before anything is written.
    if (!(flags & kCommitSkipFileCheck) && !VLXCheckAssetFolderFiles(working, kuid, log)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_invalid_files");
        return false;
    }

    const bool keepWorking = (flags & kCommitKeepWorkingCopy) != 0;
    // kTransferPrepare makes the transfer write config.chump and compress textures.
    // kTransferSourceGoesAway is added only when the working copy will be removed afterwards.
    uint32_t transferFlags = keepWorking ? kTransferPrepare : kTransferPrepare | kTransferSourceGoesAway;
    if (flags & kCommitNoCompression)
        transferFlags |= kTransferNoCompression;
    // Receives the relative paths of the files the transfer left behind: links, ignored files and
    // unknown extensions.
    std::vector<std::string> notCarried;
    VLXTransferOptions options;
    options.kuid = kuid;
    options.config = &config;
    options.notCarried = &notCarried;
    // On failure the destination, the working copy and the record are left as they were.
    if (!VLXTransferAssetFolder(root, VLXAssetFolder{{}, working}, VLXAssetFolder{{}, Nox::JoinPath(root, localPath)}, log,
                                transferFlags, options)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_commit_file_error");
        return false;
    }

    // Only a record without a local copy gains a path. Example with kCommitAsInstalled:
    // "local/hash-70/content 3" becomes location "local" and installedPath "hash-70/content 3",
    // dropping the six characters of "local/".
    if (record->localPath.empty()) {
        if (flags & kCommitAsInstalled) {
            record->location = "local";
            record->installedPath = localPath.substr(std::string_view("local/").size());
        } else {
            record->localPath = localPath;
        }
    }
    // The working copy goes only once every file it alone holds is safe in trash.
    if (!keepWorking && VLXMoveFilesToTrash(root, working, notCarried, working.substr(working.find_last_of('/') + 1), kuid, log) &&
        RemoveCopy(log, kuid, working) == 0)
        record->editingPath.clear();
    VLXMarkChanged(kChangedRecords);
    // The record is refilled from the new copy. A failure is only reported, and the commit still
    // succeeds.
    if (!VLXRefreshRecordFromFiles(index, *record, root))
        ReportError("VLXCommitAssetEdits> unable to update asset info");
    RemoveAssetData(index, kuid);
    // The refresh may have changed the name the array is ordered by, so the array is sorted again.
    index.SortArray();
    // The dependencies come from the configuration that was committed.
    UpdateDependencies(index, kuid, CollectDependencies(config, kuid));
    VLXReportAsset(log, ResultSeverity::Success, kuid, "$vlx_log_commit_success");
    return true;
}

bool VLXRevertAsset(const VLXAssetHandle& handle, ResultsLog* log)
{
    if (!handle.IsEditable())
        return false;
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    if (!lock)
        return false;
    const KUID kuid = handle.Kuid();
    VLXAssetRecord* record = VLXIndex().Lookup(kuid);
    if (!record)
        return false;
    // An asset that is not open for edit still reports a successful revert.
    if (record->IsOpenForEdit()) {
        // If the working copy cannot be removed, the record keeps naming it and the revert fails.
        if (RemoveCopy(log, kuid, Nox::JoinPath(VLXDatabaseRoot(), record->editingPath)) != 0)
            return false;
        record->editingPath.clear();
        VLXMarkChanged(kChangedRecords);
        // Nothing left on this machine: the whole asset is deleted, with no log of its own.
        if (!record->IsLocallyAvailable())
            VLXDeleteAsset(kuid, true, nullptr);
    }
    VLXReportAsset(log, ResultSeverity::Success, kuid, "$vlx_log_revert_success");
    return true;
}

bool VLXDeleteAsset(const KUID& kuid, bool removeRecord, ResultsLog* log)
{
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    if (!lock)
        return false;
    VLXAssetIndex& index = VLXIndex();
    const std::string& root = VLXDatabaseRoot();
    VLXAssetRecord* record = index.Lookup(kuid);
    if (!record)
        return false;
    // Copies inside an archive cannot be removed folder by folder, so the delete is refused before
    // anything changes.
    if (VLXIsInArchive(root, *record)) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_log_delete_err_archive");
        return false;
    }

    // Each copy leaves its name in one step; the record forgets it right after, so a failure
    // half way leaves a record that names exactly the copies still there.
    if (record->IsOpenForEdit()) {
        if (RemoveCopy(log, kuid, Nox::JoinPath(root, record->editingPath)) != 0)
            return false;
        record->editingPath.clear();
        VLXMarkChanged(kChangedRecords);
    }
    if (!record->localPath.empty()) {
        if (RemoveCopy(log, kuid, Nox::JoinPath(root, record->localPath)) != 0)
            return false;
        record->localPath.clear();
        VLXMarkChanged(kChangedRecords);
    }
    // A built-in installed copy is never removed; only the working and local copies go.
    if (!record->installedPath.empty() && !record->IsBuiltIn()) {
        if (RemoveCopy(log, kuid, Nox::JoinPath(VLXLocationFolder(root, record->location), record->installedPath)) != 0)
            return false;
        ForgetInstalledCopy(*record);
        VLXMarkChanged(kChangedRecords);
    }

    // The record stays, refreshed from what is left, when removal was not asked for or the asset
    // is built-in or on the download station. Otherwise it is dropped.
    if (!removeRecord || record->IsOnDownloadStation() || record->IsBuiltIn()) {
        if (!VLXRefreshRecordFromFiles(index, *record, root))
            ReportError("VLXDeleteAsset> warning: unable to update asset info");
    } else {
        index.Remove(kuid);
    }
    VLXMarkChanged(kChangedRecords);
    RemoveAssetData(index, kuid);
    // An empty list drops this asset from the requiring lists of everything it required.
    UpdateDependencies(index, kuid, {});
    VLXReportAsset(log, ResultSeverity::Success, kuid, "$vlx_log_delete_success");
    return true;
}

VLXAssetHandle VLXCreateAsset(const KUID& requested, bool writeConfig, ResultsLog*, std::string_view contents)
{
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    if (!lock)
        return {};
    VLXAssetIndex& index = VLXIndex();
    // A null request takes a generated KUID. A null result, or a KUID already indexed, creates
    // nothing.
    const KUID kuid = requested.IsNull() ? VLXGenerateKuid() : requested;
    if (kuid.IsNull() || index.Lookup(kuid))
        return {};
    auto record = std::make_shared<VLXAssetRecord>();
    record->kuid = kuid;
    // The placeholder class and name feed the search text until a configuration is filled in.
    record->categoryClass = "?";
    record->name = "New Asset";
    VLXRebuildSearchText(*record);
    // The record is indexed and sorted before the working copy exists, because OpenAsset finds it
    // through the index.
    index.Add(record);
    index.SortArray();
    VLXMarkChanged(kChangedRecords);

    // The working copy appears whole under its name in one rename: a process killed on the way
    // leaves at most a marked folder, which the next start removes, never an empty working copy.
    std::optional<std::string> filled;
    // A config.txt is written only when the caller gave no folder. A given `contents` folder is
    // used as it is.
    if (writeConfig && contents.empty()) {
        // The filling folder is marked with the transfer prefix, so one left by a killed process
        // is swept by VLXRemoveTransferLeftovers.
        filled = VLXMakeFillingFolder(Nox::JoinPath(VLXDatabaseRoot(), "editing"));
        if (filled) {
            SoupRef config = SoupRef::NewContainer();
            config.SetKUID("kuid", kuid);
            config.SetString("kind", "unknown");
            const std::string path = Nox::JoinPath(*filled, "config.txt");
            // A failed write is only reported; the folder is still offered as the working copy.
            if (int error = Nox::WriteFileDurably(path, WriteTextSoup(config)))
                ReportError("VLXCreateAsset> unable to write \"%s\": %s", path.c_str(), Nox::FileErrorText(error).c_str());
            contents = *filled;
        }
    }
    VLXAssetHandle handle = OpenAsset(kuid, true, nullptr, contents);
    // The folder made here is pruned if the rename did not take it. A caller's `contents` is never
    // pruned.
    if (filled && Nox::File::Exists(*filled) == 0)
        Nox::File::Prune(*filled);
    if (!handle.IsEditable()) {
        // No working copy could be made: a record without any copy would only confuse.
        index.Remove(kuid);
        return {};
    }
    std::string text = LocalizeText("$vlx_log_asset_created");
    // The KUID's tag text replaces ASSET_KUID in the localized text before it goes to the database
    // log.
    SubstituteVariable(kuid.ToTagText(), text, "ASSET_KUID");
    VLXDatabaseLog().AddEntry(kuid, nullptr, text, 0);
    return handle;
}

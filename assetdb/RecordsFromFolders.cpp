// Scanning the content locations for asset folders and adding them to the index.
#include "assetdb/RecordsFromFolders.h"

#include "assetdb/AssetTransfer.h"
#include "core/results/ResultsLog.h"
#include "assetdb/RecordFill.h"
#include "core/FileUtils.h"
#include "core/VelmarLog.h"
#include "engine/File.h"
#include "engine/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

bool Stopped(const VLXScanContext& scan) { return scan.stop && scan.stop->load(std::memory_order_relaxed); }

// Names of the sub-folders of a folder on disk, without "." and "..". Linked folders are left
// out: a link is no asset folder of this installation, and one to a folder above would make
// the scan index (or trash) that folder's contents.
std::vector<std::string> SubFolders(const std::string& folder)
{
    std::vector<std::string> names;
    Nox::File::Find find;
    for (bool ok = find.OpenNamesAndTypes(folder + "/*"); ok; ok = find.Next())
        if (find.IsRealFolder() && find.GetName() != "." && find.GetName() != "..")
            names.push_back(find.GetName());
    return names;
}

VLXFolderValidation& FolderValidation()
{
    static VLXFolderValidation validation;
    return validation;
}

// Reads and parses the configurations of a list of folders on worker threads, in order and at
// most kLookahead folders ahead of the thread that takes them, so memory stays bounded.
class FolderPrefetch {
public:
    FolderPrefetch(std::vector<std::string> folders, int readers)
        : folders_(std::move(folders)), items_(folders_.size()), ready_(folders_.size(), 0),
          prepare_(FolderValidation().validatePrepared ? FolderValidation().prepare : nullptr)
    {
        for (int i = 0; i < readers; ++i) {
            threads_.push_back(std::make_unique<Nox::Thread>([this] { Work(); }));
            threads_.back()->Resume();
        }
    }
    ~FolderPrefetch()
    {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_)
            thread->Join();
    }
    FolderPrefetch(const FolderPrefetch&) = delete;
    FolderPrefetch& operator=(const FolderPrefetch&) = delete;

    // The prepared folder `index`, once a reader has finished it; each is taken once, in order.
    VLXPreparedFolder Take(size_t index)
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return ready_[index] != 0; });
        VLXPreparedFolder item = std::move(items_[index]);
        taken_ = index + 1;
        guard.unlock();
        changed_.notify_all();
        return item;
    }

    // Hands a used folder back: a reader frees what it read, so the scanning thread does not.
    void Retire(VLXPreparedFolder&& item)
    {
        {
            std::lock_guard guard(lock_);
            retired_.push_back(std::move(item));
        }
        changed_.notify_all();
    }

private:
    static constexpr size_t kLookahead = 64;

    void Work()
    {
        for (;;) {
            size_t index = 0;
            std::vector<VLXPreparedFolder> retired;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] {
                    return stop_ || !retired_.empty() || next_ >= folders_.size() || next_ < taken_ + kLookahead;
                });
                retired.swap(retired_);
                if (!retired.empty() && !stop_ && next_ < folders_.size() && next_ >= taken_ + kLookahead) {
                    guard.unlock();
                    retired.clear();
                    continue;
                }
                if (stop_ || next_ >= folders_.size())
                    return;
                index = next_++;
            }
            retired.clear();
            VLXPreparedFolder item;
            item.config = VLXReadFolderConfig(folders_[index]);
            if (prepare_) {
                item.validation = prepare_(folders_[index]);
                item.hasValidation = true;
            }
            {
                std::lock_guard guard(lock_);
                items_[index] = std::move(item);
                ready_[index] = 1;
            }
            changed_.notify_all();
        }
    }

    std::vector<std::string> folders_;
    std::vector<VLXPreparedFolder> items_;
    std::vector<VLXPreparedFolder> retired_; // used folders still to be freed by a reader
    std::vector<char> ready_;
    std::function<VLXPreparedValidation(std::string_view)> prepare_;
    size_t next_ = 0;
    size_t taken_ = 0;
    bool stop_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Nox::Thread>> threads_;
};

// Lists the asset folders inside `parentInLocation` of a location first, then adds each one.
void ScanFolder(VLXScanContext& scan, std::string_view location, std::string_view parentInLocation, VLXCopyKind kind)
{
    const std::string locationFolder = VLXLocationFolder(scan.root, location);
    std::vector<std::string> paths;
    for (const std::string& name : SubFolders(Nox::JoinPath(locationFolder, parentInLocation))) {
        std::string path = Nox::JoinPath(parentInLocation, name);
        if (scan.knownKeys && scan.knownKeys->count(std::string(location) + ":" + path))
            continue;
        if (VLXIsTransferFolderName(name))
            continue;  // a transfer's own folder, never an asset
        paths.push_back(std::move(path));
    }
    std::unique_ptr<FolderPrefetch> prefetch;
    if (scan.readers > 0 && paths.size() > 1) {
        std::vector<std::string> folders;
        for (const std::string& path : paths)
            folders.push_back(Nox::JoinPath(locationFolder, path));
        prefetch = std::make_unique<FolderPrefetch>(std::move(folders), scan.readers);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (Stopped(scan))
            return;
        if (scan.onFolder)
            scan.onFolder(location, paths[i]);
        if (prefetch) {
            VLXPreparedFolder prepared = prefetch->Take(i);
            VLXAddAssetFolder(scan, location, paths[i], kind, &prepared);
            prefetch->Retire(std::move(prepared));
        } else {
            VLXAddAssetFolder(scan, location, paths[i], kind);
        }
    }
}

// Rank of a copy as the source of a record's configuration: local, then installed, then working.
int SourceRank(VLXCopyKind kind)
{
    switch (kind) {
    case VLXCopyKind::Local: return 3;
    case VLXCopyKind::Installed: return 2;
    case VLXCopyKind::Editing: return 1;
    }
    return 0;
}

int BestSourceRank(const VLXAssetRecord& record)
{
    if (!record.localPath.empty())
        return SourceRank(VLXCopyKind::Local);
    if (!record.installedPath.empty())
        return SourceRank(VLXCopyKind::Installed);
    if (!record.editingPath.empty())
        return SourceRank(VLXCopyKind::Editing);
    return 0;
}

void SetCopy(VLXAssetRecord& record, std::string_view location, std::string_view pathInLocation, VLXCopyKind kind)
{
    switch (kind) {
    case VLXCopyKind::Installed:
        record.installedPath = pathInLocation;
        record.location = location;
        record.flags |= kFlagFoundByBuiltinScan;
        record.flags2 |= kFlag2BuiltIn;
        break;
    case VLXCopyKind::Local:
        record.localPath = Nox::JoinPath(location, pathInLocation);
        break;
    case VLXCopyKind::Editing:
        record.editingPath = Nox::JoinPath(location, pathInLocation);
        break;
    }
}

// A folder that is no asset: into trash under its own name when it holds files, else deleted.
void DisposeOfFolder(VLXScanContext& scan, const std::string& folder, std::string_view name)
{
    if (!FolderHasFiles({}, folder)) {
        if (Nox::File::Prune(folder))
            ++scan.removed;
        else
            ReportError("VLXScanFolder> unable to delete empty folder \"%s\"", folder.c_str());
        return;
    }
    const auto target = CreateTemporaryFilePath({}, Nox::JoinPath(scan.root, "trash"), "unknown", {}, name);
    if (target && Nox::File::Rename(folder, *target))
        ++scan.trashed;
    else
        ReportError("VLXScanFolder> unable to move \"%s\" into trash", folder.c_str());
}

} // namespace

bool VLXAddAssetFolder(VLXScanContext& scan, std::string_view location, std::string_view pathInLocation,
                       VLXCopyKind kind, VLXPreparedFolder* prepared)
{
    const std::string folder = Nox::JoinPath(VLXLocationFolder(scan.root, location), pathInLocation);
    auto record = std::make_shared<VLXAssetRecord>();
    SetCopy(*record, location, pathInLocation, kind);

    const SoupRef config = prepared ? prepared->config : VLXReadFolderConfig(folder);
    if (!VLXFillRecordFromConfig(config, *record, true, scan.root)) {
        const size_t slash = pathInLocation.find_last_of('/');
        DisposeOfFolder(scan, folder, slash == std::string_view::npos ? pathInLocation : pathInLocation.substr(slash + 1));
        return false;
    }

    VLXAssetRecord* held = scan.index.Lookup(record->kuid);
    if (!held) {
        held = scan.index.Add(record).get();
        ++scan.added;
    } else {
        // The same asset in a second folder: the record gains this copy. Its configuration wins
        // when this copy is the one a refresh would read (local over installed over working).
        const bool preferred = SourceRank(kind) >= BestSourceRank(*held);
        SetCopy(*held, location, pathInLocation, kind);
        if (preferred) {
            held->diskSize = -1;
            VLXFillRecordFromConfig(config, *held, false, scan.root);
        }
        ++scan.merged;
    }

    // Validation of the folder read ahead looks its files up in the listings the stamp makes.
    VLXPreparedValidation* readAhead = prepared && prepared->hasValidation ? &prepared->validation : nullptr;
    const std::string checkFolder = VLXRecordCheckFolder(*held, scan.root);
    if (readAhead && readAhead->folder != checkFolder)
        readAhead = nullptr;
    const uint32_t stamp = checkFolder.empty() ? 1 : VLXFolderStamp(checkFolder, readAhead ? &readAhead->listings : nullptr);
    if (stamp != held->folderStamp) {
        // The record now describes the files as they are: keep their stamp so that a later refresh
        // or repair sees them unchanged, and let validation decide the faulty and warning bits.
        held->folderStamp = stamp;
        scan.index.changeFlags |= kChangedRescanPending;
        VLXUpdateValidationState(*held, scan.root, readAhead);
    }
    return true;
}

void VLXScanBuiltinLocation(VLXScanContext& scan, std::string_view location)
{
    const std::string locationFolder = VLXLocationFolder(scan.root, location);
    for (const std::string& group : SubFolders(locationFolder)) {
        if (Stopped(scan))
            return;
        ScanFolder(scan, location, group, VLXCopyKind::Installed);
    }
}

void VLXScanLocal(VLXScanContext& scan)
{
    const std::string localFolder = VLXLocationFolder(scan.root, "local");
    for (int n = 0; n < 256; ++n) {
        if (Stopped(scan))
            return;
        char name[16];
        std::snprintf(name, sizeof name, "hash-%02X", n);
        if (Nox::File::IsFolder(Nox::JoinPath(localFolder, name)))
            ScanFolder(scan, "local", name, VLXCopyKind::Local);
    }
}

void VLXScanEditing(VLXScanContext& scan) { ScanFolder(scan, "editing", {}, VLXCopyKind::Editing); }

uint32_t VLXFolderStamp(std::string_view folder, FolderListings* listings)
{
    return FolderContentHash({}, folder, listings);
}

uint32_t VLXRecordFolderStamp(const VLXAssetRecord& record, std::string_view root)
{
    const std::string folder = VLXRecordCheckFolder(record, root);
    return folder.empty() ? 1 : VLXFolderStamp(folder);
}

std::string VLXRecordCheckFolder(const VLXAssetRecord& record, std::string_view root)
{
    if (!record.localPath.empty())
        return Nox::JoinPath(root, record.localPath);
    if (!record.installedPath.empty())
        return Nox::JoinPath(VLXLocationFolder(root, record.location), record.installedPath);
    return {};
}

void VLXSetFolderValidator(VLXFolderValidator validator) { FolderValidation() = {std::move(validator), {}, {}}; }

void VLXSetFolderValidation(VLXFolderValidation validation) { FolderValidation() = std::move(validation); }

int VLXDefaultReaders()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 3);
}

void VLXUpdateValidationState(VLXAssetRecord& record, std::string_view root, VLXPreparedValidation* prepared)
{
    const VLXFolderValidation& validation = FolderValidation();
    const std::string folder = VLXRecordCheckFolder(record, root);
    if (!validation.validate || folder.empty())
        return;
    ResultsLog scratch;
    // A configuration read ahead counts only for the folder it was read from: a merged record
    // may be validated from another copy.
    const bool passed = prepared && validation.validatePrepared && prepared->folder == folder
                            ? validation.validatePrepared(*prepared, scratch)
                            : validation.validate(folder, scratch);
    uint8_t flags = record.flags2 & uint8_t(~(kFlag2Faulty | kFlag2HasWarnings));
    if (!passed)
        flags |= kFlag2Faulty;
    if (scratch.WarningCount() > 0)
        flags |= kFlag2HasWarnings;
    record.flags2 = flags;
}

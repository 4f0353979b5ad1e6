// The repair passes: erase caches, drop lost copies, add new folders, re-read changed assets,
// obsolete relations and dependencies, and the summary in the database log.
#include "assetdb/RepairDatabase.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/DatabaseLog.h"
#include "assetdb/DependencyStates.h"
#include "assetdb/RecordFill.h"
#include "assetdb/RecordRelations.h"
#include "assetdb/RecordsFromFolders.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/File.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace {

std::atomic<bool> gRepairRunning{false};

constexpr std::string_view kBuiltinLocations[] = {"base", "builtin\\1", "builtin\\2", "builtin\\3", "builtin\\4"};

std::string Text(const char* key) { return LocalizeText(Nox::PString(key)); }

// Replaces every "$(NAME)" of `text` by `value`.
void Fill(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

bool IsFile(const std::string& path) { return Nox::File::Exists(path) == 0 && !Nox::File::IsFolder(path); }

// The folder whose configuration describes a record: the local copy, else the installed copy,
// else the working copy.
std::string ConfigFolder(const VLXAssetRecord& record, std::string_view root)
{
    std::string folder = VLXRecordCheckFolder(record, root);
    if (folder.empty() && !record.editingPath.empty())
        folder = Nox::JoinPath(root, record.editingPath);
    return folder;
}

// Forgets the installed copy, with the flags that only hold together with it.
void ForgetInstalledCopy(VLXAssetRecord& record)
{
    record.installedPath.clear();
    record.location.clear();
    record.flags &= uint8_t(~kFlagFoundByBuiltinScan);
    record.flags2 &= uint8_t(~kFlag2BuiltIn);
}

class Repair {
public:
    Repair(VLXTask& task, int mode) : task_(task), mode_(mode), root_(VLXDatabaseRoot()) {}

    void Run()
    {
        task_.SetTitle(Text("$vlxtask_repair_title"));
        if (!VLXIsDatabaseOpen() || root_.empty()) {
            task_.AddResult(ResultSeverity::Error, Text("$vlxtask_repair_no_database"));
            return;
        }
        bool expected = false;
        if (!gRepairRunning.compare_exchange_strong(expected, true)) {
            const std::string duplicate = Text("$vlxtask_repair_err_duplicate");
            task_.SetStatus(duplicate);
            // Reported as an error too: a caller must not take the repair that did not run for done.
            task_.AddResult(ResultSeverity::Error, duplicate);
            return;
        }
        section_ = VLXDatabaseLog().OpenTaskSection(Text("$vlx_log_repair_start"), task_);

        Erase();
        if (!Cancelled())
            DropLostCopies();
        if (!Cancelled())
            AddNewFolders();
        if (!Cancelled())
            RereadChangedAssets();
        if (!Cancelled() && mode_ == VLXTaskRepairDatabase::kExtended) {
            RebuildObsoleteRelations();
            if (!Cancelled())
                RebuildDependencyTable();
        }
        if (!Cancelled() && mode_ != VLXTaskRepairDatabase::kPatcher)
            RecomputeDependencyStates();
        if (mode_ == VLXTaskRepairDatabase::kExtended && !Cancelled())
            ResetDownloadStation();
        if (mode_ == VLXTaskRepairDatabase::kNormal || (mode_ == VLXTaskRepairDatabase::kExtended && !Cancelled()))
            ClearFullScanDone();
        Close();
    }

private:
    bool Cancelled() const { return task_.IsCancelled(); }

    // Record count of a pass, at least 1 so that the progress arithmetic never divides by 0.
    static size_t PassSize()
    {
        VLXDatabaseLock lock;
        return std::max<size_t>(1, VLXIndex().array.size());
    }

    static VLXDatabaseLock WriteLock() { return VLXDatabaseLock(VLXDatabaseLock::Options{.write = true}); }

    void Status(const char* key)
    {
        task_.SetStatus(Text(key));
    }

    void Item(size_t done, size_t total, const KUID& kuid)
    {
        task_.SetItem(done, total, kuid.IsNull() ? std::string() : kuid.ToTagText());
    }

    // One pass over the records: `visit` runs on each under the write lock, taken per record
    // so other processes are not held up for the whole pass; the progress moves from `from`
    // to `from + span`. Stops early when the task is cancelled.
    template <typename Visit>
    void ForEachRecord(double from, double span, Visit visit)
    {
        const size_t n = PassSize();
        for (size_t i = 0;; ++i) {
            KUID kuid = KUID::Null;
            {
                auto lock = WriteLock();
                VLXAssetIndex& index = VLXIndex();
                if (i >= index.array.size() || Cancelled())
                    break;
                VLXAssetRecord& record = *index.array[i];
                kuid = record.kuid;
                visit(index, record);
            }
            Item(i + 1, n, kuid);
            task_.SetProgress(from + span * double(i + 1) / double(n));
        }
    }

    void Erase()
    {
        Status("$vlxtask_repair_erasing");
        // Compiled script libraries are rebuilt when next needed.
        const std::string libraries = Nox::JoinPath(root_, "cache/libraries");
        Nox::File::Prune(libraries);
        Nox::File::Md(libraries);
        {
            auto lock = WriteLock();
            VLXAssetIndex& index = VLXIndex();
            if (!index.assetData.IsEmpty() && index.assetData.GetTagCount() > 0) {
                index.assetData = SoupRef::NewContainer();
                VLXMarkChanged(kChangedAssetData);
            }
            // Every cached obsolete state becomes stale, and with it what each record stores.
            ++index.generation;
            VLXMarkChanged(kChangedRecords);
        }
        task_.SetProgress(0.1);
    }

    // Copies whose files are gone are forgotten; the records themselves stay.
    void DropLostCopies()
    {
        Status("$vlxtask_repair_deletes");
        ForEachRecord(0.1, 0.25, [&](VLXAssetIndex&, VLXAssetRecord& record) {
            if (mode_ != VLXTaskRepairDatabase::kPatcher || record.IsBuiltIn())
                DropLostCopies(record);
        });
    }

    void DropLostCopies(VLXAssetRecord& record)
    {
        bool changed = false;
        if (!record.installedPath.empty()) {
            const std::string folder = Nox::JoinPath(VLXLocationFolder(root_, record.location), record.installedPath);
            if (!IsFile(Nox::JoinPath(folder, "config.chump")) && !IsFile(Nox::JoinPath(folder, "config.txt"))) {
                ForgetInstalledCopy(record);
                changed = true;
            }
        }
        // A local copy counts while it holds a configuration in either form: a copy holding only
        // config.txt is still the user's asset, and the patcher mode, which does not scan local,
        // would otherwise lose it from the index for good.
        if (!record.localPath.empty()) {
            const std::string folder = Nox::JoinPath(root_, record.localPath);
            if (!IsFile(Nox::JoinPath(folder, "config.chump")) && !IsFile(Nox::JoinPath(folder, "config.txt"))) {
                record.localPath.clear();
                changed = true;
            }
        }
        if (!record.editingPath.empty() && !Nox::File::IsFolder(Nox::JoinPath(root_, record.editingPath))) {
            record.editingPath.clear();
            changed = true;
        }
        if (changed)
            VLXMarkChanged(kChangedRecords);
    }

    // Asset folders that no record names become records.
    void AddNewFolders()
    {
        Status("$vlxtask_repair_adds");
        auto lock = WriteLock();
        VLXAssetIndex& index = VLXIndex();
        std::unordered_set<std::string> known;
        known.reserve(index.array.size() * 2);
        for (const VLXAssetRecordRef& record : index.array) {
            if (record->localPath.size() > 6)
                known.insert("local:" + record->localPath.substr(6));
            if (record->editingPath.size() > 8)
                known.insert("editing:" + record->editingPath.substr(8));
            if (!record->installedPath.empty())
                known.insert(record->location + ":" + record->installedPath);
        }
        VLXScanContext scan{index, root_};
        scan.knownKeys = &known;
        scan.stop = &task_.CancelFlag();
        size_t seen = 0;
        scan.onFolder = [&](std::string_view location, std::string_view path) {
            task_.SetItem(++seen, 0, std::string(location) + ":" + std::string(path));
        };
        for (std::string_view location : kBuiltinLocations)
            VLXScanBuiltinLocation(scan, location);
        if (mode_ != VLXTaskRepairDatabase::kPatcher) {
            VLXScanLocal(scan);
            VLXScanEditing(scan);
        }
        if (scan.added || scan.merged) {
            index.SortArray();
            VLXMarkChanged(kChangedRecords);
        }
        task_.SetProgress(0.5);
    }

    // Records whose folder stamp moved are filled again from their configuration.
    void RereadChangedAssets()
    {
        Status("$vlxtask_repair_changes");
        const bool patcher = mode_ == VLXTaskRepairDatabase::kPatcher;
        int counted = 0;
        bool renamed = false;
        ForEachRecord(0.5, 0.35, [&](VLXAssetIndex& index, VLXAssetRecord& record) {
            if (!patcher || (record.IsBuiltIn() && record.localPath.empty())) {
                const std::string before = record.ShownName();
                if (Reread(index, record, patcher, counted))
                    renamed = renamed || record.ShownName() != before;
            }
        });
        if (renamed) {
            auto lock = WriteLock();
            VLXIndex().SortArray();
        }
        if (patcher) {
            ResultVariableList variables{{"count", std::to_string(counted)}};
            task_.AddResult(ResultSeverity::Comment, nullptr, Text("$vlxtask_repair_patch_summary"), &variables);
        }
    }

    // True when the record was re-read.
    bool Reread(VLXAssetIndex& index, VLXAssetRecord& record, bool patcher, int& counted)
    {
        const uint32_t stamp = VLXRecordFolderStamp(record, root_);
        if (stamp != 0 && stamp == record.folderStamp)
            return false;
        if (stamp != 0) {
            record.folderStamp = stamp;
            VLXMarkChanged(kChangedRecords);
        }
        record.flags2 &= uint8_t(~kFlag2Faulty);
        ++index.generation;
        record.diskSize = -1;
        if (!record.IsLocal())
            return false;
        const SoupRef config = VLXReadFolderConfig(ConfigFolder(record, root_));
        ResultVariableList variables{{"asset_kuid", record.kuid.ToTagText()}};
        if (!VLXFillRecordFromConfig(config, record, false, root_)) {
            task_.AddResult(ResultSeverity::Error, record.kuid, Text("$vlxtask_repair_damaged"), &variables);
            return false;
        }
        VLXUpdateValidationState(record, root_);
        if (patcher)
            ++counted;
        else
            task_.AddResult(ResultSeverity::Error, record.kuid, Text("$vlxtask_repair_changed"), &variables);
        return true;
    }

    // The obsolete relations, read afresh from every configuration on disk.
    void RebuildObsoleteRelations()
    {
        Status("$vlxtask_repair_obsolete");
        {
            auto lock = WriteLock();
            VLXIndex().obsoleteMap.Clear();
            VLXIndex().kuidMap2.Clear();
        }
        ForEachRecord(0.85, 0.1, [&](VLXAssetIndex& index, VLXAssetRecord& record) {
            if (record.IsLocal()) {
                const SoupRef config = VLXReadFolderConfig(ConfigFolder(record, root_));
                for (const KUID& obsoleted : VLXConfigObsoletes(config, record.kuid))
                    index.kuidMap2.Set({obsoleted, record.kuid, KUID::Null});
            }
        });
        auto lock = WriteLock();
        VLXAssetIndex& index = VLXIndex();
        VLXResolveObsoleteChains(index);
        ++index.generation;
        VLXMarkChanged(kChangedRecords);
    }

    // The dependency entries of every asset with files, read afresh from its configuration.
    void RebuildDependencyTable()
    {
        Status("$vlxtask_repair_depend");
        ForEachRecord(0.95, 0.05, [&](VLXAssetIndex& index, VLXAssetRecord& record) {
            if (record.IsLocal()) {
                VLXClearDependencyStates(record);
                const SoupRef config = VLXReadFolderConfig(ConfigFolder(record, root_));
                if (!config.IsEmpty())
                    VLXSetRequiredKuids(index.dependencies, record.kuid,
                                        VLXConfigDependencies(config, record.kuid));
                VLXMarkChanged(kChangedRecords);
            }
        });
    }

    // Missing and faulty dependencies, worked out again for every record. The cached states are
    // all cleared first, so no record builds on a neighbour's state from before the repair.
    void RecomputeDependencyStates()
    {
        Status("$vlxtask_repair_depend");
        {
            auto lock = WriteLock();
            for (const VLXAssetRecordRef& record : VLXIndex().array)
                VLXClearDependencyStates(*record);
        }
        ForEachRecord(0.95, 0.05, [&](VLXAssetIndex& index, VLXAssetRecord& record) {
            VLXHasMissingDependencies(index, record);
            VLXHasFaultyDependencies(index, record);
        });
        auto lock = WriteLock();
        VLXMarkChanged(kChangedDependencyStates);
    }

    static void ResetDownloadStation()
    {
        auto lock = WriteLock();
        VLXAssetIndex& index = VLXIndex();
        for (const VLXAssetRecordRef& record : index.array)
            record->flags &= uint8_t(~kFlagOnDownloadStation);
        index.downloadStation = VLXDownloadStationState{};
        VLXMarkChanged(kChangedRecords);
    }

    static void ClearFullScanDone()
    {
        auto lock = WriteLock();
        VLXAssetIndex& index = VLXIndex();
        if (index.fullScanDone) {
            index.fullScanDone = false;
            VLXMarkChanged(kChangedRescanPending);
        }
    }

    void Close()
    {
        if (Cancelled())
            task_.AddResult(ResultSeverity::Error, Text("$vlxtask_repair_cancelled"));
        std::string summary = Text("$vlx_log_repair_end");
        Fill(summary, "$(WARN_COUNT)", std::to_string(task_.WarningCount()));
        Fill(summary, "$(ERROR_COUNT)", std::to_string(task_.ErrorCount()));
        if (section_)
            VLXDatabaseLog().UpdateEntry(section_, VLXLog::kTypeUnchanged, &summary, nullptr);
        gRepairRunning.store(false);
    }

    VLXTask& task_;
    int mode_;
    std::string root_;
    VLXLogEntryRef section_;
};

} // namespace

void VLXTaskRepairDatabase::Run()
{
    if (VLXTask* task = ResultTask())
        Repair(*task, mode_).Run();
}

bool VLXIsRepairRunning() { return gRepairRunning.load(); }

// Installing assets from content packages and from asset folders, one working copy at a time.
#include "assetdb/Installation.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetLifecycle.h"
#include "assetdb/AssetTransfer.h"
#include "assetdb/Task.h"
#include "core/FileUtils.h"
#include "core/SubstituteVariable.h"
#include "core/VelmarLog.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "engine/Time.h"
#include "package/CdpPackage.h"
#include "soup/TextSoup.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

std::string ParentOf(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

std::string LastComponent(std::string_view path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void Fail(bool* failed)
{
    if (failed)
        *failed = true;
}

VLXTask* TaskOf(ResultsLog* log) { return dynamic_cast<VLXTask*>(log); }

bool Cancelled(ResultsLog* log, VLXInstallPrompt* prompt)
{
    if (prompt && prompt->cancel.load())
        return true;
    const VLXTask* task = TaskOf(log);
    return task && task->IsCancelled();
}

void ReportNotInstalled(ResultsLog* log, const KUID& kuid)
{
    VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_install_cancelled");
}

// The prompt texts for an asset that is already installed, most specific first.
std::pair<const char*, const char*> PromptKeys(const VLXAssetRecord& record)
{
    if (record.IsOpenForEdit())
        return {"$vlx_prompt_openforedit", "$vlx_prompt_openforedit_log"};
    if (record.IsBuiltIn())
        return {"$vlx_prompt_builtin", "$vlx_prompt_builtin_log"};
    if (record.IsOnDownloadStation())
        return {"$vlx_prompt_dls_item", "$vlx_prompt_dls_item_log"};
    return {"$vlx_prompt_alreadyinstalled", "$vlx_prompt_alreadyinstalled_log"};
}

std::string KeyText(const char* key, const KUID& kuid)
{
    std::string text = LocalizeText(Nox::PString(key));
    SubstituteVariable(kuid.ToTagText(), text, "ASSET_KUID");
    return text;
}

// Writes the entry's files and configuration into a fresh folder in `parent` (where the working
// copy is or will be); the folder's name marks it as a transfer's, so one left by a killed
// process is removed at the next start. Returns the folder, or an empty text after reporting.
std::string FillBeside(const std::string& parent, const SoupRef& entry, const SoupRef& config, const KUID& kuid,
                       ResultsLog* log)
{
    const auto filled = VLXMakeFillingFolder(parent);
    if (!filled) {
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_failed_install", {{"cause", Nox::FileErrorText(errno)}});
        return {};
    }
    errno = 0;
    std::string error = ExtractPackageFiles(entry.GetContainer("files"), *filled, entry.GetString("compression"));
    // The package layer gives its own text; the system's reason (a full disk, ...) is added.
    if (!error.empty() && errno != 0)
        error += ": " + Nox::FileErrorText(errno);
    if (error.empty()) {
        if (const int code = Nox::WriteFileDurably(Nox::JoinPath(*filled, "config.txt"), WriteTextSoup(config)))
            error = Nox::FileErrorText(code);
    }
    if (!error.empty()) {
        Nox::File::Prune(*filled);
        ReportError("VLXInstallAsset> %s: %s", kuid.ToTagText().c_str(), error.c_str());
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_failed_install", {{"cause", error}});
        return {};
    }
    return *filled;
}

// Puts the filled folder in the working copy's place in one step; the old contents go.
bool SwapIntoWorkingCopy(const std::string& filled, const std::string& working)
{
    if (Nox::ExchangePaths(filled, working) == 0) {
        // The old contents now carry the marked name; a removal that fails is retried at start-up.
        Nox::File::Prune(filled);
        return true;
    }
    // No exchange on this file system: the old copy leaves its name first, then the new one
    // takes it.
    if (VLXRemoveFolderTree(working) != 0)
        return false;
    return Nox::RenamePath(filled, working) == 0;
}

}  // namespace

KUID VLXInstallAsset(const SoupRef& entry, ResultsLog* log, uint32_t mode, bool* failed, VLXInstallPrompt* prompt)
{
    static const Nox::PString kKuid("kuid"), kUsername("username"), kName("name");
    // 1. A published asset whose files are unchanged is registered as installed.
    if (MatchesDsid(entry))
        mode |= kInstallPublished;
    else
        mode &= ~uint32_t(kInstallPublished);
    const KUID kuid = entry.GetKUID(kKuid);
    if (kuid.IsNull()) {
        Fail(failed);
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_write_error");
        return KUID::Null;
    }
    const SoupRef config = PrepareInstalledConfig(entry);
    std::string name = config.GetString(kUsername);
    if (name.empty())
        name = config.GetString(kName);

    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    if (!lock) {
        Fail(failed);
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_write_error");
        return KUID::Null;
    }
    const std::string& root = VLXDatabaseRoot();

    // 2.
    const VLXAssetRecord* known = VLXLookupAsset(kuid);
    const bool installedBefore = known && known->IsLocallyAvailable();
    const bool openBefore = known && known->IsOpenForEdit();
    if (installedBefore) {
        if (prompt) {
            const auto [promptKey, logKey] = PromptKeys(*known);
            const int answer = prompt->Ask(KeyText(promptKey, kuid), KeyText(logKey, kuid), kuid, log);
            if (answer != 2 && answer != 3)
                return KUID::Null;
        }
        mode &= ~uint32_t(kInstallCommitNew);
    }

    // 3.-6. The new contents are complete on disk before they become or replace the working copy,
    // so a failure or a kill never leaves an empty or half-written working copy (which a commit
    // would publish). A new asset's working copy is the filled folder renamed into place.
    std::string filled;
    if (!openBefore && !installedBefore) {
        filled = FillBeside(Nox::JoinPath(root, "editing"), entry, config, kuid, log);
        if (filled.empty()) {
            Fail(failed);
            return KUID::Null;
        }
    }
    const VLXAssetHandle handle =
        known ? VLXOpenAsset(kuid, true, nullptr, filled) : VLXCreateAsset(kuid, false, nullptr, filled);
    // Not taken when the open found a copy to start from after all.
    const bool unused = !filled.empty() && Nox::File::Exists(filled) == 0;
    VLXAssetRecord* record = handle.IsEditable() ? VLXLookupAsset(kuid) : nullptr;
    if (!record || record->editingPath.empty()) {
        if (unused)
            Nox::File::Prune(filled);
        Fail(failed);
        VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_write_error");
        return KUID::Null;
    }
    if (!known && !name.empty()) {
        record->name = name;
        VLXRebuildSearchText(*record);
        VLXIndex().SortArray();
    }
    // Undoes what this call did to the asset; a working copy the user had open stays as it was.
    auto undo = [&] {
        if (!openBefore)
            VLXRevertAsset(handle, nullptr);
    };

    if (filled.empty() || unused) {
        const std::string working = Nox::JoinPath(root, record->editingPath);
        if (filled.empty())
            filled = FillBeside(ParentOf(working), entry, config, kuid, log);
        if (filled.empty()) {
            Fail(failed);
            undo();
            return KUID::Null;
        }
        if (!SwapIntoWorkingCopy(filled, working)) {
            Nox::File::Prune(filled);
            Fail(failed);
            VLXReportAsset(log, ResultSeverity::Error, kuid, "$vlx_overwrite_error");
            undo();
            return KUID::Null;
        }
    }
    VLXMarkChanged(kChangedRecords);

    // 7.
    if (mode & kInstallCommitNew) {
        const uint32_t flags = ((mode & kInstallPublished) ? kCommitAsInstalled | kCommitSkipFileCheck : 0u) |
                               (mode & kInstallNoCompression);
        if (!VLXCommitAsset(handle, flags, log)) {
            Fail(failed);
            return KUID::Null;
        }
    } else {
        VLXRefreshRecordFromFiles(VLXIndex(), *record, root);
    }
    // 8.
    record = VLXLookupAsset(kuid);
    if (record) {
        const uint64_t now = uint64_t(Nox::Time::TimeStamp());
        record->installTime = now;
        record->modifyTime = now;
    }
    VLXMarkChanged(kChangedRecords);
    VLXReportAsset(log, ResultSeverity::Success, kuid, "$vlx_installed");
    return kuid;
}

int VLXInstallPackage(std::string_view packagePath, ResultsLog* log, uint32_t mode, bool* failed,
                      VLXInstallPrompt* prompt)
{
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    CdpPackage package;
    if (!lock || !package.Read(packagePath).empty()) {
        Fail(failed);
        if (log) {
            ResultVariableList variables{{"file_path", std::string(packagePath)}};
            log->AddResult(ResultSeverity::Error, nullptr, LocalizeText("$vlx_unreadable_cdp"), &variables);
        }
        return 0;
    }
    VLXTask* task = TaskOf(log);
    if (task)
        task->SetTitle("Installing");
    const size_t total = package.AssetCount();
    int count = 0;
    for (size_t i = 0; i < total; ++i) {
        const SoupRef entry = package.GetAsset(i);
        const KUID kuid = entry.GetKUID("kuid");
        if (task) {
            task->SetProgress(double(i) / double(total));
            task->SetItem(i, total, kuid.ToTagText());
        }
        if (!VLXInstallAsset(entry, log, mode, failed, prompt).IsNull())
            ++count;
        if (i + 1 < total && Cancelled(log, prompt)) {
            Fail(failed);
            for (size_t rest = i + 1; rest < total; ++rest)
                ReportNotInstalled(log, package.GetAsset(rest).GetKUID("kuid"));
            break;
        }
    }
    if (task)
        task->SetItem(total, total, {});
    return count;
}

namespace {

void InstallAssetFolder(const std::string& folder, ResultsLog* log, uint32_t mode, bool* failed,
                        VLXInstallPrompt* prompt)
{
    // 1.
    SoupRef config = VLXReadAssetFolderConfig(folder);
    if (!config) {
        if (log) {
            ResultVariableList variables{{"file_path", folder}};
            log->AddResult(ResultSeverity::Warning, nullptr, LocalizeText("$vlx_unable_read_config_at"), &variables);
        }
        return;
    }
    // 2.-4. The entry carries the files as they are; asset-filename names the folder for old builds.
    SoupRef entry;
    if (!MakePackageEntry(config, folder, {}, 0, nullptr, entry)) {
        if (log) {
            ResultVariableList variables{{"file_path", folder}};
            log->AddResult(ResultSeverity::Warning, nullptr, LocalizeText("$vlx_skipping_asset_at"), &variables);
        }
        return;
    }
    VLXInstallAsset(entry, log, mode, failed, prompt);
}

int InstallFolderTree(const std::string& folder, ResultsLog* log, uint32_t mode, bool* failed,
                      VLXInstallPrompt* prompt, int& handled)
{
    if (folder.empty())
        return 0;
    if (!Nox::FindPathIgnoringCase(folder, "config.txt").empty() ||
        !Nox::FindPathIgnoringCase(folder, "config.chump").empty()) {
        if (VLXTask* task = TaskOf(log))
            task->SetItem(uint64_t(handled), 0, LastComponent(folder));
        InstallAssetFolder(folder, log, mode, failed, prompt);
        ++handled;
        return 1;
    }
    std::vector<Nox::FindEntry> entries;
    if (Nox::ListFolder(folder, entries) != 0)
        return 0;
    std::sort(entries.begin(), entries.end(),
              [](const Nox::FindEntry& a, const Nox::FindEntry& b) { return a.name < b.name; });
    int sum = 0;
    for (const Nox::FindEntry& child : entries) {
        if (!child.IsRealFolder())
            continue;
        sum += InstallFolderTree(Nox::JoinPath(folder, child.name), log, mode, failed, prompt, handled);
        if (Cancelled(log, prompt)) {
            Fail(failed);
            break;
        }
    }
    return sum;
}

}  // namespace

int VLXInstallFolder(std::string_view folderPath, ResultsLog* log, uint32_t mode, bool* failed,
                     VLXInstallPrompt* prompt)
{
    std::string folder(folderPath);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (VLXTask* task = TaskOf(log))
        task->SetTitle("Installing");
    int handled = 0;
    const int count = InstallFolderTree(folder, log, mode, failed, prompt, handled);
    if (Cancelled(log, prompt) && log)
        log->AddResult(ResultSeverity::Error, nullptr, LocalizeText("$vlx_install_folder_cancelled"));
    return count;
}

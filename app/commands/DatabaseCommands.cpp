// Operations of the database, package, validation and texture commands.
#include "app/commands/CommandOperations.h"

#include "app/ConsoleTask.h"
#include "assetdb/RepairDatabase.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/Installation.h"
#include "assetdb/PackageExport.h"
#include "assetdb/KuidGeneration.h"
#include "soup/SoupRef.h"
#include "assetdb/RecordsFromFolders.h"
#include "validation/TextureCompression.h"
#include "validation/ValidationRun.h"

#include <cstdio>

bool RunSetLanguage(ResultsLog&, AppContext&, std::string_view languageCode)
{
    // Stores the code as "language" in the "internet" container of the database settings.
    VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
    SoupRef& settings = VLXIndex().settings;
    settings.EnsureContainer();
    SoupRef internet = settings.GetContainer("internet");
    if (internet.IsEmpty()) {
        internet = SoupRef::NewContainer();
        settings.SetContainer("internet", internet);
    }
    if (internet.GetString("language") != languageCode) {
        internet.SetString("language", languageCode);
        VLXMarkChanged(kChangedSettings);
    }
    return true;
}

bool RunStatus(ResultsLog& log, AppContext& context, KUID kuid)
{
    VLXAssetInfo info;
    if (!VLXGetAssetInfo(kuid, info)) {
        log.AddResult(ResultSeverity::Error, kuid, "Unknown AssetID.");
        return false;
    }
    auto letter = [](bool state, char upper) { return state ? upper : char(upper - 'A' + 'a'); };
    const char flags[] = {letter(info.openForEdit, 'E'),       letter(info.installedLocally, 'I'),
                          letter(info.archived, 'A'),          letter(info.onDownloadStation, 'D'),
                          letter(info.locallyModified, 'L'),   letter(info.missingDependencies, 'M'),
                          letter(info.hasErrors, 'E'),         '\0'};
    fprintf(ConsoleOf(context), "+ %s : %s : %s : %s\n", kuid.ToTagText().c_str(), flags, info.categoryClass.c_str(),
            info.displayName.c_str());
    return true;
}

bool RunGenerateKuid(ResultsLog&, AppContext& context)
{
    KUID kuid = VLXGenerateKuid();
    fprintf(ConsoleOf(context), "<KUID2:%d:%u:%u>\n", kuid.userId, uint32_t(kuid.contentId), uint32_t(kuid.version));
    return !kuid.IsNull();
}

bool RunValidate(ResultsLog& log, AppContext&, KUID kuid)
{
    std::string folder;
    {
        VLXDatabaseLock lock;
        const VLXAssetRecord* record = VLXLookupAsset(kuid);
        if (record)
            folder = VLXRecordCheckFolder(*record, VLXDatabaseRoot());
        if (!record || folder.empty()) {
            log.AddResult(ResultSeverity::Error, kuid, record ? "Asset is not local." : "Unknown AssetID.");
            return false;
        }
    }
    // Findings are entries of the log tied to the asset; they do not fail the command.
    log.PushContext(MakeAssetProperty(kuid));
    KMXLib::ValidateAsset({}, folder, log);
    log.PopContext();
    return true;
}

namespace {

// A path as the user typed it means a place relative to the start directory.
std::string FromStartDirectory(const AppContext& context, std::string_view path)
{
    if (path.empty() || path.front() == '/' || context.startDirectory.empty())
        return std::string(path);
    std::string full = context.startDirectory;
    if (full.back() != '/')
        full += '/';
    full += path;
    return full;
}

}  // namespace

bool RunInstallCdp(ResultsLog& log, AppContext& context, std::string_view packagePath)
{
    // Ctrl-C stops the installation after the asset in hand; the rest is reported as not installed.
    ConsoleTask task;
    const int count = VLXInstallPackage(FromStartDirectory(context, packagePath), &task, kInstallCommitNew,
                                        nullptr, nullptr);
    task.Finished();
    log.CopyFrom(task);
    return count > 0 && !task.IsCancelled();
}

bool RunInstallFromPath(ResultsLog& log, AppContext& context, std::string_view folderPath)
{
    ConsoleTask task;
    const int count = VLXInstallFolder(FromStartDirectory(context, folderPath), &task, 0, nullptr, nullptr);
    task.Finished();
    log.CopyFrom(task);
    return count > 0 && !task.IsCancelled();
}

bool RunRepairDatabase(ResultsLog& log, AppContext& context, int mode)
{
    // From here on Ctrl-C cancels the repair instead of ending the process.
    ConsoleTask task;
    if (mode != VLXTaskRepairDatabase::kPatcher) {
        fputs("Repairing asset database (this may take some time)\n", ConsoleOf(context));
        // Out before the progress line starts on standard error, which may be the same terminal.
        fflush(ConsoleOf(context));
    }
    VLXTaskRepairDatabase repair(mode);
    repair.RunTask(task);
    log.CopyFrom(task);
    return task.ErrorCount() == 0;
}

bool RunCompressTexture(ResultsLog& log, AppContext&, std::string_view texturePath)
{
    return CompressTextures({}, texturePath, log) == kTexturesCompressed;
}

bool RunCreateCdp(ResultsLog& log, AppContext& context, std::string_view outputPath, std::span<const KUID> kuids)
{
    // Each KUID in order: a null one ends the command with "Invalid AssetID.", one not installed
    // locally with "Asset is not local." tied to it; the others join the package list.
    bool writeFailed = false;
    const std::string error = VLXCreatePackage(FromStartDirectory(context, outputPath), kuids, log, &writeFailed);
    if (writeFailed)
        fprintf(stderr, "%s\n", error.c_str());
    return error.empty();
}

bool RunDlsParse(ResultsLog& log, AppContext& context, std::string_view packagePath)
{
    return ProcessPackage(FromStartDirectory(context, packagePath), log);
}

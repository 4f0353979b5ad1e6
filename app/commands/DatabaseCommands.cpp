// Operations of the database, package, validation and texture commands.
#include "app/commands/CommandOperations.h"

#include "app/ConsoleTask.h"
#include "assetdb/RepairDatabase.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/KuidGeneration.h"
#include "soup/SoupRef.h"
#include "validation/TextureCompression.h"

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

bool RunValidate(ResultsLog& log, AppContext&, KUID) { return ReportNotAvailable(log); }

bool RunInstallCdp(ResultsLog& log, AppContext&, std::string_view) { return ReportNotAvailable(log); }

bool RunInstallFromPath(ResultsLog& log, AppContext&, std::string_view) { return ReportNotAvailable(log); }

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

bool RunCreateCdp(ResultsLog& log, AppContext&, std::string_view, std::span<const KUID> kuids)
{
    // Each KUID in order: a null one ends the command with "Invalid AssetID.", one not installed
    // locally with "Asset is not local." tied to it; the others join the package list.
    if (!kuids.empty() && kuids.front().IsNull()) {
        log.AddResult(ResultSeverity::Error, "Invalid AssetID.");
        return false;
    }
    return ReportNotAvailable(log);
}

bool RunDlsParse(ResultsLog& log, AppContext&, std::string_view) { return ReportNotAvailable(log); }

// The validation run of one asset folder and its configuration entry checks.
#include "validation/ValidationRun.h"
#include "engine/TextFormat.h"

#include <mutex>

#include "core/interfacetext/InterfaceText.h"
#include "core/results/ResultsLog.h"
#include "engine/File.h"
#include "engine/PString.h"
#include "soup/ChunkedSoup.h"
#include "validation/Container.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/LegacyUpgrade.h"
#include "validation/Messages.h"
#include "validation/SpecKeys.h"
#include "validation/TextureChecks.h"

namespace KMXLib {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return Nox::AsciiLowered(a) == Nox::AsciiLowered(b); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// An interface text added as an entry of the log. The system's ANSI text is UTF-8 here, so the
// looked-up text goes in as it is.
void AddInterfaceText(ResultsLog& log, ResultSeverity severity, const char* key)
{
    log.AddResult(severity, LocalizeText(Nox::PString(key)));
}

// Validations share the handler and the data manager, so two runs must never overlap.
std::recursive_mutex& RunLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

void ResetAssetState()
{
    DataManager& manager = DataManager::Instance();
    manager.ClearAssetState();
    manager.SetMeshFailure(false);
    manager.SetMeshAsset(false);
    manager.SetInArchive(false);
    manager.Facts().ForgetIfLarge();
    if (HasErrorHandler())
        Handler().Reset();
}

void CopyHandlerEntries(ResultsLog& log)
{
    for (const Finding& finding : Handler().Entries()) {
        if (finding.severity == Severity::Note)
            continue;
        log.AddResult(finding.severity == Severity::Error ? ResultSeverity::Error : ResultSeverity::Warning,
                      finding.message.str());
    }
}

std::string SpecNameForKind(const SoupRef& configuration, std::string_view kind)
{
    if (kind == "bridge") {
        const float height = configuration.GetFloat(Keys().height, 0.0f);
        if (height < -0.001f)
            return "bridge";
        if (height > 0.001f)
            return "tunnel";
        return "double-track";
    }
    if (kind == "track" && BuildCodeOf(DataManager::Instance().CurrentBuild()) < 290) {
        if (configuration.HasTag(Keys().chunkyMesh))
            return "chunky-track";
        if (configuration.HasTag(Keys().unitMesh))
            return "mesh-reducing-track";
        return "obsolete-track";
    }
    if (kind == "scenery" && configuration.HasTag(Keys().trackside))
        return "scenery-trackside";
    return std::string(kind);
}

bool ValidateRootConfiguration(Container& root, SoupRef& configuration)
{
    DataManager& manager = DataManager::Instance();
    manager.SetConfigurationBuild(configuration.GetFloat(Keys().velmarBuild, 1.3f));
    if (BuildCodeOf(manager.CurrentBuild()) < 290) {
        UpgradeLegacyConfig(configuration);
        configuration.SetFloat(Keys().velmarBuild, 2.9f);
    }

    const std::string kind = configuration.GetString(Keys().kind);
    if (kind.empty()) {
        Handler().AddError(&root, Text<Msg::KindMissing>());
        return false;
    }
    const std::string specName = SpecNameForKind(configuration, kind);
    const SoupRef spec = manager.FindKindSpec(specName);
    if (spec.IsEmpty()) {
        Handler().AddError(&root, Text<Msg::KindHasNoSpec>());
        return false;
    }

    root.name = Nox::PString(Nox::AsciiLowered(specName));
    root.specName = Nox::PString(specName);
    if (configuration.HasTag(Keys().alias)) {
        manager.SetMeshAsset(true);
        Handler().AddWarning(&root, Text<Msg::AliasUsed>());
    }
    manager.SetConfiguration(configuration);
    const bool bound = root.ValidateConfiguration(configuration, spec);
    // The spec's "top-level" flag is not needed: the root of a configuration always is one.
    root.topLevel = true;
    return bound;
}

bool ValidateConfig(const std::string& configPath, std::string_view archiveName, ResultsLog& log, Container& root,
                    SoupRef* preloaded)
{
    DataManager& manager = DataManager::Instance();
    manager.LoadSpecFiles();
    manager.SetAssetLocation(FolderOf(configPath), archiveName);
    Handler().Reset();

    SoupRef configuration;
    if (preloaded)
        configuration = *preloaded;
    else
        configuration.Load(configPath);
    configuration.EnsureContainer();
    // The upgrade may move tags of a chunked configuration within its own file; the bound tree
    // keeps no view of it, so its edits are dropped once validated, or the file would hold itself.
    struct DropEdits {
        const SoupRef& soup;
        ~DropEdits() { DiscardChunkedEdits(soup.Root()); }
    } dropEdits{configuration};

    const float build = configuration.GetFloat(Keys().velmarBuild, 1.3f);
    if (BuildCodeOf(build) >= 311) {
        AddInterfaceText(log, ResultSeverity::Error, "$kmx_future_asset");
        return false;
    }
    const std::string kind = configuration.GetString(Keys().kind);
    if (EqualsIgnoringCase(kind, "water")) {
        AddInterfaceText(log, ResultSeverity::Warning, "$kmx_obsolete_water");
        return true;
    }
    if (EqualsIgnoringCase(kind, "dyebox-skin")) {
        AddInterfaceText(log, ResultSeverity::Warning, "$kmx_obsolete_dyebox");
        return true;
    }
    if (manager.InArchive() && BuildCodeOf(build) < 290)
        return true;

    const bool ok = ValidateRootConfiguration(root, configuration);
    CopyHandlerEntries(log);
    return ok;
}

void ReportValidationCrash(const std::string& configPath, ResultsLog& log)
{
    ResultVariableList variables{{"file_path", configPath}};
    log.AddResult(ResultSeverity::Error, nullptr, LocalizeText(Nox::PString("$vlx_validating_crash")), &variables);
}

void RunValidation(const std::string& configPath, Container& root, ResultsLog& log, SoupRef* preloaded)
{
    try {
        if (ValidateConfig(configPath, {}, log, root, preloaded) && !root.tags.empty()) {
            DataManager& manager = DataManager::Instance();
            Handler().Reset();
            const std::string folder = manager.AssetFolder();
            bool passed = CheckTextures(folder, folder, manager.ListedFolders());
            passed = root.CheckAsExported() && passed;
            passed = root.RunContainerRules() && passed;
            // Findings that fail no step (KUID warnings, empty values) only matter next to a
            // failure of this phase.
            if (!passed)
                CopyHandlerEntries(log);
        }
        ResetAssetState();
    } catch (...) {
        ReportValidationCrash(configPath, log);
    }
}

namespace {

// "config.chump" when the folder holds it, else "config.txt"; empty when it holds neither.
std::string ChooseConfiguration(std::string_view assetFolder)
{
    for (const char* name : {"config.chump", "config.txt"}) {
        std::string path = Nox::JoinPath(assetFolder, name);
        if (Nox::File::Exists(path) == 0 && !Nox::File::IsFolder(path))
            return path;
    }
    return {};
}

bool ValidateChosen(std::string_view archiveName, std::string_view assetFolder, const std::string& configPath,
                    SoupRef* preloaded, const FolderListings* listed, ResultsLog& log)
{
    const int32_t errorsBefore = log.ErrorCount();
    {
        Container root(Nox::PString(), nullptr, Nox::PString(), 0, Nox::PString());
        try {
            // Nothing of an earlier run, finished or crashed, may reach this one.
            ResetAssetState();
            DataManager& manager = DataManager::Instance();
            if (!archiveName.empty()) {
                const std::string archive = Nox::JoinPath(manager.InstallRoot(), std::string(archiveName) + ".ja");
                manager.SetInArchive(Nox::File::Exists(archive) == 0);
            }
            manager.SetAssetLocation(assetFolder, archiveName);
            manager.SetListedFolders(listed);
        } catch (...) {
            ReportValidationCrash(configPath, log);
            return false;
        }
        RunValidation(configPath, root, log, preloaded);
        // The registrations point into the tree that goes away now.
        if (DataManager::Exists())
            DataManager::Instance().ClearAssetState();
    }
    if (DataManager::Exists())
        DataManager::Instance().SetInArchive(false);
    return log.ErrorCount() == errorsBefore;
}

} // namespace

bool ValidateAsset(std::string_view archiveName, std::string_view assetFolder, ResultsLog& log)
{
    // Record refreshes call this while they hold the database lock, whose taking is not
    // re-entrant while the index loads; the run lock alone keeps validations apart.
    std::lock_guard runLock(RunLock());
    const std::string configPath = ChooseConfiguration(assetFolder);
    if (configPath.empty())
        return false;
    return ValidateChosen(archiveName, assetFolder, configPath, nullptr, nullptr, log);
}

VLXPreparedValidation PrepareValidation(std::string_view assetFolder)
{
    VLXPreparedValidation prepared;
    prepared.folder = std::string(assetFolder);
    prepared.configPath = ChooseConfiguration(assetFolder);
    if (!prepared.configPath.empty())
        prepared.configuration.Load(prepared.configPath);
    return prepared;
}

bool ValidatePrepared(VLXPreparedValidation& prepared, ResultsLog& log)
{
    std::lock_guard runLock(RunLock());
    if (prepared.configPath.empty())
        return false;
    return ValidateChosen({}, prepared.folder, prepared.configPath, &prepared.configuration,
                          prepared.listings.empty() ? nullptr : &prepared.listings, log);
}

} // namespace KMXLib

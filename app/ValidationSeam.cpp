// Start-up and tear-down of the validation library.
#include "app/ValidationSeam.h"

#include "assetdb/RecordsFromFolders.h"
#include "core/results/ResultsLog.h"
#include "engine/Render.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/ValidationRun.h"

void CreateValidationErrorHandler() { KMXLib::CreateErrorHandler(); }

bool InitialiseValidationLibrary(std::string_view dataFolder)
{
    if (!KMXLib::InitialiseValidation(dataFolder))
        return false;
    // From now on every record refreshed from its files gets its faulty and warning flags.
    // A rebuild reads and parses the configurations ahead on its reader threads.
    VLXSetFolderValidation({[](std::string_view folder, ResultsLog& log) { return KMXLib::ValidateAsset({}, folder, log); },
                            KMXLib::PrepareValidation, KMXLib::ValidatePrepared});
    return true;
}

void AttachValidationToEngine(Nox::ResourceSystem* resources, Nox::RenderKernel* render)
{
    // The program's mesh materials are its plug-ins: the engine learns them before the preload.
    for (const char* material : KMXLib::kPreloadedMaterials)
        Nox::RegisterMaterialType(material);
    if (KMXLib::DataManager::Exists()) {
        KMXLib::DataManager::Instance().AttachEngine(resources, render);
        KMXLib::DataManager::Instance().RegisterVelmarBumpVertexType();
    }
}

void ReleaseValidationLibrary()
{
    VLXSetFolderValidator(nullptr);
    KMXLib::ShutdownValidation();
}

void DeleteValidationErrorHandler() { KMXLib::DeleteErrorHandler(); }

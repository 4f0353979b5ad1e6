// Start-up and tear-down of the validation library.
#include "app/ValidationSeam.h"

#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"

void CreateValidationErrorHandler() { KMXLib::CreateErrorHandler(); }

bool InitialiseValidationLibrary(std::string_view dataFolder) { return KMXLib::InitialiseValidation(dataFolder); }

void AttachValidationToEngine(Nox::ResourceSystem* resources, Nox::RenderKernel* render)
{
    if (KMXLib::DataManager::Exists())
        KMXLib::DataManager::Instance().AttachEngine(resources, render);
}

void ReleaseValidationLibrary() { KMXLib::ShutdownValidation(); }

void DeleteValidationErrorHandler() { KMXLib::DeleteErrorHandler(); }

// Start-up and tear-down of the validation library.
#include "app/ValidationSeam.h"

#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"

void CreateValidationErrorHandler() { KMXLib::CreateErrorHandler(); }

bool InitialiseValidationLibrary(std::string_view dataFolder) { return KMXLib::InitialiseValidation(dataFolder); }

void AttachValidationToEngine(AppContext& context)
{
    if (KMXLib::DataManager::Exists())
        KMXLib::DataManager::Instance().AttachEngine(context.os, context.resourceSystem, context.renderKernel);
}

void ReleaseValidationLibrary() { KMXLib::ShutdownValidation(); }

void DeleteValidationErrorHandler() { KMXLib::DeleteErrorHandler(); }

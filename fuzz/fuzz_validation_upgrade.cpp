// Fuzz target: a configuration upgraded from a legacy build and validated as a root container
// against fuzzed spec files.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "soup/SoupRef.h"
#include "soup/TextSoup.h"
#include "validation/Container.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/LegacyUpgrade.h"
#include "validation/ValidationRun.h"
#include "fuzz/FuzzParts.h"

// The input is two parts separated by a line holding "===": a spec file (text soup) and the
// configuration (text soup). Anything after a further "===" line is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    SoupRef specs, config;
    ReadTextSoup(specs, NextPart(rest));
    ReadTextSoup(config, NextPart(rest));

    KMXLib::CreateErrorHandler();
    // No data folder: the manager exists with empty tables, and nothing is read from disk.
    KMXLib::InitialiseValidation("/nonexistent-kmx-fuzz/KMXData/", "");
    KMXLib::DataManager& manager = KMXLib::DataManager::Instance();
    manager.MergeSpecs(specs);
    manager.SetKuidLookup({});

    // The upgrade alone, on a copy, as the entry checks of a legacy configuration run it.
    SoupRef upgraded;
    upgraded.CopyFrom(config);
    KMXLib::UpgradeLegacyConfig(upgraded);

    // The whole root validation: upgrade when the build asks for it, kind remapping, bind,
    // export and the container rules; then once more with the export's checks alone, as
    // validation runs them, which must find exactly the same.
    std::vector<std::string> findings[2];
    bool passed[2] = {false, false};
    for (int checkOnly = 0; checkOnly < 2; ++checkOnly) {
        SoupRef copy;
        copy.CopyFrom(config);
        KMXLib::Container root(Nox::PString(), nullptr, Nox::PString(), 0, Nox::PString());
        if (KMXLib::ValidateRootConfiguration(root, copy) && !root.tags.empty()) {
            SoupRef exported = SoupRef::NewContainer();
            passed[checkOnly] = checkOnly ? root.CheckAsExported() : root.Export(exported);
            passed[checkOnly] = root.RunContainerRules() && passed[checkOnly];
        }
        for (const KMXLib::Finding& f : KMXLib::Handler().Entries()) {
            if (f.message.size() > (1u << 20))
                std::abort();
            findings[checkOnly].push_back(f.message.str());
        }
        KMXLib::ResetAssetState();
    }
    if (passed[0] != passed[1] || findings[0] != findings[1])
        std::abort();
    manager.ClearAssetState();
    KMXLib::ShutdownValidation();
    KMXLib::DeleteErrorHandler();
    return 0;
}

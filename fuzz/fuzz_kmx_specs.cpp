// Fuzz target: spec files and a string table read as text soups, then a configuration bound to
// the first top-level spec, exported, its rules run and its findings formatted.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "soup/SoupRef.h"
#include "soup/TextSoup.h"
#include "validation/Container.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "fuzz/FuzzParts.h"

// The input is three text soups separated by lines holding "===": spec file, string table,
// configuration.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    SoupRef specs, table, config;
    ReadTextSoup(specs, NextPart(rest));
    ReadTextSoup(table, NextPart(rest));
    ReadTextSoup(config, NextPart(rest));

    KMXLib::CreateErrorHandler();
    // No data folder: the manager exists with empty tables, and nothing is read from disk.
    KMXLib::InitialiseValidation("/nonexistent-kmx-fuzz/KMXData/", "");
    KMXLib::DataManager& manager = KMXLib::DataManager::Instance();
    manager.MergeSpecs(specs);
    manager.SetStringTable(table);
    manager.SetKuidLookup({});
    manager.SetConfiguration(config);
    manager.SetConfigurationBuild(config.GetFloat("velmar-build", 3.1f));

    const SoupRef& soup = manager.SpecSoup();
    for (size_t i = 0; i < soup.GetTagCount(); ++i) {
        const Nox::PString name = soup.GetTagName(i);
        const SoupRef spec = manager.FindKindSpec(name.view());
        if (!spec)
            continue;
        {
            KMXLib::Container root(name, nullptr, name, -1, {});
            if (root.ValidateConfiguration(config, spec)) {
                SoupRef exported = SoupRef::NewContainer();
                root.Export(exported);
                root.RunContainerRules();
            }
            for (const KMXLib::Finding& f : KMXLib::Handler().Entries())
                if (f.message.size() > (1u << 20))
                    std::abort();
            KMXLib::Handler().Reset();
        }
        break;
    }
    manager.ClearAssetState();
    KMXLib::ShutdownValidation();
    return 0;
}

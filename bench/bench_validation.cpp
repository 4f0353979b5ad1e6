// Validation speed: binding and checking generated traincar configurations against the shipped
// KMXData, with reading the same configurations as text soups as the baseline; the upgrade of
// legacy configurations, with reading them as the baseline; and the start-up cost of loading
// KMXData, with reading its files as plain soups as the baseline.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/File.h"
#include "soup/SoupRef.h"
#include "soup/TextSoup.h"
#include "validation/Container.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/LegacyUpgrade.h"

namespace {

const char* const kDataFolder = VELMAR_SOURCE_DIR "/data/KMXData/";
constexpr int kConfigurations = 10000;

// Traincar configurations from a seeded generator, in text form; about one in five has a fault
// (an unknown tag, a negative mass or an era that is not in the list).
std::vector<std::string> GenerateTraincars()
{
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> number(1, 99999);
    std::uniform_int_distribution<int> fault(0, 14);
    const char* eras[] = {"1920s", "1950s;1960s", "1990s", "2010s;2020s", "1880s"};
    std::vector<std::string> out;
    for (int i = 0; i < kConfigurations; ++i) {
        const int f = fault(random);
        std::string t;
        t += "kuid <kuid:523041:" + std::to_string(number(random)) + ">\r\n";
        t += "username \"Generated wagon " + std::to_string(i) + "\"\r\n";
        t += "kind \"traincar\"\r\nvelmar-build 3.7\r\ncategory-class \"XB\"\r\n";
        t += std::string("category-era \"") + (f == 1 ? "steam age" : eras[i % 5]) + "\"\r\n";
        t += "mass " + std::to_string(f == 2 ? -5 : number(random)) + "\r\n";
        t += "max-coupler-gap 0.15\r\n";
        if (f == 3)
            t += "wheel-count 8\r\n";
        t += "description \"A four-wheeled wagon used for tests\"\r\n";
        t += "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"body.im\"\r\n    auto-create 1\r\n  }\r\n";
        t += "  wheels\r\n  {\r\n    mesh \"wheels.im\"\r\n    att-parent \"default\"\r\n  }\r\n}\r\n";
        t += "bogeys\r\n{\r\n  0\r\n  {\r\n    bogey <kuid:523041:2>\r\n  }\r\n  1\r\n  {\r\n    bogey <kuid:523041:2>\r\n"
             "    reversed 1\r\n  }\r\n}\r\n";
        t += "thumbnails\r\n{\r\n  0\r\n  {\r\n    image \"thumb.jpg\"\r\n    width 240\r\n    height 180\r\n  }\r\n}\r\n";
        out.push_back(std::move(t));
    }
    return out;
}

const std::vector<std::string>& Traincars()
{
    static const std::vector<std::string> configs = GenerateTraincars();
    return configs;
}

// Reads every configuration text into a soup: the baseline the validation figures compare with.
void ReadConfigurations(benchmark::State& state, const std::vector<std::string>& configs)
{
    for (auto _ : state) {
        for (const std::string& text : configs) {
            SoupRef soup;
            ReadTextSoup(soup, text);
            benchmark::DoNotOptimize(soup.Get());
        }
    }
    state.counters["configurations/s"] =
        benchmark::Counter(double(configs.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadTraincarsBaseline(benchmark::State& state) { ReadConfigurations(state, Traincars()); }
BENCHMARK(BM_ReadTraincarsBaseline)->Unit(benchmark::kMillisecond);

void BM_ReadBindAndCheckTraincars(benchmark::State& state)
{
    KMXLib::CreateErrorHandler();
    KMXLib::InitialiseValidation(kDataFolder, "");
    KMXLib::DataManager& manager = KMXLib::DataManager::Instance();
    manager.SetKuidLookup([](const KUID& kuid) {
        KMXLib::KuidFacts facts;
        facts.kuid = kuid;
        facts.known = facts.local = true;
        return facts;
    });
    const SoupRef spec = manager.FindKindSpec("traincar");
    const auto& configs = Traincars();
    size_t findings = 0;
    for (auto _ : state) {
        for (const std::string& text : configs) {
            SoupRef config;
            ReadTextSoup(config, text);
            manager.SetConfiguration(config);
            manager.SetConfigurationBuild(3.7f);
            {
                KMXLib::Container root("traincar", nullptr, "traincar", -1, {});
                if (root.ValidateConfiguration(config, spec)) {
                    SoupRef exported = SoupRef::NewContainer();
                    root.Export(exported);
                    root.RunContainerRules();
                }
                findings += KMXLib::Handler().Entries().size();
                KMXLib::Handler().Reset();
            }
            manager.ClearAssetState();
        }
    }
    state.counters["configurations/s"] =
        benchmark::Counter(double(configs.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["findings/run"] = double(findings) / double(state.iterations());
    KMXLib::ShutdownValidation();
    KMXLib::DeleteErrorHandler();
}
BENCHMARK(BM_ReadBindAndCheckTraincars)->Unit(benchmark::kMillisecond);

// Legacy configurations as the rebuild meets them (builds 2.0 to 2.8 of the common kinds, with
// numbered categories and a company), and one in four with the further legacy tags of older
// content: stray text tags, old names to rename, numbered lines, cached entries, kind tags.
std::vector<std::string> GenerateLegacyConfigurations()
{
    constexpr int kLegacy = 2000;
    std::mt19937 random(20261214);
    const char* kinds[] = {"traincar", "scenery", "buildable", "industry", "track", "mesh",
                           "groundtexture", "bridge", "profile", "bogey", "interior", "mojunction"};
    std::vector<std::string> out;
    for (int n = 0; n < kLegacy; ++n) {
        const char* kind = kinds[random() % std::size(kinds)];
        std::string t;
        t += "kuid <kuid2:" + std::to_string(100000 + n % 500) + ":" + std::to_string(n) + ":1>\r\n";
        t += std::string("kind ") + kind + "\r\n";
        t += "username \"Generated asset " + std::to_string(n) + "\"\r\n";
        t += "velmar-build 2." + std::to_string(random() % 9) + "\r\n";
        t += std::string("category-region-0 ") + ((n % 2) ? "Germany" : "AU") + "\r\n";
        t += "category-era-0 19" + std::to_string(random() % 10) + "0s\r\n";
        t += "company \"Works " + std::to_string(n % 97) + " (Rail), Ltd.\"\r\n";
        if (n % 4 == 0) {
            // Scenery would load its mesh from the asset folder: not the upgrade's own cost.
            if (std::string_view(kind) != "scenery")
                t += "asset-filename \"shape\"\r\n";
            t += "category-era-1 1960\r\nauteur \"Someone\"\r\n"
                 "organization \"Club\"\r\nthumbnail \"t.jpg\"\r\nrem \"old\"\r\nname-de \"Form\"\r\n"
                 "version 2\r\nlicense \"\"\r\nlight 1\r\nheight 2\r\n0 \"first line\"\r\n1 \"second\"\r\n"
                 "copyright\r\nicon-texture \"icon.tga\"\r\n";
        }
        t += "description \"A generated asset used to measure the legacy upgrade; it carries the tags that "
             "ordinary content carries.\"\r\n";
        t += "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"asset.im\"\r\n    auto-create 1\r\n  }\r\n}\r\n";
        t += "thumbnails\r\n{\r\n  0\r\n  {\r\n    image \"thumb.jpg\"\r\n    width 240\r\n    height 180\r\n"
             "  }\r\n}\r\n";
        out.push_back(std::move(t));
    }
    return out;
}

const std::vector<std::string>& LegacyConfigurations()
{
    static const std::vector<std::string> configs = GenerateLegacyConfigurations();
    return configs;
}

// Reading the legacy configurations: the work the reader threads do before the upgrade runs.
void BM_ReadLegacyConfigsBaseline(benchmark::State& state) { ReadConfigurations(state, LegacyConfigurations()); }
BENCHMARK(BM_ReadLegacyConfigsBaseline)->Unit(benchmark::kMillisecond);

// The upgrade alone, against the shipped KMXData: the configurations are read before the clock runs.
void BM_UpgradeLegacyConfigs(benchmark::State& state)
{
    KMXLib::CreateErrorHandler();
    KMXLib::InitialiseValidation(kDataFolder, "");
    KMXLib::DataManager::Instance().LoadSpecFiles();
    const auto& configs = LegacyConfigurations();
    std::vector<SoupRef> soups(configs.size());
    size_t tags = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < configs.size(); ++i)
            ReadTextSoup(soups[i], configs[i]);
        state.ResumeTiming();
        for (SoupRef& soup : soups)
            KMXLib::UpgradeLegacyConfig(soup);
        state.PauseTiming();
        tags = 0;
        for (SoupRef& soup : soups)
            tags += soup.GetTagCount();
        KMXLib::DataManager::Instance().ClearAssetState();
        state.ResumeTiming();
    }
    state.counters["configurations/s"] =
        benchmark::Counter(double(configs.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tags"] = double(tags);
    soups.clear();
    KMXLib::ShutdownValidation();
    KMXLib::DeleteErrorHandler();
}
BENCHMARK(BM_UpgradeLegacyConfigs)->Unit(benchmark::kMillisecond);

void BM_LoadFilesBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        for (const char* name : {"stringtable.txt", "inheritance.txt", "kind.txt", "container.txt"}) {
            SoupRef soup;
            soup.Load(std::string(kDataFolder) + name);
            benchmark::DoNotOptimize(soup.Get());
        }
    }
}
BENCHMARK(BM_LoadFilesBaseline)->Unit(benchmark::kMillisecond);

void BM_StartUpOnKMXData(benchmark::State& state)
{
    for (auto _ : state) {
        KMXLib::InitialiseValidation(kDataFolder, "");
        KMXLib::DataManager::Instance().LoadSpecFiles();
        KMXLib::ShutdownValidation();
    }
}
BENCHMARK(BM_StartUpOnKMXData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

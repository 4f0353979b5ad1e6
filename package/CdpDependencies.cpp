// What an asset configuration depends on and makes obsolete, and completing its kuid-table.
#include "package/CdpPackage.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "engine/TextFormat.h"
#include "soup/ACSConverter.h"
#include "soup/TDBContainerTag.h"
#include "soup/TDBDataTag.h"

namespace {

// The KUID a tag holds: a KUID value, or a text read by `strict` rules; null otherwise.
KUID KuidOfTag(const ACSChunk& tag, bool strict)
{
    switch (tag.GetKind()) {
    case ChunkKind::KUID:
        return KUID::Unpack(tag.GetBytes());
    case ChunkKind::Text: {
        const auto bytes = tag.GetBytes();
        if (bytes.empty()) return KUID::Null;  // a text without value has no data at all
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        return KUID::Parse(std::string_view(text, strnlen(text, bytes.size())), strict);
    }
    default:
        return KUID::Null;
    }
}

// Every KUID tag, and every text that is a KUID in strict form, depth-first in child order.
void WalkKuids(const ACSChunk& node, std::vector<KUID>& out, int depth)
{
    if (depth > kMaxSoupDepth) return;
    const size_t count = node.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        ChunkRef child = node.GetChildAt(i);
        if (child->GetKind() == ChunkKind::Container) {
            WalkKuids(*child, out, depth + 1);
            continue;
        }
        const KUID kuid = KuidOfTag(*child, true);
        if (!kuid.IsNull()) out.push_back(kuid);
    }
}

std::vector<KUID> Unique(const std::vector<KUID>& kuids, const std::vector<KUID>& excluded)
{
    std::unordered_set<KUID> seen(excluded.begin(), excluded.end());
    std::vector<KUID> result;
    for (const KUID& kuid : kuids)
        if (seen.insert(kuid).second) result.push_back(kuid);
    return result;
}

// Tag names looked up for every entry each time a package's tables are rebuilt; interned once.
struct DependencyTagNames {
    Nox::PString kuidTable{"kuid-table"};
    Nox::PString obsoleteTable{"obsolete-table"};
    Nox::PString obsoletesKuid{"obsoletes-kuid"};
    Nox::PString kind{"kind"};
    Nox::PString engine{"engine"};
    Nox::PString interior{"interior"};
    Nox::PString named[11] = {"alias",    "bridgetrack", "bogey",     "preview-mesh-kuid", "map-kuid",   "product-category",
                              "bogey-1",  "bogey-1-r",   "interior",  "enginespec",        "enginesound"};
};

const DependencyTagNames& Names()
{
    static const DependencyTagNames names;
    return names;
}

constexpr KUID kDefaultInterior{-10, 172, 127};

}  // namespace

std::vector<KUID> ReadKuidList(const SoupRef& list)
{
    std::vector<KUID> result;
    if (!list) return result;
    const size_t count = list->GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        const KUID kuid = KuidOfTag(*list->GetChildAt(i), false);
        if (!kuid.IsNull()) result.push_back(kuid);
    }
    return result;
}

SoupRef MakeKuidList(const std::vector<KUID>& kuids)
{
    SoupRef list = SoupRef::NewContainer();
    auto* container = static_cast<TDBContainerTag*>(list.Get());
    container->Reserve(kuids.size());
    int index = 0;
    for (const KUID& kuid : kuids) {
        if (kuid.IsNull()) continue;
        const auto packed = kuid.Pack();
        container->AddChild(Nox::PString(std::to_string(index++)),
                            ChunkRef(new TDBDataTag(ChunkKind::KUID, std::span<const uint8_t>(packed))));
    }
    return list;
}

std::vector<KUID> CollectDependencies(const SoupRef& config, const KUID& own)
{
    std::vector<KUID> found;
    std::vector<KUID> excluded;
    if (!config) return found;
    const DependencyTagNames& names = Names();
    WalkKuids(*config.Get(), found, 0);
    for (const KUID& kuid : ReadKuidList(config.GetContainer(names.kuidTable))) found.push_back(kuid);
    excluded = ReadKuidList(config.GetContainer(names.obsoleteTable));
    excluded.push_back(own);
    for (const Nox::PString& name : names.named) {
        const KUID kuid = config.GetKUID(name);
        if (!kuid.IsNull()) found.push_back(kuid);
    }
    if (Nox::EqualsIgnoreCase(config.GetString(names.kind), "traincar") && config.GetInt(names.engine, -1) == 1 &&
        config.GetKUID(names.interior).IsNull())
        found.push_back(kDefaultInterior);
    return Unique(found, excluded);
}

std::vector<KUID> CollectObsoletes(const SoupRef& config, const KUID& own)
{
    std::vector<KUID> found = ReadKuidList(config.GetContainer(Names().obsoleteTable));
    const KUID obsoletes = config.GetKUID(Names().obsoletesKuid);
    if (!obsoletes.IsNull()) found.push_back(obsoletes);
    return Unique(found, {own});
}

bool CompleteKuidTable(SoupRef& config, const std::vector<KUID>& dependencies)
{
    config.EnsureContainer();
    SoupRef table = config.GetContainer("kuid-table");
    if (table && !dynamic_cast<TDBContainerTag*>(table.Get())) {
        // A table read from a file is a view of it; re-attached to that file it would keep the
        // file alive forever, so an in-memory copy takes its place.
        SoupRef copy;
        copy.CopyFrom(table);
        table = copy;
    }
    bool added = false;
    if (table && table->GetChildCount() > 0) {
        // Existing entries stay as they are; missing dependencies follow under the numbers
        // after the largest one in use. A table with nothing to add is kept whole.
        std::unordered_set<KUID> listed;
        for (const KUID& kuid : ReadKuidList(table)) listed.insert(kuid);
        int64_t next = 0;
        const size_t count = table->GetChildCount();
        for (size_t i = 0; i < count; ++i) {
            if (const auto number = ScanInt(table->GetChildName(i).view()))
                next = std::max<int64_t>(next, int64_t(*number) + 1);
        }
        for (const KUID& kuid : dependencies) {
            if (kuid.IsNull() || !listed.insert(kuid).second) continue;
            const auto packed = kuid.Pack();
            table->AddChild(Nox::PString(std::to_string(next++)),
                            ChunkRef(new TDBDataTag(ChunkKind::KUID, std::span<const uint8_t>(packed))));
            added = true;
        }
    } else {
        table = MakeKuidList(dependencies);
        added = table->GetChildCount() > 0;
    }
    config.SetContainer("kuid-table", table);
    return added;
}

SoupRef PrepareInstalledConfig(const SoupRef& entry, bool* changed)
{
    SoupRef config;
    config.CopyFrom(entry);
    bool altered = false;
    for (const char* name : {"files", "dsid", "compression", "folder-icon"}) config.RemoveTag(name);
    if (config->GetChild("kind")->GetKind() != ChunkKind::Null) {
        const std::string kind = config.GetString("kind");
        std::string lowered = kind;
        for (char& c : lowered) c = Nox::AsciiLower(c);
        if (lowered != kind) {
            // Changed in place, so "kind" keeps its position among the tags.
            config->GetChild("kind")->SetData(ChunkKind::Text, ACSRawDataCore::FromText(lowered));
            altered = true;
        }
    }
    if (!config->GetChild(".cache")->IsNullChunk()) {
        config.RemoveTag(".cache");
        altered = true;
    }
    const KUID own = config.GetKUID("kuid");
    if (CompleteKuidTable(config, CollectDependencies(config, own))) altered = true;
    if (changed) *changed = altered;
    return config;
}

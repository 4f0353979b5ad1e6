// Dependencies and obsolete relations read from configurations, and their tables in the index.
#include "assetdb/RecordRelations.h"

#include "soup/ACSChunk.h"
#include "soup/ACSConverter.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Appends only a non-null KUID not yet in the list, so the list keeps first-seen order; the search
// is linear in the list's length.
void AddOnce(std::vector<KUID>& list, const KUID& kuid)
{
    if (!kuid.IsNull() && std::find(list.begin(), list.end(), kuid) == list.end())
        list.push_back(kuid);
}

} // namespace

std::vector<KUID> VLXReadKuidList(const SoupRef& list)
{
    std::vector<KUID> kuids;
    if (list.IsEmpty())
        return kuids;
    const size_t count = list->GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        ChunkRef child = list->GetChildAt(i);
        if (!child || child->GetKind() == ChunkKind::Container)
            continue;
        RawValue value = ConvertValue(child->GetKind(), child->GetValue(), ChunkKind::KUID);
        // Any non-container child is converted to a KUID; only a result of exactly 8 bytes is
        // unpacked, and a failed conversion or any other size skips the child.
        if (value && value->Size() == 8) {
            const KUID kuid = KUID::Unpack(value->Bytes());
            if (!kuid.IsNull())
                kuids.push_back(kuid);
        }
    }
    return kuids;
}

std::vector<KUID> VLXConfigObsoletes(const SoupRef& config, const KUID& self)
{
    std::vector<KUID> out;
    for (const KUID& kuid : VLXReadKuidList(config.GetContainer("obsolete-table")))
        AddOnce(out, kuid);
    // Appended after the table, so a KUID named in both appears once, at its table position.
    AddOnce(out, config.GetKUID("obsoletes-kuid"));
    std::erase(out, self);
    return out;
}

std::vector<KUID> VLXConfigDependencies(const SoupRef& config, const KUID& self)
{
    // Worked out first so that a KUID both listed and obsoleted is left out: kuid-table {A, B, A}
    // with obsoletes {B} gives {A}.
    const std::vector<KUID> obsoletes = VLXConfigObsoletes(config, self);
    std::vector<KUID> out;
    for (const KUID& kuid : VLXReadKuidList(config.GetContainer("kuid-table")))
        if (kuid != self && std::find(obsoletes.begin(), obsoletes.end(), kuid) == obsoletes.end())
            AddOnce(out, kuid);
    return out;
}

void VLXSetRequiredKuids(VLXDependencyTable& table, const KUID& kuid, const std::vector<KUID>& required)
{
    const VLXDependencyEntry* existing = table.Find(kuid);
    // Returning here keeps Get from creating an empty entry for an asset that requires nothing.
    if (!existing && required.empty())
        return;
    std::vector<KUID> previous = existing ? existing->requiredKuids : std::vector<KUID>{};
    // Only dropped requirements lose `kuid` from their reverse list: previous {A, B}, required {B,
    // C} removes it from A, leaves B, and the loop below adds it to C.
    for (const KUID& old : previous)
        if (std::find(required.begin(), required.end(), old) == required.end())
            std::erase(table.Get(old).requiringKuids, kuid);
    table.Get(kuid).requiredKuids = required;
    for (const KUID& dep : required) {
        std::vector<KUID>& requiring = table.Get(dep).requiringKuids;
        if (std::find(requiring.begin(), requiring.end(), kuid) == requiring.end())
            requiring.push_back(kuid);
    }
}

void VLXResolveObsoleteChains(VLXAssetIndex& index)
{
    index.obsoleteMap.Clear();
    for (const VLXKuidMapEntry& direct : index.kuidMap2.Entries()) {
        KUID target = direct.target;
        // Seeding with both ends stops chains that loop back to the source or first target.
        std::unordered_set<KUID> seen{direct.source, target};
        while (const VLXKuidMapEntry* next = index.kuidMap2.Find(target)) {
            // On a repeat, target stays at the last new KUID: A→B, B→C, C→B maps A to C.
            if (!seen.insert(next->target).second)
                break;
            target = next->target;
        }
        index.obsoleteMap.Set({direct.source, target, KUID::Null});
    }
}

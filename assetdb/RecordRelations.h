// What an asset's configuration says about other assets: the KUIDs it requires and the KUIDs it makes obsolete.
#pragma once

#include "assetdb/AssetIndex.h"
#include "soup/SoupRef.h"

#include <vector>

// The KUIDs of a KUID list (a container whose children hold KUIDs; children that hold no KUID,
// and null KUIDs, are skipped), in list order.
std::vector<KUID> VLXReadKuidList(const SoupRef& list);

// The assets `config` (of the asset `self`) makes obsolete: its obsolete-table list, then its
// obsoletes-kuid, without repeats and without `self`.
std::vector<KUID> VLXConfigObsoletes(const SoupRef& config, const KUID& self);
// The assets `config` (of the asset `self`) requires: its kuid-table list, without repeats,
// without `self` and without what it makes obsolete.
std::vector<KUID> VLXConfigDependencies(const SoupRef& config, const KUID& self);

// Replaces what the dependency table says `kuid` requires by `required`, keeping the reverse
// ("required by") lists of the other entries in step.
void VLXSetRequiredKuids(VLXDependencyTable& table, const KUID& kuid, const std::vector<KUID>& required);

// Fills KUID mapping table 1 from the direct obsolete relations held in table 2 (an obsoleted
// KUID to the asset that names it): each obsoleted KUID maps to the end of its chain, the asset
// that is not itself made obsolete (a chain that loops ends where it would repeat).
void VLXResolveObsoleteChains(VLXAssetIndex& index);

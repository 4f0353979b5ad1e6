// The steps of the legacy upgrade that read the attachment points of the meshes they name.
#pragma once

#include <string>

#include "soup/SoupRef.h"

namespace KMXLib {

// "mocrossing": the mesh table from "mode0", and "attached-track" from the road and track
// attachment-point pairs of its mesh. `buildTable` says whether the upgrade builds mesh tables.
void RewriteCrossing(SoupRef& configuration, bool buildTable);
// "turntable": the mesh table from "mode0" and "mode1", and "attached-track" from the outer
// track pairs of the first mesh and the inner track pairs of the second.
void RewriteTurntable(SoupRef& configuration, bool buildTable);
// "scenery": one "name" effect in `entry` (the default mesh-table entry) for each point a.name0,
// a.name1, ... of the mesh `meshPath`.
void AddNameEffects(const SoupRef& configuration, SoupRef& entry, const std::string& meshPath);

} // namespace KMXLib

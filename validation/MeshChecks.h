// Loading the meshes and animations that file tags name, with the findings about them: missing or
// broken files, LOD plausibility, the textures a mesh uses, and animations that do not fit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "validation/DataManager.h"

namespace KMXLib {

class Container;

// Loads the file a file tag's value names, for `container`, by its extension: ".im", ".lm" and
// ".lm.txt" meshes are registered for the container and become current; a ".kin" animation is
// attached to the current mesh; ".pm" is obsolete. Findings go to the handler on the container.
// The registered mesh, or null.
const LoadedMesh* LoadMeshForTag(DataManager& manager, std::string_view value, Container& container);

// Loads a mesh named relative to the asset folder without any finding or registration (the
// legacy upgrade looks at attachment points). None when it is missing or cannot be loaded.
std::optional<LoadedMesh> LoadMeshQuietly(std::string_view relativePath);

// The kinds whose LOD meshes are not held to the LOD plausibility checks.
bool IsLodExemptKind(std::string_view kind);

} // namespace KMXLib

// The check of the texture files of an asset folder: descriptions present, images loadable,
// power-of-two sized and matching, no leftovers of an interrupted compression.
#pragma once

#include <string_view>

namespace KMXLib {

// Walks `folder` recursively without following symbolic links; findings go to the handler with
// paths relative to `assetRoot`. True when every texture passed.
bool CheckTextures(std::string_view assetRoot, std::string_view folder);

} // namespace KMXLib

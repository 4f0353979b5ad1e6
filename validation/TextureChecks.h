// The check of the texture files of an asset folder: descriptions present, images loadable,
// power-of-two sized and matching, no leftovers of an interrupted compression.
#pragma once

#include <string_view>

#include "core/FileUtils.h"

namespace KMXLib {

// Walks `folder` recursively without following symbolic links; findings go to the handler with
// paths relative to `assetRoot`. True when every texture passed. `listed`, when given, is what a
// walk of `folder` just listed: folders listed there are not listed again.
bool CheckTextures(std::string_view assetRoot, std::string_view folder, const FolderListings* listed = nullptr);

} // namespace KMXLib

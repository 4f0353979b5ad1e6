// Folder moves in one step (rename, exchange), listings that report why they failed, and case-blind look-ups.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/File.h"

namespace Nox {

// Every call that returns int gives 0 on success and an errno value otherwise
// (FileErrorText of engine/DurableFile.h puts it into words).

// Renames a file or folder in one step. A folder may take the place of a missing
// or empty folder, never of a non-empty one (ENOTEMPTY).
int RenamePath(std::string_view from, std::string_view to);
// Swaps two existing paths in one step (both on one file system): afterwards `a`
// names what `b` named and the other way round. A crash at any moment leaves each
// name holding either its old or its new contents, never nothing. Where the file
// system cannot swap (EINVAL, ENOSYS) nothing has changed.
int ExchangePaths(std::string_view a, std::string_view b);

// Lists a folder without "." and "..", in the order the file system returns the
// entries, marking symbolic links (FindEntry::kLink) without following them for
// the walk; `change` is left 0. 0, or the reason the folder could not be listed.
int ListFolder(std::string_view folder, std::vector<FindEntry>& entries);

// The path on disk of `relative` inside `folder`, each component matched without
// regard to ASCII case when no exact match exists ("Textures/Wall.BMP" finds
// "textures/wall.bmp"). `\` separates components like `/` (names written on other
// systems). Empty when no such file or folder exists; an exact match always wins
// over a case-blind one. Components ".." and "." and symbolic links are refused,
// so the result never leaves `folder`.
std::string FindPathIgnoringCase(std::string_view folder, std::string_view relative);

}  // namespace Nox

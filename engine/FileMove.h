// Renaming a file without ever replacing one that already has the new name.
#pragma once

#include <string_view>

namespace Nox {

// Renames `from` to `to` atomically unless `to` exists. 0 on success, EEXIST
// when `to` exists (nothing changes), another errno value on other failures.
int RenameWithoutReplace(std::string_view from, std::string_view to);

}  // namespace Nox

// The tag and container rule keywords and what each checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "validation/Tag.h"

namespace KMXLib {

// The rule of a keyword, or none for a keyword the table does not hold.
TagRule TagRuleByName(std::string_view keyword);
ContainerRule ContainerRuleByName(std::string_view keyword);

// A value read as numbers: split at every space and every comma, each piece read by its leading
// decimal number (0 when it has none), so two adjacent separators give an extra 0.
std::vector<double> ValueList(std::string_view value);

// True when `folder` holds a file of that name, compared ignoring case.
bool FolderHoldsFile(const std::string& folder, std::string_view name);

// The name with the extension of its last path component replaced (added when it has none).
std::string WithExtension(std::string_view name, std::string_view extension);

} // namespace KMXLib

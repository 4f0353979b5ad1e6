// The in-memory upgrade of configurations written for builds before 2.90, and the build code that
// every build comparison uses.
#pragma once

#include "soup/SoupRef.h"

namespace KMXLib {

// The integer part of build x 100 + 0.1 in single precision ("2.9" -> 290).
inline int BuildCodeOf(float build) { return static_cast<int>(build * 100.0f + 0.1f); }

// Rewrites a pre-2.90 configuration: legacy tags renamed, joined or removed, defaults set and
// kind-specific tags turned into their current form. Nothing is written to disk.
void UpgradeLegacyConfig(SoupRef& configuration);

} // namespace KMXLib

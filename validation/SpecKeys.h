// Interned names of the spec vocabulary, made once: binding looks them up for every tag.
#pragma once

#include "engine/PString.h"

namespace KMXLib {

struct SpecKeys {
    Nox::PString subpossibilities{"subpossibilities"};
    Nox::PString kind{"kind"};
    Nox::PString source{"source"};
    Nox::PString tagarray{"tagarray"};
    Nox::PString arrayElement{"array-element"};
    Nox::PString type{"type"};
    Nox::PString filter{"filter"};
    Nox::PString elementType{"element-type"};
    Nox::PString validation{"validation"};
    Nox::PString inherit{"inherit"};
    Nox::PString file{"file"};
    Nox::PString containerType0{"container-type0"};
    Nox::PString savingname{"savingname"};
    Nox::PString defaultValue{"default"};
    Nox::PString datatype{"datatype"};
    Nox::PString category{"category"};
    Nox::PString obsoleteTag{"obsolete-tag"};
    Nox::PString compulsory{"compulsory"};
    Nox::PString sequence{"sequence"};
    Nox::PString numarray{"numarray"};
    Nox::PString disabled{"disabled"};
    Nox::PString unique{"unique"};
    Nox::PString topLevel{"top-level"};
    Nox::PString description{"description"};
    Nox::PString username{"username"};
    // Configuration tags every validation reads.
    Nox::PString velmarBuild{"velmar-build"};
    Nox::PString alias{"alias"};
    Nox::PString meshAsset{"mesh-asset"};
    Nox::PString height{"height"};
    Nox::PString chunkyMesh{"chunky_mesh"};
    Nox::PString unitMesh{"unit_mesh"};
    Nox::PString trackside{"trackside"};
};

// The keys; created on first use and never destroyed, so they outlive every static user.
const SpecKeys& Keys();

} // namespace KMXLib

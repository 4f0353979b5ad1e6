// The interned spec vocabulary names.
#include "validation/SpecKeys.h"

namespace KMXLib {

const SpecKeys& Keys()
{
    static const SpecKeys* keys = new SpecKeys;
    return *keys;
}

} // namespace KMXLib

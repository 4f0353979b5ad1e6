// ASCII lower-casing of names and paths read from configurations and spec files.
#pragma once

#include <string>
#include <string_view>

#include "engine/TextFormat.h"

namespace KMXLib {

inline std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = Nox::AsciiLower(c);
    return out;
}

}  // namespace KMXLib

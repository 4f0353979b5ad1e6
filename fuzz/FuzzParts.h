// Splitting one fuzz input into the several texts a target feeds to the code under test.
#pragma once

#include <string_view>

// The text before the next line holding only "===", taken off the front of `rest`; the whole
// rest when there is no such line.
inline std::string_view NextPart(std::string_view& rest)
{
    const size_t separator = rest.find("\n===\n");
    std::string_view part = rest.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 5);
    return part;
}

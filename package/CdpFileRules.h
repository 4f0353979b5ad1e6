// Which file names may travel in a content package, and which relative paths are safe to extract.
#pragma once

#include <string_view>

// True for a file the package format carries, judged by its extension (the text after the
// last '.', compared ignoring ASCII case; a name without '.' has no extension).
bool IsKnownContentFile(std::string_view name);

// True for files that are skipped without a word: "thumbs.db" and "pspbrwse.jbf" in any case,
// and names ending in ".imw" or ".gmw" (lower case only).
bool IsIgnoredFile(std::string_view name);

// True for a name that may be stored in a package: not empty, not starting with a space, '.'
// or '~', not ending in a space, and made only of ASCII letters, digits and " $&'()+,-._~".
bool IsValidPackageName(std::string_view name);

// True for a path relative to an extraction folder that cannot leave it: it does not start
// with a separator ('/' or '\'), holds no two separators in a row, and no component is made
// only of dots (one or more). An empty last component from a trailing separator is allowed.
bool IsSafeRelativePath(std::string_view path);

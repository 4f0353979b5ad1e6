// Nox::Console: whether a standard stream is a terminal, and how wide that terminal is.
#pragma once

#include <cstdio>

namespace Nox::Console {

// True when `stream` writes to a terminal (not a file, a pipe or /dev/null).
bool IsTerminal(FILE* stream);
// Columns of the terminal behind `stream`; 0 when it is no terminal or its size is unknown.
int Columns(FILE* stream);

}  // namespace Nox::Console

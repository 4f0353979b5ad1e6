// Terminal queries of the standard streams on POSIX (isatty and the window-size ioctl).
#include "engine/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace Nox::Console {

bool IsTerminal(FILE* stream) {
  return stream && isatty(fileno(stream)) == 1;
}

int Columns(FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace Nox::Console

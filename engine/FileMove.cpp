// RenameWithoutReplace: renameat2 with RENAME_NOREPLACE, or a hard link and unlink where that is not supported.
#include "engine/FileMove.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Nox {

int RenameWithoutReplace(std::string_view from, std::string_view to) {
  const std::string source(from), target(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  // File systems without the flag: a hard link refuses an existing target just as well.
  if (::link(source.c_str(), target.c_str()) != 0) return errno;
  if (::unlink(source.c_str()) != 0) {
    const int unlinkError = errno;
    ::unlink(target.c_str());
    return unlinkError;
  }
  return 0;
}

}  // namespace Nox

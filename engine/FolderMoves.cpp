// Folder moves in one step, listings with their failure cause, and case-blind path look-ups (POSIX).
#include "engine/FolderMoves.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "engine/Path.h"
#include "engine/TextFormat.h"

namespace Nox {

namespace {

#ifndef RENAME_EXCHANGE
constexpr unsigned kRenameExchange = 2;
#else
constexpr unsigned kRenameExchange = RENAME_EXCHANGE;
#endif

}  // namespace

int RenamePath(std::string_view from, std::string_view to) {
  std::string a = DiskPath(from);
  std::string b = DiskPath(to);
  if (a.empty() || b.empty()) return ENOENT;
  return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
}

int ExchangePaths(std::string_view a, std::string_view b) {
  std::string first = DiskPath(a);
  std::string second = DiskPath(b);
  if (first.empty() || second.empty()) return ENOENT;
  // The system call itself: older C libraries have no wrapper for it.
  long result = ::syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), kRenameExchange);
  return result == 0 ? 0 : errno;
}

int ListFolder(std::string_view folder, std::vector<FindEntry>& entries) {
  entries.clear();
  std::string path = DiskPath(folder);
  if (path.empty()) return ENOENT;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* item = ::readdir(dir);
    if (!item) {
      error = errno;
      break;
    }
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    FindEntry entry;
    entry.name = name;
    std::string full = JoinPath(path, name);
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) entry.attributes |= FindEntry::kLink;
    if (::stat(full.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        entry.attributes |= FindEntry::kFolder;
      } else {
        entry.size = static_cast<uint64_t>(st.st_size);
      }
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  if (error) entries.clear();
  return error;
}

std::string FindPathIgnoringCase(std::string_view folder, std::string_view relative) {
  std::string current = DiskPath(folder);
  std::string rest = DiskPath(relative);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string_view component(rest.data() + start, end - start);
    start = end + 1;
    if (component.empty()) {
      if (end == rest.size()) break;
      continue;
    }
    if (component == "." || component == "..") return {};
    std::string exact = JoinPath(current, component);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) {
      current = std::move(exact);
      continue;
    }
    std::vector<FindEntry> entries;
    if (ListFolder(current, entries) != 0) return {};
    const FindEntry* match = nullptr;
    for (const FindEntry& entry : entries) {
      if (!EqualsIgnoreCase(entry.name, component)) continue;
      // Several names equal without regard to case: the one first in byte order wins, so the
      // answer does not depend on the order of the listing.
      if (!match || entry.name < match->name) match = &entry;
    }
    if (!match) return {};
    current = JoinPath(current, match->name);
  }
  return current;
}

}  // namespace Nox

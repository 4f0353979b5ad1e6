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

namespace {

// The entry of `folder` whose name equals `name` without regard to case, links left out. Only the
// names and which entries are links matter, and the listing itself tells the links: no entry is
// looked at one by one. False when the folder cannot be listed or holds no such entry.
bool FindNameIgnoringCase(const std::string& folder, std::string_view name, std::string& match) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* item = ::readdir(dir);
    if (!item) {
      error = errno;
      break;
    }
    std::string_view entry(item->d_name);
    if (entry == "." || entry == ".." || !EqualsIgnoreCase(entry, name)) continue;
    if (ListedTypeAttributes(item->d_type, folder, entry) & FindEntry::kLink) continue;
    // Several names equal without regard to case: the one first in byte order wins, so the
    // answer does not depend on the order of the listing.
    if (!found || entry < match) match = entry;
    found = true;
  }
  ::closedir(dir);
  return found && error == 0;
}

}  // namespace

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
      // A symbolic link may lead anywhere, outside the folder too: it is never followed.
      if (S_ISLNK(st.st_mode)) return {};
      current = std::move(exact);
      continue;
    }
    std::string match;
    if (!FindNameIgnoringCase(current, component, match)) return {};
    current = JoinPath(current, match);
  }
  return current;
}

}  // namespace Nox

// Durable file replacement (write, fsync, rename, fsync the folder) and the write fault hook.
#include "engine/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/File.h"

namespace Nox {

namespace {

// "/a/b" gives "/a", "/b" gives "/", and a bare name gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// While nonzero, every sync returns this value without opening anything.
std::atomic<int> g_syncFault{0};

int SyncDescriptorOf(const std::string& path, int flags) {
  if (int fault = g_syncFault.load(std::memory_order_relaxed)) return fault;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  // A failed open reports its own errno.
  if (fd < 0) return errno;
  int result = 0;
  // An interrupted fsync is retried, and any other error ends the loop.
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot flush a folder; the rename itself has happened.
    if (errno != EINVAL && errno != EROFS) result = errno;
    break;
  }
  ::close(fd);
  return result;
}

// The write fault's state: the arming flag, the bytes still allowed, and the error reported beyond
// them.
std::atomic<bool> g_faultArmed{false};
std::atomic<uint64_t> g_faultBytesLeft{0};
std::atomic<int> g_faultError{0};

}  // namespace

int SyncFile(std::string_view path) {
  std::string diskPath = DiskPath(path);
  if (diskPath.empty()) return ENOENT;
  return SyncDescriptorOf(diskPath, O_RDONLY);
}

int SyncFiles(const std::vector<std::string>& paths, std::string* failedPath) {
  // Each fsync waits for the file system's journal; flushes that wait at the same time share
  // one journal commit, so a handful of threads flush a folder of small files many times faster.
  constexpr size_t kThreads = 8;
  // Threads take indices from this shared counter, so each path is flushed exactly once and faster
  // threads take more of them.
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{paths.size()};
  std::atomic<int> failure{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1)) {
      if (int error = SyncFile(paths[i])) {
        int none = 0;
        // Only the first error to be stored is kept. Later failures are still passed over, and
        // their files are not retried.
        if (failure.compare_exchange_strong(none, error)) failed.store(i);
      }
    }
  };
  std::vector<std::thread> threads;
  // At most seven helper threads plus the caller, and never more threads than paths. Three paths
  // run on the caller and two helpers; an empty list starts none and returns 0.
  for (size_t t = 1; t < kThreads && t < paths.size(); ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  // Read only after every helper has joined, so `failed` holds the index stored by the thread
  // whose error was kept.
  if (failure.load() && failedPath) *failedPath = paths[failed.load()];
  return failure.load();
}

int SyncFolder(std::string_view folder) {
  // O_DIRECTORY makes the open fail for a path that is not a folder.
  std::string diskPath = folder.empty() ? std::string(".") : DiskPath(folder);
  return SyncDescriptorOf(diskPath, O_RDONLY | O_DIRECTORY);
}

int ReplaceDurably(std::string_view temporary, std::string_view target) {
  std::string from = DiskPath(temporary);
  std::string to = DiskPath(target);
  if (from.empty() || to.empty()) return ENOENT;
  // The data is flushed before the rename, so the target name never points at contents that are
  // only in memory.
  if (int error = SyncFile(from)) return error;
  // Within one file system, rename replaces the target in a single step, which gives the
  // old-or-new guarantee.
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  // The new name is in place; a failed folder flush cannot undo that, so it is not
  // reported as a failed replacement.
  SyncFolder(FolderOf(to));
  return 0;
}

std::string TemporaryNameBeside(std::string_view target) {
  // The process id plus a per-process counter starting at 1 keeps names apart across processes and
  // threads, as in "out.txt.1234-1.tmp".
  static std::atomic<uint32_t> counter{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1) + 1);
  std::string name = DiskPath(target);
  name.append(suffix);
  return name;
}

int WriteFileDurably(std::string_view target, const void* data, size_t size) {
  std::string temporary = TemporaryNameBeside(target);
  File file;
  // kCreate truncates. If opening fails, there is no temporary to remove.
  if (int error = file.Open(temporary, File::kCreate)) return error;
  int error = 0;
  // A zero size skips Write and leaves an empty file. errno can be 0 after a short write, hence
  // EIO.
  if (size != 0 && file.Write(data, size) != size) error = errno ? errno : EIO;
  // Flush moves stdio's buffer into the kernel, so the fsync in ReplaceDurably covers every byte.
  if (!error && !file.Flush()) error = errno ? errno : EIO;
  // Closed before the rename and before any unlink.
  file.Close();
  if (!error) error = ReplaceDurably(temporary, target);
  // This also removes the temporary after a failed ReplaceDurably, which leaves it in place.
  if (error) ::unlink(temporary.c_str());
  return error;
}

std::string FileErrorText(int error) {
  switch (error) {
    case 0: return "no error";
    case ENOSPC:
    // Quota exhaustion is worded as a full disk.
    case EDQUOT: return "the disk is full";
    case EACCES:
    case EPERM: return "the location is not writable (permission denied)";
    case EROFS: return "the location is on a read-only file system";
    case ENOENT: return "the file or folder does not exist";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "the path is a folder";
    case EEXIST: return "the file already exists";
    case ENAMETOOLONG: return "the name is too long";
    case EIO: return "a read or write error occurred on the device";
    default: return std::strerror(error);
  }
}

namespace Faults {

void FailWritesAfter(uint64_t bytes, int error) {
  // The budget and the error are stored before the arming flag.
  g_faultBytesLeft.store(bytes);
  g_faultError.store(error);
  g_faultArmed.store(true);
}

void FailSyncs(int error) { g_syncFault.store(error); }

// The bytes left are not reset; the next FailWritesAfter sets a fresh budget.
void Clear() {
  g_faultArmed.store(false);
  g_syncFault.store(0);
}

size_t AllowWrite(size_t count, int* error) {
  if (!g_faultArmed.load(std::memory_order_relaxed)) return count;
  uint64_t left = g_faultBytesLeft.load();
  for (;;) {
    // With 10 left, a write of 4 takes 4 and leaves 6. A write of 8 then takes 6, reports the
    // error and leaves 0, and later writes get 0.
    uint64_t take = count < left ? count : left;
    // compare_exchange_weak reloads `left` on failure, so concurrent writers share one budget and
    // none draws more than remains.
    if (g_faultBytesLeft.compare_exchange_weak(left, left - take)) {
      if (take < count) *error = g_faultError.load();
      return static_cast<size_t>(take);
    }
  }
}

}  // namespace Faults

}  // namespace Nox

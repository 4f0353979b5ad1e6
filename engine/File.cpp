// Files, named sources and folder listing on POSIX.
#include "engine/File.h"

#include "engine/DurableFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

namespace Nox {

namespace {

// The program root and the per-source folders, shared process-wide behind one mutex.
struct Sources {
  std::mutex lock;
  std::string root;
  // std::less<> lets find take the string_view source without building a string.
  std::map<std::string, std::string, std::less<>> substitutes;
};

Sources& TheSources() {
  // Allocated once and never deleted, so it stays usable during static destruction.
  static Sources* sources = new Sources;
  return *sources;
}

// Only a leading slash makes a path absolute.
bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// A source-relative operation is only attempted once the path is absolute.
std::string ResolvedAbsolute(std::string_view source, std::string_view path) {
  // Resolve gives a relative result when neither the root nor an absolute substitute applies.
  // Returning empty makes callers fail instead of acting relative to the working directory.
  std::string resolved = File::Resolve(source, path);
  return IsAbsolutePath(resolved) ? resolved : std::string();
}

const char* ModeString(unsigned mode) {
  // Append wins over create, and create over update. kCreate with kRead or kUpdate gives "w+b",
  // which truncates the file.
  if (mode & File::kAppend) return (mode & File::kRead) ? "a+b" : "ab";
  if (mode & File::kCreate) return (mode & (File::kRead | File::kUpdate)) ? "w+b" : "wb";
  if (mode & File::kUpdate) return "r+b";
  return "rb";
}

// Folds the eight bytes of `value`, lowest first: each is xored in and then multiplied by the FNV
// prime.
uint32_t Mix32(uint64_t value, uint32_t hash) {
  for (int i = 0; i < 8; ++i) {
    hash ^= static_cast<uint8_t>(value >> (i * 8));
    hash *= 16777619u;
  }
  return hash;
}

// FNV-1a over modification time (ns), size and inode: rewriting a file changes
// at least its modification time.
uint32_t ChangeValue(const struct stat& st) {
  uint32_t hash = 2166136261u;
  hash = Mix32(static_cast<uint64_t>(st.st_mtim.tv_sec), hash);
  hash = Mix32(static_cast<uint64_t>(st.st_mtim.tv_nsec), hash);
  hash = Mix32(static_cast<uint64_t>(st.st_size), hash);
  hash = Mix32(static_cast<uint64_t>(st.st_ino), hash);
  return hash;
}

}  // namespace

// The moved-from file loses its handle, so only one object closes it.
File::File(File&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), eof_(other.eof_) {
  other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The current file is closed before the other's handle is taken.
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    eof_ = other.eof_;
    other.handle_ = nullptr;
  }
  return *this;
}

int File::Open(std::string_view path, unsigned mode) {
  // Closed first, so a failed open leaves the object closed.
  Close();
  std::string diskPath = DiskPath(path);
  if (diskPath.empty()) return ENOENT;
  // A folder is refused with EISDIR instead of being passed to fopen.
  if (IsFolder(diskPath)) return EISDIR;
  handle_ = std::fopen(diskPath.c_str(), ModeString(mode));
  // errno can be 0 after a failed fopen, hence EIO.
  if (!handle_) return errno ? errno : EIO;
  path_ = diskPath;
  eof_ = false;
  return 0;
}

int File::Open(std::string_view source, std::string_view path, unsigned mode) {
  return Open(Resolve(source, path), mode);
}

size_t File::Read(void* buffer, size_t count) {
  if (!handle_ || count == 0) return 0;
  size_t got = std::fread(buffer, 1, count, handle_);
  // A short read, whether at end of file or on an error, sets eof_.
  if (got < count) eof_ = true;
  return got;
}

size_t File::Write(const void* buffer, size_t count) {
  if (!handle_ || count == 0) return 0;
  int faultError = 0;
  // The fault hook may allow fewer than `count` bytes, and with 0 allowed nothing is written.
  size_t allowed = Faults::AllowWrite(count, &faultError);
  size_t written = allowed ? std::fwrite(buffer, 1, allowed, handle_) : 0;
  // errno carries the fault's error, so a caller that reads errno after a short write sees it.
  if (allowed < count) errno = faultError;
  return written;
}

bool File::ReadLine(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = '\0';
  if (!handle_) return false;
  size_t used = 0;
  // At most size-1 characters are read, leaving room for the terminator. A longer line is split,
  // and its rest comes with the next call.
  while (used + 1 < size) {
    int c = std::fgetc(handle_);
    if (c == EOF) {
      eof_ = true;
      break;
    }
    // The line ending is kept in the buffer.
    buffer[used++] = static_cast<char>(c);
    if (c == '\n') break;
    // A lone CR ends a line, and CR LF is kept as both characters. When there is no room for the
    // LF, it is pushed back and read as the next line.
    if (c == '\r') {
      int next = std::fgetc(handle_);
      if (next == '\n' && used + 1 < size) {
        buffer[used++] = '\n';
      } else if (next != EOF) {
        std::ungetc(next, handle_);
      }
      break;
    }
  }
  buffer[used] = '\0';
  // False only when no character was read, as at end of file.
  return used > 0;
}

bool File::Eof() const noexcept {
  if (!handle_ || eof_) return true;
  // Peeks one character and pushes it back. eof_ stays unchanged, since the method is const.
  int c = std::fgetc(handle_);
  if (c == EOF) return true;
  std::ungetc(c, handle_);
  return false;
}

bool File::Seek(int64_t offset, Origin origin) {
  if (!handle_) return false;
  int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  // A successful seek clears eof_, so reads resume after an earlier end of file.
  if (fseeko(handle_, static_cast<off_t>(offset), whence) != 0) return false;
  eof_ = false;
  return true;
}

int64_t File::Tell() const {
  if (!handle_) return -1;
  return static_cast<int64_t>(ftello(handle_));
}

int64_t File::Size() const {
  if (!handle_) return -1;
  // Buffered writes are flushed first, so the size fstat reports includes them.
  std::fflush(handle_);
  struct stat st {};
  if (fstat(fileno(handle_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Flush() { return handle_ && std::fflush(handle_) == 0; }

int File::Sync() {
  if (!handle_) return EBADF;
  if (std::fflush(handle_) != 0) return errno ? errno : EIO;
  // fflush hands the data to the kernel and fsync to the disk. An interrupted fsync is retried.
  while (::fsync(fileno(handle_)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void File::Close() {
  if (handle_) {
    std::fclose(handle_);
    handle_ = nullptr;
  }
  // The path and the end flag are reset even when nothing was open.
  path_.clear();
  eof_ = false;
}

int File::Exists(std::string_view path) {
  std::string diskPath = DiskPath(path);
  struct stat st {};
  if (diskPath.empty()) return ENOENT;
  // 0 when present; otherwise stat's errno, or ENOENT if errno is unset.
  return stat(diskPath.c_str(), &st) == 0 ? 0 : (errno ? errno : ENOENT);
}

int File::Exists(std::string_view source, std::string_view path) {
  std::string resolved = ResolvedAbsolute(source, path);
  // A source path that cannot be made absolute counts as missing.
  return resolved.empty() ? ENOENT : Exists(resolved);
}

bool File::IsFolder(std::string_view path) {
  struct stat st {};
  std::string diskPath = DiskPath(path);
  return !diskPath.empty() && stat(diskPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileVersion File::Version(std::string_view path) {
  FileVersion version;
  struct stat st {};
  std::string diskPath = DiskPath(path);
  // A missing file gives a default-constructed FileVersion.
  if (diskPath.empty() || stat(diskPath.c_str(), &st) != 0) return version;
  version.exists = true;
  version.device = static_cast<uint64_t>(st.st_dev);
  version.inode = static_cast<uint64_t>(st.st_ino);
  version.size = static_cast<int64_t>(st.st_size);
  // For example, 2 s and 5 ns give 2000000005.
  version.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return version;
}

bool File::Rename(std::string_view from, std::string_view to) {
  std::string a = DiskPath(from);
  std::string b = DiskPath(to);
  return !a.empty() && !b.empty() && std::rename(a.c_str(), b.c_str()) == 0;
}

bool File::Rename(std::string_view source, std::string_view from, std::string_view to) {
  std::string a = ResolvedAbsolute(source, from);
  std::string b = ResolvedAbsolute(source, to);
  return !a.empty() && !b.empty() && Rename(a, b);
}

bool File::Unlink(std::string_view path) {
  std::string diskPath = DiskPath(path);
  return !diskPath.empty() && ::unlink(diskPath.c_str()) == 0;
}

bool File::Unlink(std::string_view source, std::string_view path) {
  std::string resolved = ResolvedAbsolute(source, path);
  return !resolved.empty() && Unlink(resolved);
}

bool File::Md(std::string_view path) {
  std::string diskPath = DiskPath(path);
  if (diskPath.empty()) return false;
  std::error_code error;
  // The error code is ignored, and success is judged by whether the folder exists afterwards, so
  // an existing folder returns true.
  std::filesystem::create_directories(diskPath, error);
  return IsFolder(diskPath);
}

bool File::Md(std::string_view source, std::string_view path) {
  std::string resolved = ResolvedAbsolute(source, path);
  return !resolved.empty() && Md(resolved);
}

bool File::Prune(std::string_view path) {
  std::string diskPath = DiskPath(path);
  // "link/" would name the folder a link points to, and remove_all would empty it.
  while (diskPath.size() > 1 && diskPath.back() == '/') diskPath.pop_back();
  // Stripping stops at one character, so "/" stays "/". Only an empty disk path is refused.
  if (diskPath.empty()) return false;
  std::error_code error;
  std::filesystem::remove_all(diskPath, error);
  // True only when removal reported no error and the path is gone. A path that never existed also
  // returns true.
  return !error && Exists(diskPath) != 0;
}

bool File::Prune(std::string_view source, std::string_view path) {
  std::string resolved = ResolvedAbsolute(source, path);
  return !resolved.empty() && Prune(resolved);
}

std::string File::GetCwd() {
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  // Empty when the working directory cannot be read.
  return error ? std::string() : cwd;
}

void File::SetProgramRoot(std::string_view root) {
  // Trailing slashes are dropped, except for a lone "/".
  std::string text = DiskPath(root);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  Sources& sources = TheSources();
  // Substitutes stored as relative folders are joined with the root at each Resolve, so a later
  // root change moves them too.
  std::lock_guard guard(sources.lock);
  sources.root = text;
}

std::string File::GetProgramRoot() {
  Sources& sources = TheSources();
  std::lock_guard guard(sources.lock);
  return sources.root;
}

void File::Subst(std::string_view source, std::string_view folder) {
  Sources& sources = TheSources();
  std::lock_guard guard(sources.lock);
  // Naming a source again replaces its earlier folder.
  sources.substitutes[std::string(source)] = DiskPath(folder);
}

std::string File::Resolve(std::string_view source, std::string_view path) {
  std::string relative = DiskPath(path);
  // An absolute path ignores the source entirely.
  if (IsAbsolutePath(relative)) return relative;
  Sources& sources = TheSources();
  std::lock_guard guard(sources.lock);
  auto it = sources.substitutes.find(source);
  std::string folder;
  if (it != sources.substitutes.end()) {
    // With root "/game" and Subst("data", "assets"), Resolve("data", "a.png") joins "/game",
    // "assets" and "a.png". An absolute substitute skips the root.
    folder = IsAbsolutePath(it->second) ? it->second : JoinPath(sources.root, it->second);
  } else {
    // A source with no substitute is itself taken as a folder under the root.
    folder = JoinPath(sources.root, DiskPath(source));
  }
  return JoinPath(folder, relative);
}

bool ReadAll(std::string_view path, std::vector<uint8_t>& out) {
  out.clear();
  File file;
  if (file.Open(path, File::kRead) != 0) return false;
  int64_t size = file.Size();
  // The size comes from fstat on the open file.
  if (size < 0) return false;
  out.resize(static_cast<size_t>(size));
  // A short read empties `out`, so part of a file is never returned. An empty file reads as zero
  // bytes and succeeds.
  if (file.Read(out.data(), out.size()) != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

bool ReadAll(std::string_view source, std::string_view path, std::vector<uint8_t>& out) {
  return ReadAll(File::Resolve(source, path), out);
}

namespace {

// Reads up to `count` bytes at `out`, going on after short reads and interruptions; the bytes
// read (fewer at the end of the file), or -1 on an error.
ssize_t ReadFully(int fd, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(fd, out + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool ReadAllIfStartFits(std::string_view path, size_t count,
                        const std::function<bool(std::span<const uint8_t>)>& readRest, std::vector<uint8_t>& out) {
  out.clear();
  std::string diskPath = DiskPath(path);
  if (diskPath.empty()) return false;
  int fd = ::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Most files are told apart by their first bytes alone: the size is asked for only when the
  // rest is read. Reading a folder fails, so a folder is never taken for a file.
  struct stat st {};
  // With count 0 nothing is read, so fstat is what rejects folders here.
  bool ok = count > 0 || (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode));
  if (ok) {
    out.resize(count);
    ssize_t got = ReadFully(fd, out.data(), count);
    ok = got >= 0;
    if (ok) out.resize(static_cast<size_t>(got));
  }
  // readRest is asked only when all `count` bytes arrived. A shorter file returns true holding all
  // its bytes, and a false from readRest returns true with just the first `count`.
  if (ok && out.size() == count && readRest(out)) {
    // The whole file, as far as its size says, as ReadAll reads it.
    ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    size_t size = static_cast<size_t>(st.st_size);
    // A file that now reports fewer than `count` bytes fails.
    ok = ok && size >= count;
    if (ok) {
      out.resize(size);
      // For example, with count 4 and a 10-byte file, 4 bytes are read first and then 6 more at
      // offset 4.
      ok = ReadFully(fd, out.data() + count, size - count) == static_cast<ssize_t>(size - count);
    }
  }
  ::close(fd);
  // Every failure leaves `out` empty.
  if (!ok) out.clear();
  return ok;
}

bool WriteAll(std::string_view path, const void* data, size_t size) {
  File file;
  if (file.Open(path, File::kCreate) != 0) return false;
  // The file is truncated and written in place, with no fsync and no rename.
  bool ok = size == 0 || file.Write(data, size) == size;
  // Flush runs even after a failed write, and either failure makes the result false.
  ok = file.Flush() && ok;
  file.Close();
  return ok;
}

uint32_t ListedTypeAttributes(unsigned char type, std::string_view folder, std::string_view name) {
  // Some file systems report DT_UNKNOWN, so such an entry is examined with lstat.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (lstat(JoinPath(folder, name).c_str(), &st) != 0) return 0;
    // lstat does not follow links, so a link to a folder is reported as kLink alone.
    return S_ISLNK(st.st_mode) ? FindEntry::kLink : S_ISDIR(st.st_mode) ? FindEntry::kFolder : 0;
  }
  return type == DT_LNK ? FindEntry::kLink : type == DT_DIR ? FindEntry::kFolder : 0;
}

bool FileFind::Open(std::string_view pattern) { return List(pattern, true); }

bool FileFind::OpenNamesAndTypes(std::string_view pattern) { return List(pattern, false); }

bool FileFind::List(std::string_view pattern, bool statEach) {
  Close();
  std::string text = DiskPath(pattern);
  size_t slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : text.substr(0, slash);
  if (slash == 0) folder = "/";
  std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);
  if (mask.empty()) mask = "*";
  folder_ = slash == std::string::npos ? std::string() : folder;

  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (struct dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    // These two masks take every name, including "." and ".." and names without a dot. Other masks
    // are matched with fnmatch, ignoring case.
    bool matchesAll = mask == "*" || mask == "*.*";
    if (!matchesAll && fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    FindEntry entry;
    entry.name = name;
    if (!statEach) {
      // In names-and-types mode, size and change are not filled.
      entry.attributes = ListedTypeAttributes(item->d_type, folder, name);
      entries_.push_back(std::move(entry));
      continue;
    }
    struct stat st {};
    std::string full = JoinPath(folder, name);
    // lstat comes first and then stat, so a link to a folder gets both kLink and kFolder, and
    // takes the target's size and change when the target resolves.
    if (lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      entry.attributes |= FindEntry::kLink;
      entry.change = ChangeValue(st);  // a dangling link keeps the link's own values
    }
    if (stat(full.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        entry.attributes |= FindEntry::kFolder;
      } else {
        // Folders get no size.
        entry.size = static_cast<uint64_t>(st.st_size);
      }
      entry.change = ChangeValue(st);
    }
    entries_.push_back(std::move(entry));
  }
  closedir(dir);
  // After opening, Entry is already the first match; Next moves past it.
  index_ = 0;
  // False both for a folder that cannot be opened and for no match.
  return !entries_.empty();
}

bool FileFind::Open(std::string_view source, std::string_view pattern) {
  // Unlike the other source overloads, this one does not require an absolute result.
  return Open(File::Resolve(source, pattern));
}

bool FileFind::Next() {
  // Once the list is exhausted, index_ stays at the end, so Entry returns the empty static entry
  // and every further Next is false.
  if (index_ + 1 >= entries_.size()) {
    index_ = entries_.size();
    return false;
  }
  ++index_;
  return true;
}

void FileFind::Close() {
  entries_.clear();
  folder_.clear();
  index_ = 0;
}

const FindEntry& FileFind::Entry() const noexcept {
  static const FindEntry none;
  return index_ < entries_.size() ? entries_[index_] : none;
}

std::string FileFind::GetNameAndPath() const { return JoinPath(folder_, Entry().name); }

}  // namespace Nox

// Durable replacement of files: new contents reach the disk before they take the old name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Nox {

// Every call returns 0 on success and an errno value otherwise (ENOSPC for a full
// disk, EACCES or EROFS for a place that cannot be written, ENOENT for a missing
// file or folder). FileErrorText turns the value into words for a message.

// Flushes a written file's data to the disk.
int SyncFile(std::string_view path);
// Flushes many written files' data to the disk, several at a time (the file system then
// commits them together instead of one by one). 0, or the error of the first file that
// failed, with its path in *failedPath when given.
int SyncFiles(const std::vector<std::string>& paths, std::string* failedPath = nullptr);
// Flushes a folder's own entries, so a name added, removed or renamed in it survives
// a power loss.
int SyncFolder(std::string_view folder);
// Puts the finished file `temporary` in place of `target` (both on one file system):
// flushes `temporary`, renames it over `target` and flushes the target's folder. After
// a crash at any moment `target` holds either its old or its new contents. On failure
// `target` is unchanged and `temporary` is left for the caller to remove.
int ReplaceDurably(std::string_view temporary, std::string_view target);
// Writes `data` to a fresh temporary file beside `target`, then ReplaceDurably. On
// failure the temporary file is removed and `target` is unchanged.
int WriteFileDurably(std::string_view target, const void* data, size_t size);
inline int WriteFileDurably(std::string_view target, std::string_view text) {
  return WriteFileDurably(target, text.data(), text.size());
}
// A name beside `target` that no other process or thread picks at the same time:
// "<target>.<pid>-<n>.tmp".
std::string TemporaryNameBeside(std::string_view target);
// The cause in words: "the disk is full", "the location is not writable", ...
std::string FileErrorText(int error);

// Test-only fault injection for file writes made through Nox::File (and so through
// every helper above). After `bytes` more bytes have been written, writes fail with
// `error`; a write that crosses the limit is cut short there. Process-wide.
namespace Faults {
void FailWritesAfter(uint64_t bytes, int error);
// Every SyncFile and SyncFolder fails with `error` (as fsync does on a failing device),
// so a replacement stops before its rename.
void FailSyncs(int error);
// Ends both faults.
void Clear();
// Called by Nox::File::Write: how many of `count` bytes may be written. When fewer
// than `count`, *error is the error to report.
size_t AllowWrite(size_t count, int* error);
}  // namespace Faults

}  // namespace Nox

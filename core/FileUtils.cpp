// Temporary paths, file-name cleaning and folder fingerprints.
#include "core/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

#include "core/VelmarLog.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "engine/Path.h"
#include "engine/Rand.h"

namespace {

// Numbers each temporary path request; the value is appended after the random characters, so two
// calls that draw the same characters still get different names.
std::atomic<uint32_t> temporaryPathCounter{0};

// Disk path of a (source, path) pair; an empty source means the plain path.
std::string OnDisk(std::string_view source, std::string_view path) {
  return source.empty() ? std::string(path) : Nox::File::Resolve(source, path);
}

// Nox::File::Exists reports existence as 0, so this is true when the path exists.
bool Exists(std::string_view source, std::string_view path) {
  return source.empty() ? Nox::File::Exists(path) == 0 : Nox::File::Exists(source, path) == 0;
}

struct Listing {
  bool listed = false;
  std::vector<Nox::FindEntry> entries;  // without "." and ".."
};

// Entries are collected in the order Find returns them; a folder that cannot be opened gives no
// entries.
Listing List(const std::string& folder) {
  Listing listing;
  Nox::File::Find find;
  for (bool ok = find.Open(Nox::JoinPath(folder, "*")); ok; ok = find.Next()) {
    listing.listed = true;
    const Nox::FindEntry& entry = find.Entry();
    if (entry.name == "." || entry.name == "..") continue;
    listing.entries.push_back(entry);
  }
  return listing;
}

// `relative` is the folder's path inside the walked one, the key of its listing.
uint32_t HashTree(const std::string& folder, const std::string& relative, FolderListings* listings) {
  Listing listing = List(folder);
  // Files mix in their change value with a rotate by 5 and sub-folders their own hash plus 11 with
  // a rotate by 6, so the result depends on listing order and on every change below; a linked
  // folder adds nothing.
  uint32_t h = 0;
  for (const Nox::FindEntry& entry : listing.entries) {
    // A linked folder counts as a leaf: following it could loop or leave the tree.
    if (entry.IsRealFolder()) {
      uint32_t f = HashTree(Nox::JoinPath(folder, entry.name),
                            relative.empty() ? entry.name : relative + "/" + entry.name, listings);
      h = (f + 11u) ^ std::rotl(h, 6);
    } else {
      h = std::rotl(h, 5) ^ entry.change;
    }
  }
  // The entries are moved out after the sub-folders are walked, keyed by relative path; the walked
  // folder itself is stored under the empty key.
  if (listings) (*listings)[relative] = std::move(listing.entries);
  // Never returns 0: an empty folder, or a mix that comes out at 0, gives 1.
  return h == 0 ? 1u : h;
}

bool TreeHasFiles(const std::string& folder) {
  for (const Nox::FindEntry& entry : List(folder).entries) {
    // Returns at the first non-folder entry; linked folders are not entered.
    if (!entry.IsFolder()) return true;  // a linked file is a file too
    if (entry.IsRealFolder() && TreeHasFiles(Nox::JoinPath(folder, entry.name))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> CreateTemporaryFilePath(std::string_view source, std::string_view baseFolder,
                                                   std::string_view prefix, std::string_view extension,
                                                   std::string_view preferredName) {
  // The first call gets 1, since fetch_add returns the value before the increment.
  uint32_t counter = temporaryPathCounter.fetch_add(1) + 1;
  // The base folder is created before any existence check so the returned path can be written to.
  if (source.empty()) {
    Nox::File::Md(baseFolder);
  } else {
    Nox::File::Md(source, baseFolder);
  }
  auto withExtension = [&](std::string path) {
    if (!extension.empty()) {
      path += '.';
      path += extension;
    }
    return path;
  };

  if (!preferredName.empty()) {
    std::string path = withExtension(Nox::JoinPath(baseFolder, SanitizeFileName(preferredName)));
    std::string disk = OnDisk(source, path);
    // A leftover folder with the preferred name that holds no files anywhere is pruned so the name
    // can be reused; if anything still exists there, random names are tried instead.
    if (Nox::File::IsFolder(disk) && !TreeHasFiles(disk)) Nox::File::Prune(disk);
    if (!Exists(source, path)) return path;
  }

  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    // Eight of the 36 characters, then the counter: prefix "tmp" and counter 7 give a name like
    // "tmp" plus eight characters plus "7", then ".ext" if given.
    for (int i = 0; i < 8; ++i) name += kAlphabet[Nox::Rand::NextInt(0, 35)];
    name += std::to_string(counter);
    std::string path = withExtension(Nox::JoinPath(baseFolder, name));
    if (!Exists(source, path)) return path;
  }
  ReportError("CreateTemporaryFilePath> unable to form valid temp path in 100 tries, at path '%s' with prefix '%s'",
              std::string(baseFolder).c_str(), std::string(prefix).c_str());
  return std::nullopt;
}

std::string SanitizeFileName(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    // Only ASCII letters, digits, underscore and space survive, byte by byte, so each byte of a
    // multi-byte character becomes '_'; "a.b " becomes "a_b" once the trailing space goes.
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
    if (!keep) c = '_';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

uint32_t FolderContentHash(std::string_view source, std::string_view folder, FolderListings* listings) {
  return HashTree(OnDisk(source, folder), {}, listings);
}

std::string FindPathIgnoringCase(const FolderListings* listed, std::string_view folder, std::string_view relative) {
  // Without listings the whole lookup goes to the disk search.
  if (!listed) return Nox::FindPathIgnoringCase(folder, relative);
  // The same walk as the disk search, for as long as the listings answer it.
  const std::string rest = Nox::DiskPath(relative);
  std::string current = Nox::DiskPath(folder);
  std::string inside;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string_view component(rest.data() + start, end - start);
    const bool last = end == rest.size();
    start = end + 1;
    if (component.empty()) continue;
    const auto listing = listed->find(inside);
    // Any step the listings cannot answer, such as "." or "..", an unlisted folder, a name with no
    // exact match, a link, or a non-folder before the last component, restarts the lookup on disk
    // from the beginning.
    if (component == "." || component == ".." || listing == listed->end())
      return Nox::FindPathIgnoringCase(folder, relative);
    const auto entry = std::find_if(listing->second.begin(), listing->second.end(),
                                    [component](const Nox::FindEntry& e) { return e.name == component; });
    if (entry == listing->second.end() || entry->IsLink() || (!last && !entry->IsFolder()))
      return Nox::FindPathIgnoringCase(folder, relative);
    current = Nox::JoinPath(current, component);
    inside = inside.empty() ? std::string(component) : inside + "/" + std::string(component);
  }
  // Components matched exactly, so the result keeps the given spelling; an empty relative path
  // returns the folder itself.
  return current;
}

bool FolderHasFiles(std::string_view source, std::string_view folder) {
  return TreeHasFiles(OnDisk(source, folder));
}

// Content packages: the package soup, its asset entries and tables, and moving files in and out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/KUID.h"
#include "package/CdpFileRules.h"
#include "soup/SoupRef.h"

class ResultsLog;

// Texts of the package operations; callers compare against them.
namespace CdpText {
inline constexpr std::string_view kNotValid = "Content could not be read, as the file is not a valid CDP";
inline constexpr std::string_view kDamaged = "Content could not be read, as the CDP file is damaged";
inline constexpr std::string_view kNewer = "This content requires a newer Velmar version";
inline constexpr std::string_view kWriteFailed = "Unable to write archive file. Needs to be .cdp file extension";
inline constexpr std::string_view kNoKuid = "Unable to add content as it doesnt not contain a valid KUID";
// Followed by the KUID in tag form and " is already present".
inline constexpr std::string_view kAlreadyPresentHead = "Unable to add content as an item with KUID ";
inline constexpr std::string_view kUnknownDataType = "Unknown data type encountered. Content package may be damaged";
inline constexpr std::string_view kDiskWrite = "Unable to write content files to disk";
inline constexpr std::string_view kDecompress = "Failed to decompress data. Content package may be damaged";
inline constexpr std::string_view kUnknownCompression =
    "Unknown compression type encountered. Content package may be damaged";
inline constexpr std::string_view kNoSpace = "Not enough free disk space to extract the content";
}  // namespace CdpText

// The compression name of LZSS-compressed files ("compression" of an entry); an empty name
// means the files are stored as they are.
inline constexpr std::string_view kCdpCompressionLzss = "LZSS";

// A package: the soup of its root. Error results are texts, empty on success.
class CdpPackage : public SoupRef {
public:
    CdpPackage() = default;
    explicit CdpPackage(SoupRef root) : SoupRef(std::move(root)) {}

    // Loads the file and checks its "kind", the table counts and "package-version". On any
    // failure the soup is left empty and one of the three "Content could not be read" texts
    // (or the "newer version" text) is returned.
    std::string Read(std::string_view path);
    // Saves in the format the path's extension selects, replacing an existing file only once
    // the new one is complete on disk.
    std::string Write(std::string_view path) const;

    size_t AssetCount() const;
    // Entry `index` of "assets" when it is a container, else an empty soup.
    SoupRef GetAsset(size_t index) const;
    // Index of the first entry whose "kuid" equals `kuid` in all three fields, or -1.
    int FindAsset(const KUID& kuid) const;
    // Appends the entry under its KUID's tag text and rebuilds the tables.
    std::string AddAsset(const SoupRef& entry);
    // Appends the entries in order and rebuilds the tables once: the package is the same as after
    // one AddAsset per entry, without rebuilding the tables for every entry. One result per entry,
    // as AddAsset gives it.
    std::vector<std::string> AddAssets(std::span<const SoupRef> entries);
    // Rewrites "contents-table", "kuid-table" and "obsolete-table" from the entries, then sets
    // "kind" and "package-version".
    void RebuildTables();
};

// Reads a file into a package value: its bytes, or with compression "LZSS" the 4-byte
// little-endian size followed by the LZSS stream (level 9). False after reporting to `log`
// (which may be null). An empty file gives an empty value.
bool ReadPackageFile(std::string_view source, std::string_view path, std::string_view compression,
                     ResultsLog* log, RawValue& value);

// Flag of ReadPackageFolder and CheckPackageFolder: files of unknown type are skipped silently.
inline constexpr uint32_t kPackageFolderQuiet = 1;

// Fills `files` (made a container when empty) with the folder's files and sub-folders, walked
// in byte order of their lowered names. Symbolic links are never followed. False when a name
// was refused, a file could not be read or a folder could not be listed; what could be read
// is kept.
bool ReadPackageFolder(std::string_view source, std::string_view folder, std::string_view compression,
                       uint32_t flags, ResultsLog* log, SoupRef& files);
// The same walk and reports as ReadPackageFolder without reading any file.
bool CheckPackageFolder(std::string_view source, std::string_view folder, uint32_t flags, ResultsLog* log);

// Builds the package entry of an asset folder: the configuration's tags (plus "asset-filename"
// naming the folder when "velmar-build" is below 2.5 and the tag is missing), then
// "compression", then "files" (the configuration files are not among them). False when the
// folder walk failed; the entry then holds what could be read.
bool MakePackageEntry(const SoupRef& config, std::string_view folder, std::string_view compression,
                      uint32_t flags, ResultsLog* log, SoupRef& entry);

// Writes the files of a "files" container into `destination` (created when missing). Names that
// fail the file rules are skipped; nothing is written outside `destination`. A compressed file
// decodes into at most its stored size, and a damaged file is not written. Before anything is
// written, the declared total size is checked against the free space. Returns the last error
// text, empty when every file was written.
std::string ExtractPackageFiles(const SoupRef& files, std::string_view destination, std::string_view compression);
// Writes one package value as the file `path`. Returns an error text, empty on success.
std::string WritePackageFile(const RawValue& value, std::string_view path, std::string_view compression);
// The number of bytes the files of a "files" container take once extracted (the declared sizes
// of compressed files).
uint64_t DeclaredExtractSize(const SoupRef& files, std::string_view compression);

// The dependencies of an asset configuration, in first-seen order without duplicates.
std::vector<KUID> CollectDependencies(const SoupRef& config, const KUID& own);
// The assets a configuration makes obsolete: its "obsolete-table", then "obsoletes-kuid".
std::vector<KUID> CollectObsoletes(const SoupRef& config, const KUID& own);
// Adds the dependencies missing from the configuration's "kuid-table" and moves the table to
// the end. True when anything was added.
bool CompleteKuidTable(SoupRef& config, const std::vector<KUID>& dependencies);
// The configuration of an asset entry as it is installed: a deep copy without "files", "dsid",
// "compression", "folder-icon" and ".cache", "kind" lowered, "kuid-table" completed. `changed`
// tells whether the configuration differs from what the package holds.
SoupRef PrepareInstalledConfig(const SoupRef& entry, bool* changed = nullptr);

// The KUIDs of a KUID list in child order (KUID tags, and texts read leniently), nulls skipped.
std::vector<KUID> ReadKuidList(const SoupRef& list);
// A KUID list "0", "1", ... of the KUIDs, nulls left out.
SoupRef MakeKuidList(const std::vector<KUID>& kuids);

// The checksum of a "files" container: (checksum, size).
std::pair<uint32_t, uint32_t> ComputeDsid(const SoupRef& files);
// "%d:%d" with the size and the checksum.
std::string DsidText(const SoupRef& files);
// True when the entry's "dsid" equals the one computed from its "files".
bool MatchesDsid(const SoupRef& entry);

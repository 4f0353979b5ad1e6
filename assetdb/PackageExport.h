// Exporting installed assets as content packages, and processing a package for publication.
#pragma once

#include "core/KUID.h"
#include "core/results/ResultsLog.h"
#include "soup/SoupRef.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Flag bits of BuildPackageEntry.
enum VLXPackageEntryFlag : uint32_t {
    kEntryCompress = 1,              // files compressed with LZSS, else stored
    kEntryDropCompiledTextures = 2,  // a ".texture" with a ".texture.txt" beside it stays behind
};

// The package entry of an installed asset: its configuration, "compression" and "files". Each
// problem is reported to `log` as an error tied to the asset; the entry is then returned as far
// as it was built.
SoupRef BuildPackageEntry(const KUID& kuid, ResultsLog* log, uint32_t flags);

// Writes a package of the given assets to `outputPath` (replacing an existing file only once the
// new one is complete). A null or not locally available KUID, or an asset whose entry cannot be
// built, ends the export without writing. The same KUID twice is packaged once. Returns an
// empty text on success; a write failure returns its text (nothing reported to the log).
std::string VLXCreatePackage(std::string_view outputPath, std::span<const KUID> kuids, ResultsLog& log,
                             bool* writeFailed = nullptr);

// A package holding one asset, with its "dsid". False after reporting.
bool WriteSingleAssetPackage(const KUID& kuid, std::string_view outputPath, ResultsLog* log);

// Installs a package, lists each installed asset and writes one package and thumbnail per asset
// next to the package. When any install failed, the assets this run created are deleted, the
// others reverted, and nothing is written.
bool ProcessPackage(std::string_view packagePath, ResultsLog& log);

// Line breaks become the two characters '\' 'n' and a backslash is doubled; the text ends at
// its first NUL.
std::string EscapeListingText(std::string_view text);

// The tag forms joined by ", ".
std::string JoinKuidList(const std::vector<KUID>& kuids);

// The record's cached description, else the configuration's "description"; empty for an
// unknown asset.
std::string GetAssetDescription(const KUID& kuid);

// Finds the image that serves as the asset's thumbnail, closest to `size` pixels. 1 when found,
// 0 when not, -1 when the asset has no copy here (0 for a negative user id). `path` (with
// `location`, empty for a full path) is set whenever a candidate was tried. Paths taken from
// the configuration that could leave the asset's folder are never tried.
int FindAssetThumbnail(const KUID& kuid, int size, std::string& location, std::string& path);

// Copies a file (each location an installation location name or empty for a plain path) in
// pieces of at most 16 MiB through a temporary file beside the destination, which takes the
// destination's name only once complete. True when the copy was made.
bool CopyFileChunked(std::string_view sourceLocation, std::string_view sourcePath,
                     std::string_view destinationLocation, std::string_view destinationPath);

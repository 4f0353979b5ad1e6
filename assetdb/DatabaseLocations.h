// Locations: named content stores under the installation root, opened with use counts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/AssetArchive.h"

struct VLXLocation {
    std::string name;    // "local", "base", "builtin\\1", ...
    std::string folder;  // <root>/<name> with '/' separators
    bool archive = false;  // <root>/<name>.ja exists: the location is opened from it
    std::shared_ptr<const AssetArchive> contents;  // the loaded archive; null when none or unreadable
    int uses = 0;
};
using VLXLocationRef = std::shared_ptr<VLXLocation>;

inline constexpr size_t kMaxOpenLocations = 256;

// Opens a location of the root by name, or counts one more use of an open one. When the table
// is full, locations no longer in use are closed first; nullptr when none can be closed.
VLXLocationRef VLXOpenLocation(std::string_view root, std::string_view name);
// Gives back one use.
void VLXReleaseLocation(const VLXLocationRef& location);
// Opens video, local, trash, editing, cache and settings (held for the life of the database).
void VLXOpenStartupLocations(std::string_view root);
void VLXCloseAllLocations();
size_t VLXOpenLocationCount();

// Files of a location, wherever it is held: in its archive when it has one, else in its folder.
// Paths are relative to the location.
bool VLXLocationExists(const VLXLocation& location, std::string_view path);
bool VLXLocationReadFile(const VLXLocation& location, std::string_view path, std::vector<uint8_t>& bytes);
// Whether the archive of location `name` holds the file or folder `path`: nullopt when the
// location has no archive; true when the archive exists but cannot be read (its contents are
// unknown, so nothing in it may be treated as gone).
std::optional<bool> VLXArchiveHolds(std::string_view root, std::string_view name, std::string_view path);

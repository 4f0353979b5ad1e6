// The table of open locations with use counts, at most 256 entries.
#include "assetdb/DatabaseLocations.h"

#include "engine/File.h"
#include "engine/Log.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Guards the table and every use count in the functions below that change or count them;
// VLXLocationExists and VLXLocationReadFile take no lock.
std::mutex gLock;
std::vector<VLXLocationRef> gTable;

}  // namespace

// Trailing separators are trimmed but a one-character root is kept, then backslashes become
// slashes: root "C:\game\" with "local" gives "C:/game/local". A match on name and folder adds a
// use; a full table first drops entries with no uses and yields nullptr if still full.
VLXLocationRef VLXOpenLocation(std::string_view root, std::string_view name)
{
    std::lock_guard guard(gLock);
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\'))
        root.remove_suffix(1);
    std::string folder = std::string(root) + "/" + std::string(name);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    for (const VLXLocationRef& location : gTable)
        if (location->name == name && location->folder == folder) {
            ++location->uses;
            return location;
        }
    if (gTable.size() >= kMaxOpenLocations) {
        std::erase_if(gTable, [](const VLXLocationRef& l) { return l->uses <= 0; });
        if (gTable.size() >= kMaxOpenLocations)
            return nullptr;
    }
    auto location = std::make_shared<VLXLocation>();
    location->name = std::string(name);
    location->folder = folder;
    // The flag is set from the .ja file's presence alone, so an unreadable archive leaves contents
    // empty and lookups in it answer false.
    location->archive = Nox::File::Exists(folder + ".ja") == 0;
    if (location->archive) {
        auto contents = std::make_shared<AssetArchive>();
        if (contents->Open(folder + ".ja"))
            location->contents = std::move(contents);
        else
            Nox::Log::GetClient()->OutputString(1, "VLXOpenLocation> archive \"%s.ja\" cannot be read", folder.c_str());
    }
    location->uses = 1;
    gTable.push_back(location);
    return location;
}

void VLXReleaseLocation(const VLXLocationRef& location)
{
    std::lock_guard guard(gLock);
    // Uses stop at zero; the entry stays listed until a full table evicts it or all are closed.
    if (location && location->uses > 0)
        --location->uses;
}

void VLXOpenStartupLocations(std::string_view root)
{
    // Each is opened without a release, keeping one use so eviction never drops it.
    for (const char* name : {"video", "local", "trash", "editing", "cache", "settings"})
        VLXOpenLocation(root, name);
}

void VLXCloseAllLocations()
{
    std::lock_guard guard(gLock);
    gTable.clear();
}

size_t VLXOpenLocationCount()
{
    std::lock_guard guard(gLock);
    return gTable.size();
}

bool VLXLocationExists(const VLXLocation& location, std::string_view path)
{
    if (location.archive)
        return location.contents && location.contents->Exists(path);
    return Nox::File::Exists(location.folder + "/" + std::string(path)) == 0;
}

bool VLXLocationReadFile(const VLXLocation& location, std::string_view path, std::vector<uint8_t>& bytes)
{
    if (location.archive)
        return location.contents && location.contents->ReadFile(path, bytes);
    return Nox::ReadAll(location.folder + "/" + std::string(path), bytes);
}

std::optional<bool> VLXArchiveHolds(std::string_view root, std::string_view name, std::string_view path)
{
    // Nothing when the table is full; a folder location leaves `holds` empty, and an archive that
    // cannot be read counts as holding the path.
    const VLXLocationRef location = VLXOpenLocation(root, name);
    if (!location)
        return std::nullopt;
    std::optional<bool> holds;
    if (location->archive)
        holds = !location->contents || location->contents->Exists(path);
    VLXReleaseLocation(location);
    return holds;
}

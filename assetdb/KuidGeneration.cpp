// KUID generation: the base KUID in settings/kuid.txt and the search for the next free KUID.
#include "assetdb/KuidGeneration.h"

#include "assetdb/AssetDatabase.h"
#include "engine/File.h"
#include "engine/Rand.h"
#include "soup/SoupRef.h"

#include <mutex>

namespace {

// Several processes share settings/kuid.txt. Each reads it at start-up and then keeps the base in
// memory, so before handing out a KUID a process takes the database lock (which holds the
// installation's inter-process ownership), takes up what another process wrote to the file since
// this one last read or wrote it, and writes the new base before it lets go.
struct KuidState {
    std::recursive_mutex lock;
    std::string baseFolder = "-foobar-";
    KUID base = KUID::Null;
    int32_t currentUserId = -2;
    Nox::FileVersion seen;  // the version of the settings file last read or written here
};

KuidState& State()
{
    static KuidState state;
    return state;
}

bool ValidUserId(int32_t userId)
{
    uint32_t top = uint32_t(userId) & 0xFE000000u;
    return top == 0 || top == 0xFE000000u;
}

int32_t VersionFor(int32_t userId)
{
    return userId < 0 ? 127 : 0;
}

std::string SettingsPath()
{
    return State().baseFolder + "/" + std::string(kKuidSettingsFile);
}

bool WriteSettings(const KUID& base)
{
    // Loader, setter and generator all use the same lower-case file name; a case-sensitive file
    // system would otherwise keep two files and hand out the same KUIDs again. The file is
    // replaced whole (Save writes a temporary and renames it), so a process killed meanwhile
    // leaves the old base or the new one, never a truncated file.
    SoupRef soup = SoupRef::NewContainer();
    soup.SetKUID("base-kuid", base);
    Nox::File::Md(State().baseFolder + "/settings");
    if (!soup.Save(SettingsPath()))
        return false;
    State().seen = Nox::File::Version(SettingsPath());
    return true;
}

// Reads the base from the settings file; false, with the state unchanged, when the file cannot
// be read. The version is taken before reading: should the file change in between, the next
// refresh reads it again rather than missing the change.
bool ReadSettings()
{
    KuidState& s = State();
    const Nox::FileVersion version = Nox::File::Version(SettingsPath());
    SoupRef soup;
    if (!soup.Load(SettingsPath()))
        return false;
    s.base = soup.GetKUID("base-kuid");
    if (!s.base.IsNull() && s.base.userId != -2)
        s.currentUserId = s.base.userId;
    s.seen = version;
    return true;
}

// Under the database lock: takes up a base that another process wrote since this process last
// read or wrote the file. A file that is gone or unreadable keeps the base this process has; the
// next write puts it back.
void RefreshFromSettings()
{
    if (Nox::File::Version(SettingsPath()) != State().seen)
        ReadSettings();
}

// Moves the base into the current user's range when it belongs to another user.
void ApplyStartOfRange()
{
    KuidState& s = State();
    if (s.base.userId == s.currentUserId)
        return;
    int32_t user = s.currentUserId;
    VLXSetBaseKuid(ValidUserId(user) ? KUID(user, 1000, VersionFor(user)) : KUID::Null);
}

}  // namespace

void VLXSetKuidBaseFolder(std::string_view folder)
{
    std::lock_guard guard(State().lock);
    State().baseFolder = std::string(folder);
}

void VLXLoadKuidSettings()
{
    KuidState& s = State();
    std::lock_guard guard(s.lock);
    if (!ReadSettings()) {
        s.base = KUID::Null;
        s.seen = Nox::File::Version(SettingsPath());
    }
}

bool VLXSetBaseKuid(const KUID& kuid)
{
    if (kuid.IsNull())
        return false;
    VLXDatabaseLock lock;  // inter-process ownership while the file is written
    if (!lock)
        return false;
    KuidState& s = State();
    std::lock_guard guard(s.lock);
    s.base = kuid;
    s.currentUserId = kuid.userId;
    return WriteSettings(kuid);
}

KUID VLXGenerateKuid()
{
    // The database lock comes first, as for callers that already hold it. Without it another
    // process could hand out the same KUID.
    VLXDatabaseLock lock;
    if (!lock)
        return KUID::Null;
    const VLXAssetIndex* index = &VLXIndex();
    KuidState& s = State();
    std::lock_guard guard(s.lock);
    RefreshFromSettings();
    ApplyStartOfRange();
    const KUID before = s.base;
    if (s.base.IsNull()) {
        s.base.contentId = int32_t(Nox::Rand::NextU32()) / 2;
        s.base.userId = -2;
    }
    for (;;) {
        int32_t user = s.base.userId;
        KUID candidate =
            ValidUserId(user) ? KUID(user, int32_t(uint32_t(s.base.contentId) + 1), VersionFor(user)) : KUID::Null;
        s.base = candidate;
        if (candidate.IsNull())
            break;
        if (const VLXKuidMapEntry* mapped = index->kuidMap2.Find(candidate))
            if (!mapped->target.IsNull() && mapped->target != candidate)
                continue;
        if (!index->Lookup(candidate))
            break;
    }
    // A KUID whose counter could not be saved would be handed out again by the next process.
    if (!WriteSettings(s.base)) {
        s.base = before;
        return KUID::Null;
    }
    return s.base;
}

int32_t VLXCurrentUserId()
{
    // The start of range may write the settings file.
    VLXDatabaseLock lock;
    KuidState& s = State();
    std::lock_guard guard(s.lock);
    if (lock)
        RefreshFromSettings();
    ApplyStartOfRange();
    if (s.base.IsNull() || (s.base.userId >= -9 && s.base.userId <= 0))
        return -1;
    return s.base.userId;
}

KUID VLXBaseKuid()
{
    std::lock_guard guard(State().lock);
    return State().base;
}

void VLXResetKuidState()
{
    KuidState& s = State();
    std::lock_guard guard(s.lock);
    s.base = KUID::Null;
    s.currentUserId = -2;
    s.seen = {};
}

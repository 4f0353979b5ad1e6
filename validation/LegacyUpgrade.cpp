// The rewrite of legacy configurations into the current form before they are bound.
#include "validation/LegacyUpgrade.h"
#include "engine/TextFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assetdb/CategoryClass.h"
#include "soup/ChunkKind.h"
#include "validation/DataManager.h"
#include "validation/LegacyMeshRewrites.h"

namespace KMXLib {
namespace {

// Every fixed name the upgrade reads or writes, interned once: turning a literal into a PString
// takes the process-wide cache lock, which the reader threads of a rebuild need too.
struct UpgradeNames {
    Nox::PString username{"username"}, name{"name"}, assetFilename{"asset-filename"}, kind{"kind"};
    Nox::PString region{"region"}, license{"license"}, rgb{"rgb"};
    Nox::PString scriptlibrary{"scriptlibrary"}, script{"script"}, classlibrary{"classlibrary"}, klass{"class"};
    Nox::PString fontsize{"fontsize"}, fontcolor{"fontcolor"}, meshTable{"mesh-table"}, night{"night"};
    Nox::PString type{"type"}, soundscript{"soundscript"}, sound{"sound"}, trackside{"trackside"};
    Nox::PString function{"function"}, categoryEra{"category-era"}, categoryRegion{"category-region"};
    Nox::PString categoryClass{"category-class"}, iconTexture{"icon-texture"}, thumbnails{"thumbnails"};
    Nox::PString image{"image"}, width{"width"}, height{"height"}, zero{"0"};
    Nox::PString auteur{"auteur"}, author{"author"}, organization{"organization"}, organisation{"organisation"};
    Nox::PString userName{"user-name"}, descriptionColon{"description:"}, description{"description"};
    Nox::PString asset{"asset"}, effects{"effects"}, mesh{"mesh"}, autoCreate{"auto-create"};
    Nox::PString defaultEntry{"default"}, shadow{"shadow"}, light{"light"}, bogeys{"bogeys"};
    Nox::PString bogey{"bogey"}, bogeyReversed{"bogey-r"}, reversed{"reversed"}, runningNumbers{"running-numbers"};
    Nox::PString texture{"texture"}, mode0{"mode0"}, mode1{"mode1"}, attachment{"attachment"}, att{"att"};
    Nox::PString attParent{"att-parent"}, camera{"camera"}, cameralist{"cameralist"};
    Nox::PString cameradefault{"cameradefault"}, mini{"mini"}, autoAnimation{"auto-animation"};
    Nox::PString anim{"anim"}, animationLoopSpeed{"animation-loop-speed"}, nightMeshBase{"night-mesh-base"};
    Nox::PString bendy{"bendy"};
    // Cached and generated entries (step 3).
    std::array<Nox::PString, 4> cached{"thumbnail", ".cache", "__filename", "__dir"};
    // Stray tags of free-text configurations (step 15).
    std::array<Nox::PString, 29> strayTags{";",          "\"",           "rem",         "licence",   "disclaimer:",
                                           "licence:",   "licence:-",    "name-ru",     "name-es",   "name-fr",
                                           "name-pl",    "name-de",      "name-it",     "name-cz",   "name-cn",
                                           "name-nl",    "name-hu",      "origin",      "objremarks", "origregion",
                                           "orgname",    "origname",     "oskel",       "company",   "velmar",
                                           "velmar_build", "train-build", "version",    "obsolete"};
    // Words of free text read as tags (step 19).
    std::array<Nox::PString, 23> strayWords{"by",   "you",   "this",  "the",      "these",   "-",       "all",
                                            "copyright", "use", "have", "check",  "only",    "keep",    "for",
                                            "in",   "alternate", "feel", "no",     "contact", "created", "//",
                                            ";",    "*"};
};

// Created on first use and never destroyed, so the names outlive every static user.
const UpgradeNames& Names()
{
    static const UpgradeNames* names = new UpgradeNames;
    return *names;
}

// "<prefix><n>" in a buffer of the caller.
std::string_view Numbered(char (&buffer)[64], std::string_view prefix, int n, std::string_view suffix = {})
{
    const size_t head = std::min(prefix.size(), sizeof buffer - 16);
    prefix.copy(buffer, head);
    char* end = std::to_chars(buffer + head, buffer + head + 12, n).ptr;
    const size_t tail = std::min(suffix.size(), size_t(buffer + sizeof buffer - end));
    suffix.copy(end, tail);
    return std::string_view(buffer, size_t(end - buffer) + tail);
}

// True when the soup has an entry of that name, whatever its kind (a bare word is a valueless tag).
bool Present(const SoupRef& soup, const Nox::PString& name)
{
    for (size_t i = 0; i < soup.GetTagCount(); ++i)
        if (soup.GetTagName(i) == name)
            return true;
    return false;
}

// Removes every top-level entry of that name: each pass removes the first one found, as
// SoupRef::RemoveTag does. A search that finds none ends it, and so does an entry holding the
// shared null chunk, which RemoveTag leaves in place.
void RemoveAll(SoupRef& soup, const Nox::PString& name)
{
    if (!soup)
        return;
    ACSChunk& root = *soup.Get();
    for (size_t guard = root.GetChildCount(); guard > 0; --guard) {
        const ChunkRef old = root.FindChild(name);
        if (old->IsNullChunk())
            return;
        root.RemoveChild(old.Get());
    }
}

// The top-level names of a configuration at one moment, in order, with a one-word filter that
// rejects most absent names without a search.
class NameList {
public:
    // Lists the names, and with `kinds` whether each entry is a container; false when an entry
    // holds the shared null chunk, which no search can find (only looked at with `kinds`).
    bool Read(const SoupRef& soup, bool kinds)
    {
        names_.clear();
        containers_.clear();
        filter_ = 0;
        bool searchable = true;
        const size_t count = soup.GetTagCount();
        for (size_t i = 0; i < count; ++i) {
            if (kinds) {
                const ChunkRef child = soup->GetChildAt(i);
                searchable = searchable && !child->IsNullChunk();
                containers_.push_back(child->GetKind() == ChunkKind::Container);
            }
            names_.push_back(soup.GetTagName(i));
            filter_ |= Bit(names_.back());
        }
        return searchable;
    }
    bool Contains(const Nox::PString& name) const
    {
        if ((filter_ & Bit(name)) == 0)
            return false;
        for (const Nox::PString& listed : names_)
            if (listed == name)
                return true;
        return false;
    }
    // The listed name with that text, or null.
    const Nox::PString* Find(std::string_view text) const
    {
        for (const Nox::PString& listed : names_)
            if (listed.view() == text)
                return &listed;
        return nullptr;
    }
    // Forgets a name whose every entry is gone; positions no longer match the soup afterwards.
    void Drop(const Nox::PString& name)
    {
        for (size_t i = names_.size(); i-- > 0;)
            if (names_[i] == name) {
                names_.erase(names_.begin() + std::ptrdiff_t(i));
                if (i < containers_.size())
                    containers_.erase(containers_.begin() + std::ptrdiff_t(i));
            }
    }
    size_t Size() const { return names_.size(); }
    const Nox::PString& NameAt(size_t i) const { return names_[i]; }
    bool IsContainerAt(size_t i) const { return containers_[i]; }

private:
    static uint64_t Bit(const Nox::PString& name)
    {
        return uint64_t(1) << ((reinterpret_cast<uintptr_t>(name.Identity()) >> 4) & 63);
    }

    std::vector<Nox::PString> names_;
    std::vector<bool> containers_;
    uint64_t filter_ = 0;
};

// The configuration being upgraded and what is known of its names. The upgrade writes only a
// fixed set of top-level names; every other name it reads can be present now only when it was
// present at the start, so the list taken then answers for absent ones without a search. A
// search finds the first entry of a name unless that entry holds the shared null chunk (which no
// reader makes): a failed search is confirmed by a scan of the names whenever such an entry could
// be there.
class LegacyConfig {
public:
    explicit LegacyConfig(SoupRef& configuration) : c(configuration) { atStart_.Read(c, false); }

    // Present, for names the upgrade never writes at the top level.
    bool Holds(const Nox::PString& name) const { return atStart_.Contains(name) && Found(name); }
    // Present, for the names the upgrade writes.
    bool Has(const Nox::PString& name) const
    {
        if (!mayHoldNull_ && !atStart_.Contains(name))
            return !c->FindChild(name)->IsNullChunk();
        return Found(name);
    }
    // The held name with that text (for numbered names, which the upgrade never writes).
    const Nox::PString* Named(std::string_view text) const
    {
        const Nox::PString* name = atStart_.Find(text);
        return name && Found(*name) ? name : nullptr;
    }
    std::string Text(const Nox::PString& name) const { return Holds(name) ? c.GetString(name) : std::string(); }
    void Remove(const Nox::PString& name)
    {
        if (atStart_.Contains(name))
            RemoveAll(c, name);
    }
    // Sets `chunk`, taken from another entry, under `name` at the top level.
    void SetCopied(const Nox::PString& name, const ChunkRef& chunk)
    {
        mayHoldNull_ = mayHoldNull_ || chunk->IsNullChunk();
        c.SetTag(name, chunk);
    }

    SoupRef& c;

private:
    bool Found(const Nox::PString& name) const { return !c->FindChild(name)->IsNullChunk() || Present(c, name); }

    NameList atStart_;
    bool mayHoldNull_ = false;
};

bool IsContainerTag(const SoupRef& soup, const Nox::PString& name)
{
    const ChunkRef chunk = soup.GetTag(name);
    return chunk && chunk->GetKind() == ChunkKind::Container;
}

// Moves `from` to `to` (the target overwritten when `overwrite`, else only set when absent); the
// source is removed in every case.
void Rename(LegacyConfig& l, const Nox::PString& from, const Nox::PString& to, bool overwrite)
{
    if (!l.Holds(from))
        return;
    const ChunkRef chunk = l.c.GetTag(from);
    if (overwrite || !l.Has(to))
        l.SetCopied(to, chunk);
    l.Remove(from);
}

// Joins the numbered tags "<prefix>0" (or from 1) up to the first gap into one ";" list.
void JoinNumbered(LegacyConfig& l, std::string_view prefix, const Nox::PString& target, bool era)
{
    char buffer[64];
    int n = l.Named(Numbered(buffer, prefix, 0)) ? 0 : 1;
    std::string joined;
    bool any = false;
    for (const Nox::PString* name; (name = l.Named(Numbered(buffer, prefix, n))) != nullptr; ++n) {
        std::string value = l.c.GetString(*name);
        l.Remove(*name);
        if (value.empty())
            continue;
        if (era) {
            if (value.back() != 's')
                value += 's';
        } else {
            for (char& ch : value)
                ch = Nox::AsciiUpper(ch);
        }
        if (any)
            joined += ';';
        joined += value;
        any = true;
    }
    if (any)
        l.c.SetString(target, joined);
}

size_t CountCommaParts(std::string_view value)
{
    size_t parts = 1;
    for (char c : value)
        parts += c == ',';
    return parts;
}

// True when a top-level spec lists the name among its own subpossibilities.
bool IsSpecSubpossibility(const Nox::PString& name)
{
    return DataManager::Exists() && DataManager::Instance().IsTopLevelSubpossibility(name);
}

void NameEffects(SoupRef& configuration)
{
    const UpgradeNames& k = Names();
    const SoupRef table = configuration.GetContainer(k.meshTable);
    for (size_t i = 0; i < table.GetTagCount(); ++i) {
        SoupRef effects = table.GetContainer(table.GetTagName(i)).GetContainer(k.effects);
        for (size_t e = 0; e < effects.GetTagCount(); ++e) {
            const Nox::PString entryName = effects.GetTagName(e);
            SoupRef effect = effects.GetContainer(entryName);
            if (effect.GetString(k.kind) == "name" && effect.GetString(k.name).empty())
                effect.SetString(k.name, entryName.view());
        }
    }
}

void RebuildSoundLists(SoupRef& configuration)
{
    const UpgradeNames& k = Names();
    const SoupRef script = configuration.GetContainer(k.soundscript);
    for (size_t i = 0; i < script.GetTagCount(); ++i) {
        SoupRef child = script.GetContainer(script.GetTagName(i));
        const SoupRef sound = child.GetContainer(k.sound);
        if (sound.IsEmpty())
            continue;
        SoupRef rebuilt = SoupRef::NewContainer();
        for (size_t s = 0; s < sound.GetTagCount(); ++s) {
            const Nox::PString entry = sound.GetTagName(s);
            const std::string value = sound.GetString(entry);
            if (!value.empty())
                rebuilt.SetTag(entry, sound->GetChildAt(s));
            else
                rebuilt.SetString(std::to_string(s), entry.view());
        }
        child.SetContainer(k.sound, rebuilt);
    }
}

SoupRef MeshEntry(const std::string& mesh, int autoCreate)
{
    const UpgradeNames& k = Names();
    SoupRef entry = SoupRef::NewContainer();
    entry.SetString(k.mesh, mesh);
    if (autoCreate >= 0)
        entry.SetInt(k.autoCreate, autoCreate);
    return entry;
}

// The "default" and "shadow" entries of the mesh table of bogeys and traincars.
void SetBodyAndShadowTable(SoupRef& c, const std::string& body, const std::string& base)
{
    const UpgradeNames& k = Names();
    SoupRef table = SoupRef::NewContainer();
    SoupRef def = SoupRef::NewContainer();
    def.SetString(k.mesh, body);
    def.SetInt(k.autoCreate, 1);
    table.SetContainer(k.defaultEntry, def);
    SoupRef shadow = SoupRef::NewContainer();
    shadow.SetString(k.mesh, base + "_shadow/" + base + "_shadow.pm");
    shadow.SetInt(k.autoCreate, 0);
    table.SetContainer(k.shadow, shadow);
    c.SetContainer(k.meshTable, table);
}

void UpgradeInterior(LegacyConfig& l, bool buildTable)
{
    const UpgradeNames& k = Names();
    SoupRef& c = l.c;
    if (buildTable) {
        SoupRef table = SoupRef::NewContainer();
        const SoupRef attachment = c.GetContainer(k.attachment);
        for (size_t i = 0; i < attachment.GetTagCount(); ++i) {
            const Nox::PString name = attachment.GetTagName(i);
            const ChunkRef child = attachment->GetChildAt(i);
            if (child && child->GetKind() == ChunkKind::Container) {
                SoupRef entry(child);
                if (Present(entry, k.att) && !Present(entry, k.attParent))
                    entry.SetString(k.attParent, "default");
            }
            table.SetTag(name, child);
        }
        if (IsContainerTag(c, k.attachment))
            l.Remove(k.attachment);
        if (l.Holds(k.mesh)) {
            SoupRef def = MeshEntry(c.GetString(k.mesh), 1);
            table.SetContainer(k.defaultEntry, def);
            l.Remove(k.mesh);
        }
        if (table.GetTagCount() > 0)
            c.SetContainer(k.meshTable, table);
    }
    if (l.Holds(k.camera)) {
        std::vector<float> values = c.GetFloatList(k.camera);
        values.push_back(0.0f);
        values.push_back(0.0f);
        SoupRef list = c.GetContainer(k.cameralist);
        const bool created = list.IsEmpty();
        if (created)
            list = SoupRef::NewContainer();
        list.SetFloatList("camera" + std::to_string(list.GetTagCount()), values);
        if (created)
            c.SetContainer(k.cameralist, list);
        l.Remove(k.camera);
        if (!l.Has(k.cameradefault))
            c.SetInt(k.cameradefault, 0);
    }
}

// The "bogeys" container of a traincar from "bogey", "bogey-r", "bogey-1", "bogey-1-r", ... up to
// the first number that has neither.
void CollectBogeys(LegacyConfig& l)
{
    const UpgradeNames& k = Names();
    SoupRef& c = l.c;
    SoupRef bogeys = SoupRef::NewContainer();
    int next = 0;
    auto take = [&](const Nox::PString* name, int reversed) {
        if (!name || !l.Holds(*name))
            return false;
        const KUID kuid = c.GetKUID(*name);
        if (!kuid.IsNull()) {
            SoupRef entry = SoupRef::NewContainer();
            entry.SetKUID(k.bogey, kuid);
            entry.SetInt(k.reversed, reversed);
            bogeys.SetContainer(std::to_string(next++), entry);
            l.Remove(*name);
        }
        return true;
    };
    const bool plain = take(&k.bogey, 0);
    const bool plainReversed = take(&k.bogeyReversed, 1);
    char buffer[64];
    for (int n = (plain || plainReversed) ? 1 : 0;; ++n) {
        const bool a = take(l.Named(Numbered(buffer, "bogey-", n)), 0);
        const bool b = take(l.Named(Numbered(buffer, "bogey-", n, "-r")), 1);
        if (!a && !b)
            break;
    }
    if (bogeys.GetTagCount() > 0)
        c.SetContainer(k.bogeys, bogeys);
}

void KindRewrites(LegacyConfig& l, const std::string& kind, const std::string& base)
{
    const UpgradeNames& k = Names();
    SoupRef& c = l.c;
    const bool buildTable = !base.empty() && !l.Has(k.meshTable);
    if (kind == "bogey") {
        if (buildTable)
            SetBodyAndShadowTable(c, base + ".pm", base);
        l.Remove(k.light);
    } else if (kind == "traincar") {
        if (buildTable)
            SetBodyAndShadowTable(c, base + "_body/" + base + "_body.pm", base);
        if (!l.Has(k.bogeys))
            CollectBogeys(l);
        if (l.Holds(k.runningNumbers) && IsContainerTag(c, k.runningNumbers))
            l.Remove(k.runningNumbers);
    } else if (kind == "groundtexture" || kind == "texture") {
        l.Remove(k.rgb);
        l.Remove(k.light);
        if (!base.empty() && !l.Has(k.texture))
            c.SetString(k.texture, base + ".texture");
    } else if (kind == "mesh") {
        l.Remove(k.light);
    } else if (kind == "mojunction") {
        if (buildTable) {
            SoupRef table = SoupRef::NewContainer();
            for (const Nox::PString* mode : {&k.mode0, &k.mode1}) {
                const std::string m = l.Text(*mode);
                if (m.empty())
                    continue;
                SoupRef entry = SoupRef::NewContainer();
                entry.SetString(k.mesh, m + "/" + m + ".im");
                entry.SetInt(k.autoCreate, mode == &k.mode0 ? 1 : 0);
                table.SetContainer(Nox::AsciiLowered(m), entry);
                l.Remove(*mode);
            }
            if (table.GetTagCount() > 0)
                c.SetContainer(k.meshTable, table);
        }
    } else if (kind == "mocrossing") {
        RewriteCrossing(c, buildTable);
    } else if (kind == "turntable") {
        RewriteTurntable(c, buildTable);
    } else if (kind == "interior") {
        UpgradeInterior(l, buildTable);
    } else if (kind == "track") {
        l.Remove(k.height);
        l.Remove(k.mini);
    } else if (kind == "bridge") {
        l.Remove(k.mini);
    } else if (kind == "scenery") {
        if (buildTable) {
            SoupRef table = SoupRef::NewContainer();
            SoupRef def = SoupRef::NewContainer();
            def.SetString(k.mesh, base + ".im");
            def.SetInt(k.autoCreate, 1);
            if (l.Holds(k.autoAnimation) && c.GetInt(k.autoAnimation, 0) != 0) {
                def.SetString(k.anim, "anim.kin");
                def.SetFloat(k.animationLoopSpeed, 1.0f);
            }
            AddNameEffects(c, def, base + ".im");
            table.SetContainer(k.defaultEntry, def);
            const std::string night = l.Text(k.night);
            if (!night.empty()) {
                SoupRef entry = SoupRef::NewContainer();
                entry.SetString(k.mesh, night + "/" + night + ".im");
                entry.SetString(k.nightMeshBase, "default");
                table.SetContainer(k.night, entry);
                l.Remove(k.night);
            }
            c.SetContainer(k.meshTable, table);
        }
        l.Remove(k.autoAnimation);
        l.Remove(k.bendy);
    }
}

// Steps 17 to 21 only remove entries, each time every entry of one name: the names listed once
// after step 16 serve them all, a name leaving the list when its entries are gone.
class TailRemovals {
public:
    explicit TailRemovals(SoupRef& c) : c_(c) { searchable_ = names_.Read(c_, true); }

    const NameList& List() const { return names_; }
    void Remove(const Nox::PString& name)
    {
        RemoveAll(c_, name);
        if (searchable_)
            names_.Drop(name);
        else
            searchable_ = names_.Read(c_, true);  // entries a search cannot find stay: list them again
    }

private:
    SoupRef& c_;
    NameList names_;
    bool searchable_ = true;
};

} // namespace

void UpgradeLegacyConfig(SoupRef& c)
{
    c.EnsureContainer();
    const UpgradeNames& k = Names();
    LegacyConfig l(c);
    const std::string kindText = l.Text(k.kind);
    // 1. Username.
    if (c.GetString(k.username).empty()) {
        const std::string name = l.Text(k.name);
        if (!name.empty()) {
            c.SetString(k.username, name);
            l.Remove(k.name);
        } else if (l.Holds(k.assetFilename)) {
            c.SetString(k.username, c.GetString(k.assetFilename));
        }
    }
    // 2. A null region of a map.
    if (kindText == "map" && l.Holds(k.region)) {
        const ChunkRef region = c.GetTag(k.region);
        if (region && region->GetKind() == ChunkKind::KUID && c.GetKUID(k.region).IsNull())
            l.Remove(k.region);
    }
    // 3. Cached and generated entries.
    for (const Nox::PString& name : k.cached)
        l.Remove(name);
    // 4. Numbered categories.
    JoinNumbered(l, "category-region-", k.categoryRegion, false);
    JoinNumbered(l, "category-era-", k.categoryEra, true);
    // 5. Empty licence and short colours.
    if (l.Holds(k.license) && c.GetString(k.license).empty())
        l.Remove(k.license);
    if (l.Holds(k.rgb) && CountCommaParts(c.GetString(k.rgb)) < 3)
        l.Remove(k.rgb);
    // 6. Script names.
    Rename(l, k.scriptlibrary, k.script, true);
    Rename(l, k.classlibrary, k.klass, true);
    // 7. The base name of the legacy files.
    const std::string base = l.Text(k.assetFilename);
    l.Remove(k.assetFilename);
    // 8. Kind-specific rewrites.
    const std::string kind = Nox::AsciiLowered(kindText);
    KindRewrites(l, kind, base);
    // 9. Fonts and night meshes.
    l.Remove(k.fontsize);
    l.Remove(k.fontcolor);
    if (l.Has(k.meshTable)) {
        l.Remove(k.night);
        NameEffects(c);
    }
    // 10. Type and region.
    l.Remove(k.type);
    if (kind != "map")
        l.Remove(k.region);
    // 11. Sound lists.
    if (l.Holds(k.soundscript))
        RebuildSoundLists(c);
    // 12. Functions.
    if (kind == "mospeedboard" || (kind != "mosignal" && l.Holds(k.trackside)))
        l.Remove(k.function);
    // 13. Category defaults.
    if (c.GetString(k.categoryEra).empty())
        c.SetString(k.categoryEra, "1800s");
    if (l.Has(k.categoryClass) && VLXLegacyCategoryCodes(kindText, c.GetString(k.categoryClass)).empty())
        c.SetString(k.categoryClass, "ZX");
    {
        const std::string value = c.GetString(k.categoryRegion);
        const std::string lower = Nox::AsciiLowered(value);
        if (value.empty() || lower == "eu" || lower == "any region in the world" || lower == "world trees" ||
            lower == "all")
            c.SetString(k.categoryRegion, "00");
    }
    // 14. Thumbnails.
    if (l.Holds(k.iconTexture)) {
        if (!l.Has(k.thumbnails)) {
            SoupRef image = SoupRef::NewContainer();
            image.SetString(k.image, c.GetString(k.iconTexture));
            image.SetInt(k.width, 64);
            image.SetInt(k.height, 64);
            SoupRef thumbnails = SoupRef::NewContainer();
            thumbnails.SetContainer(k.zero, image);
            c.SetContainer(k.thumbnails, thumbnails);
        }
        l.Remove(k.iconTexture);
    }
    // 15. Stray tags of free-text configurations.
    for (const Nox::PString& name : k.strayTags)
        l.Remove(name);
    // 16. Renames.
    Rename(l, k.auteur, k.author, true);
    Rename(l, k.organization, k.organisation, false);
    Rename(l, k.userName, k.username, false);
    Rename(l, k.name, k.username, false);
    Rename(l, k.descriptionColon, k.description, false);

    TailRemovals tail(c);
    // 17. Free text after the description.
    {
        std::vector<Nox::PString> doomed;
        const NameList& names = tail.List();
        bool afterDescription = false;
        for (size_t i = 0; i < names.Size(); ++i) {
            const Nox::PString& name = names.NameAt(i);
            if (!afterDescription) {
                afterDescription = name == k.description;
                continue;
            }
            if (!names.IsContainerAt(i) && !IsSpecSubpossibility(name))
                doomed.push_back(name);
        }
        for (const Nox::PString& name : doomed)
            tail.Remove(name);
    }
    // 18. Legacy asset entries.
    tail.Remove(k.asset);
    {
        std::vector<Nox::PString> doomed;
        const NameList& names = tail.List();
        for (size_t i = 0; i < names.Size(); ++i) {
            const Nox::PString& name = names.NameAt(i);
            if (name.view().starts_with("asset-") && !IsSpecSubpossibility(name))
                doomed.push_back(name);
        }
        for (const Nox::PString& name : doomed)
            tail.Remove(name);
    }
    // 19. Words of free text read as tags.
    for (const Nox::PString& word : k.strayWords)
        if (tail.List().Contains(word))
            tail.Remove(word);
    // 20. Numbered lines.
    char buffer[64];
    for (int n = 0;; ++n) {
        const Nox::PString* line = tail.List().Find(Numbered(buffer, {}, n));
        if (!line)
            break;
        const Nox::PString name = *line;
        tail.Remove(name);
    }
    // 21. Names that only broken quoting produces.
    {
        std::vector<Nox::PString> doomed;
        const NameList& names = tail.List();
        for (size_t i = 0; i < names.Size(); ++i)
            if (names.NameAt(i).view().find_first_of("\"'{}") != std::string_view::npos)
                doomed.push_back(names.NameAt(i));
        for (const Nox::PString& name : doomed)
            tail.Remove(name);
    }
}

} // namespace KMXLib

// The rewrite of legacy configurations into the current form before they are bound.
#include "validation/LegacyUpgrade.h"
#include "engine/TextFormat.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "assetdb/CategoryClass.h"
#include "soup/ChunkKind.h"
#include "validation/DataManager.h"
#include "validation/LegacyMeshRewrites.h"

namespace KMXLib {
namespace {

std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// True when the soup has an entry of that name, whatever its kind (a bare word is a valueless tag).
bool Present(const SoupRef& soup, const Nox::PString& name)
{
    for (size_t i = 0; i < soup.GetTagCount(); ++i)
        if (soup.GetTagName(i) == name)
            return true;
    return false;
}

bool IsContainerTag(const SoupRef& soup, const Nox::PString& name)
{
    const ChunkRef chunk = soup.GetTag(name);
    return chunk && chunk->GetKind() == ChunkKind::Container;
}

// Removes every top-level entry of that name.
void RemoveAll(SoupRef& soup, const Nox::PString& name)
{
    for (size_t guard = soup.GetTagCount(); guard > 0 && Present(soup, name); --guard)
        soup.RemoveTag(name);
}

// Moves `from` to `to` (the target overwritten when `overwrite`, else only set when absent); the
// source is removed in every case.
void Rename(SoupRef& soup, const char* from, const char* to, bool overwrite)
{
    if (!Present(soup, from))
        return;
    const ChunkRef chunk = soup.GetTag(from);
    if (overwrite || !Present(soup, to))
        soup.SetTag(to, chunk);
    RemoveAll(soup, from);
}

// Joins the numbered tags "<prefix>0" (or from 1) up to the first gap into one ";" list.
void JoinNumbered(SoupRef& soup, const std::string& prefix, const char* target, bool era)
{
    int n = Present(soup, prefix + "0") ? 0 : 1;
    std::string joined;
    bool any = false;
    for (; Present(soup, prefix + std::to_string(n)); ++n) {
        const std::string name = prefix + std::to_string(n);
        std::string value = soup.GetString(name);
        RemoveAll(soup, name);
        if (value.empty())
            continue;
        if (era) {
            if (value.back() != 's')
                value += 's';
        } else {
            value = UpperAscii(value);
        }
        if (any)
            joined += ';';
        joined += value;
        any = true;
    }
    if (any)
        soup.SetString(target, joined);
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
    const SoupRef table = configuration.GetContainer("mesh-table");
    for (size_t i = 0; i < table.GetTagCount(); ++i) {
        SoupRef effects = table.GetContainer(table.GetTagName(i)).GetContainer("effects");
        for (size_t e = 0; e < effects.GetTagCount(); ++e) {
            const Nox::PString entryName = effects.GetTagName(e);
            SoupRef effect = effects.GetContainer(entryName);
            if (effect.GetString("kind") == "name" && effect.GetString("name").empty())
                effect.SetString("name", entryName.str());
        }
    }
}

void RebuildSoundLists(SoupRef& configuration)
{
    const SoupRef script = configuration.GetContainer("soundscript");
    for (size_t i = 0; i < script.GetTagCount(); ++i) {
        SoupRef child = script.GetContainer(script.GetTagName(i));
        const SoupRef sound = child.GetContainer("sound");
        if (sound.IsEmpty())
            continue;
        SoupRef rebuilt = SoupRef::NewContainer();
        for (size_t s = 0; s < sound.GetTagCount(); ++s) {
            const Nox::PString entry = sound.GetTagName(s);
            const std::string value = sound.GetString(entry);
            if (!value.empty())
                rebuilt.SetTag(entry, sound->GetChildAt(s));
            else
                rebuilt.SetString(std::to_string(s), entry.str());
        }
        child.SetContainer("sound", rebuilt);
    }
}

SoupRef MeshEntry(const std::string& mesh, int autoCreate)
{
    SoupRef entry = SoupRef::NewContainer();
    entry.SetString("mesh", mesh);
    if (autoCreate >= 0)
        entry.SetInt("auto-create", autoCreate);
    return entry;
}

void UpgradeInterior(SoupRef& c, bool buildTable)
{
    if (buildTable) {
        SoupRef table = SoupRef::NewContainer();
        const SoupRef attachment = c.GetContainer("attachment");
        for (size_t i = 0; i < attachment.GetTagCount(); ++i) {
            const Nox::PString name = attachment.GetTagName(i);
            const ChunkRef child = attachment->GetChildAt(i);
            if (child && child->GetKind() == ChunkKind::Container) {
                SoupRef entry(child);
                if (Present(entry, "att") && !Present(entry, "att-parent"))
                    entry.SetString("att-parent", "default");
            }
            table.SetTag(name, child);
        }
        if (IsContainerTag(c, "attachment"))
            RemoveAll(c, "attachment");
        if (Present(c, "mesh")) {
            SoupRef def = MeshEntry(c.GetString("mesh"), 1);
            table.SetContainer("default", def);
            RemoveAll(c, "mesh");
        }
        if (table.GetTagCount() > 0)
            c.SetContainer("mesh-table", table);
    }
    if (Present(c, "camera")) {
        std::vector<float> values = c.GetFloatList("camera");
        values.push_back(0.0f);
        values.push_back(0.0f);
        SoupRef list = c.GetContainer("cameralist");
        const bool created = list.IsEmpty();
        if (created)
            list = SoupRef::NewContainer();
        list.SetFloatList("camera" + std::to_string(list.GetTagCount()), values);
        if (created)
            c.SetContainer("cameralist", list);
        RemoveAll(c, "camera");
        if (!Present(c, "cameradefault"))
            c.SetInt("cameradefault", 0);
    }
}

void KindRewrites(SoupRef& c, const std::string& kind, const std::string& base)
{
    const bool buildTable = !base.empty() && !Present(c, "mesh-table");
    if (kind == "bogey") {
        if (buildTable) {
            SoupRef table = SoupRef::NewContainer();
            SoupRef def = SoupRef::NewContainer();
            def.SetString("mesh", base + ".pm");
            def.SetInt("auto-create", 1);
            table.SetContainer("default", def);
            SoupRef shadow = SoupRef::NewContainer();
            shadow.SetString("mesh", base + "_shadow/" + base + "_shadow.pm");
            shadow.SetInt("auto-create", 0);
            table.SetContainer("shadow", shadow);
            c.SetContainer("mesh-table", table);
        }
        RemoveAll(c, "light");
    } else if (kind == "traincar") {
        if (buildTable) {
            SoupRef table = SoupRef::NewContainer();
            SoupRef def = SoupRef::NewContainer();
            def.SetString("mesh", base + "_body/" + base + "_body.pm");
            def.SetInt("auto-create", 1);
            table.SetContainer("default", def);
            SoupRef shadow = SoupRef::NewContainer();
            shadow.SetString("mesh", base + "_shadow/" + base + "_shadow.pm");
            shadow.SetInt("auto-create", 0);
            table.SetContainer("shadow", shadow);
            c.SetContainer("mesh-table", table);
        }
        if (!Present(c, "bogeys")) {
            SoupRef bogeys = SoupRef::NewContainer();
            int next = 0;
            auto take = [&](const std::string& name, int reversed) {
                if (!Present(c, name))
                    return false;
                const KUID kuid = c.GetKUID(name);
                if (!kuid.IsNull()) {
                    SoupRef entry = SoupRef::NewContainer();
                    entry.SetKUID("bogey", kuid);
                    entry.SetInt("reversed", reversed);
                    bogeys.SetContainer(std::to_string(next++), entry);
                    RemoveAll(c, name);
                }
                return true;
            };
            const bool plain = take("bogey", 0);
            const bool plainReversed = take("bogey-r", 1);
            for (int k = (plain || plainReversed) ? 1 : 0;; ++k) {
                const bool a = take("bogey-" + std::to_string(k), 0);
                const bool b = take("bogey-" + std::to_string(k) + "-r", 1);
                if (!a && !b)
                    break;
            }
            if (bogeys.GetTagCount() > 0)
                c.SetContainer("bogeys", bogeys);
        }
        if (IsContainerTag(c, "running-numbers"))
            RemoveAll(c, "running-numbers");
    } else if (kind == "groundtexture" || kind == "texture") {
        RemoveAll(c, "rgb");
        RemoveAll(c, "light");
        if (!base.empty() && !Present(c, "texture"))
            c.SetString("texture", base + ".texture");
    } else if (kind == "mesh") {
        RemoveAll(c, "light");
    } else if (kind == "mojunction") {
        if (buildTable) {
            SoupRef table = SoupRef::NewContainer();
            for (const char* mode : {"mode0", "mode1"}) {
                const std::string m = c.GetString(mode);
                if (m.empty())
                    continue;
                SoupRef entry = SoupRef::NewContainer();
                entry.SetString("mesh", m + "/" + m + ".im");
                entry.SetInt("auto-create", std::string_view(mode) == "mode0" ? 1 : 0);
                table.SetContainer(Nox::AsciiLowered(m), entry);
                RemoveAll(c, mode);
            }
            if (table.GetTagCount() > 0)
                c.SetContainer("mesh-table", table);
        }
    } else if (kind == "mocrossing") {
        RewriteCrossing(c, buildTable);
    } else if (kind == "turntable") {
        RewriteTurntable(c, buildTable);
    } else if (kind == "interior") {
        UpgradeInterior(c, buildTable);
    } else if (kind == "track") {
        RemoveAll(c, "height");
        RemoveAll(c, "mini");
    } else if (kind == "bridge") {
        RemoveAll(c, "mini");
    } else if (kind == "scenery") {
        if (buildTable) {
            SoupRef table = SoupRef::NewContainer();
            SoupRef def = SoupRef::NewContainer();
            def.SetString("mesh", base + ".im");
            def.SetInt("auto-create", 1);
            if (c.GetInt("auto-animation", 0) != 0) {
                def.SetString("anim", "anim.kin");
                def.SetFloat("animation-loop-speed", 1.0f);
            }
            AddNameEffects(c, def, base + ".im");
            table.SetContainer("default", def);
            const std::string night = c.GetString("night");
            if (Present(c, "night") && !night.empty()) {
                SoupRef entry = SoupRef::NewContainer();
                entry.SetString("mesh", night + "/" + night + ".im");
                entry.SetString("night-mesh-base", "default");
                table.SetContainer("night", entry);
                RemoveAll(c, "night");
            }
            c.SetContainer("mesh-table", table);
        }
        RemoveAll(c, "auto-animation");
        RemoveAll(c, "bendy");
    }
}

constexpr std::array kStrayTags = {";",         "\"",        "rem",       "licence",      "disclaimer:", "licence:",
                                   "licence:-", "name-ru",   "name-es",   "name-fr",      "name-pl",     "name-de",
                                   "name-it",   "name-cz",   "name-cn",   "name-nl",      "name-hu",     "origin",
                                   "objremarks", "origregion", "orgname", "origname",     "oskel",       "company",
                                   "velmar",    "velmar_build", "train-build", "version", "obsolete"};

constexpr std::array kStrayWords = {"by",   "you",     "this",  "the",  "these",   "-",       "all",       "copyright",
                                    "use",  "have",    "check", "only", "keep",    "for",     "in",        "alternate",
                                    "feel", "no",      "contact", "created", "//", ";",       "*"};

} // namespace

void UpgradeLegacyConfig(SoupRef& c)
{
    c.EnsureContainer();
    // 1. Username.
    if (c.GetString("username").empty()) {
        const std::string name = c.GetString("name");
        if (!name.empty()) {
            c.SetString("username", name);
            RemoveAll(c, "name");
        } else if (Present(c, "asset-filename")) {
            c.SetString("username", c.GetString("asset-filename"));
        }
    }
    // 2. A null region of a map.
    const ChunkRef region = c.GetTag("region");
    if (c.GetString("kind") == "map" && region && region->GetKind() == ChunkKind::KUID && c.GetKUID("region").IsNull())
        RemoveAll(c, "region");
    // 3. Cached and generated entries.
    for (const char* name : {"thumbnail", ".cache", "__filename", "__dir"})
        RemoveAll(c, name);
    // 4. Numbered categories.
    JoinNumbered(c, "category-region-", "category-region", false);
    JoinNumbered(c, "category-era-", "category-era", true);
    // 5. Empty licence and short colours.
    if (Present(c, "license") && c.GetString("license").empty())
        RemoveAll(c, "license");
    if (Present(c, "rgb") && CountCommaParts(c.GetString("rgb")) < 3)
        RemoveAll(c, "rgb");
    // 6. Script names.
    Rename(c, "scriptlibrary", "script", true);
    Rename(c, "classlibrary", "class", true);
    // 7. The base name of the legacy files.
    const std::string base = c.GetString("asset-filename");
    RemoveAll(c, "asset-filename");
    // 8. Kind-specific rewrites.
    const std::string kind = Nox::AsciiLowered(c.GetString("kind"));
    KindRewrites(c, kind, base);
    // 9. Fonts and night meshes.
    RemoveAll(c, "fontsize");
    RemoveAll(c, "fontcolor");
    if (Present(c, "mesh-table")) {
        RemoveAll(c, "night");
        NameEffects(c);
    }
    // 10. Type and region.
    RemoveAll(c, "type");
    if (kind != "map")
        RemoveAll(c, "region");
    // 11. Sound lists.
    RebuildSoundLists(c);
    // 12. Functions.
    if (kind == "mospeedboard" || (Present(c, "trackside") && kind != "mosignal"))
        RemoveAll(c, "function");
    // 13. Category defaults.
    if (c.GetString("category-era").empty())
        c.SetString("category-era", "1800s");
    if (Present(c, "category-class") && VLXLegacyCategoryCodes(c.GetString("kind"), c.GetString("category-class")).empty())
        c.SetString("category-class", "ZX");
    {
        const std::string value = c.GetString("category-region");
        const std::string lower = Nox::AsciiLowered(value);
        if (value.empty() || lower == "eu" || lower == "any region in the world" || lower == "world trees" ||
            lower == "all")
            c.SetString("category-region", "00");
    }
    // 14. Thumbnails.
    if (Present(c, "icon-texture")) {
        if (!Present(c, "thumbnails")) {
            SoupRef image = SoupRef::NewContainer();
            image.SetString("image", c.GetString("icon-texture"));
            image.SetInt("width", 64);
            image.SetInt("height", 64);
            SoupRef thumbnails = SoupRef::NewContainer();
            thumbnails.SetContainer("0", image);
            c.SetContainer("thumbnails", thumbnails);
        }
        RemoveAll(c, "icon-texture");
    }
    // 15. Stray tags of free-text configurations.
    for (const char* name : kStrayTags)
        RemoveAll(c, name);
    // 16. Renames.
    Rename(c, "auteur", "author", true);
    Rename(c, "organization", "organisation", false);
    Rename(c, "user-name", "username", false);
    Rename(c, "name", "username", false);
    Rename(c, "description:", "description", false);
    // 17. Free text after the description.
    {
        std::vector<Nox::PString> doomed;
        bool afterDescription = false;
        for (size_t i = 0; i < c.GetTagCount(); ++i) {
            const Nox::PString name = c.GetTagName(i);
            if (!afterDescription) {
                afterDescription = name == Nox::PString("description");
                continue;
            }
            const ChunkRef chunk = c->GetChildAt(i);
            if (chunk && chunk->GetKind() == ChunkKind::Container)
                continue;
            if (!IsSpecSubpossibility(name))
                doomed.push_back(name);
        }
        for (const Nox::PString& name : doomed)
            RemoveAll(c, name);
    }
    // 18. Legacy asset entries.
    RemoveAll(c, "asset");
    {
        std::vector<Nox::PString> doomed;
        for (size_t i = 0; i < c.GetTagCount(); ++i) {
            const Nox::PString name = c.GetTagName(i);
            if (name.str().rfind("asset-", 0) == 0 && !IsSpecSubpossibility(name))
                doomed.push_back(name);
        }
        for (const Nox::PString& name : doomed)
            RemoveAll(c, name);
    }
    // 19. Words of free text read as tags.
    for (const char* word : kStrayWords)
        RemoveAll(c, word);
    // 20. Numbered lines.
    for (int n = 0; Present(c, std::to_string(n)); ++n)
        RemoveAll(c, std::to_string(n));
    // 21. Names that only broken quoting produces.
    {
        std::vector<Nox::PString> doomed;
        for (size_t i = 0; i < c.GetTagCount(); ++i) {
            const std::string name = c.GetTagName(i).str();
            if (name.find_first_of("\"'{}") != std::string::npos)
                doomed.push_back(Nox::PString(name));
        }
        for (const Nox::PString& name : doomed)
            RemoveAll(c, name);
    }
}

} // namespace KMXLib

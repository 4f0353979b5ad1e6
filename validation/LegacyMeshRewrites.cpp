// Legacy upgrade steps that build tags from the attachment points of a configuration's meshes.
#include "validation/LegacyMeshRewrites.h"

#include <optional>
#include <string_view>

#include "core/VelmarLog.h"
#include "engine/TextFormat.h"
#include "validation/MeshChecks.h"

namespace KMXLib {
namespace {

// The fixed names of these rewrites, interned once (interning takes the cache's global lock).
struct RewriteNames {
    Nox::PString mode0{"mode0"}, mode1{"mode1"}, mesh{"mesh"}, anim{"anim"}, autoCreate{"auto-create"};
    Nox::PString defaultEntry{"default"}, turntable{"turntable"}, meshTable{"mesh-table"};
    Nox::PString attachedTrack{"attached-track"}, track{"track"}, road{"road"}, vertices{"vertices"};
    Nox::PString zero{"0"}, one{"1"}, useAdjoining{"useadjoiningtracktype"}, effects{"effects"};
    Nox::PString kind{"kind"}, att{"att"}, name{"name"}, fontcolor{"fontcolor"}, fontsize{"fontsize"};
};

// Created on first use and never destroyed, so the names outlive every static user.
const RewriteNames& Names()
{
    // The local static is set up once, even with concurrent first callers.
    static const RewriteNames* names = new RewriteNames;
    return *names;
}

// The mesh of a rewrite when it loaded and its attachment points are known. A mesh of a layout
// this program does not read gives none, so that no tag is built from points it cannot see.
std::optional<LoadedMesh> MeshWithPoints(const std::string& path)
{
    // A mesh that fails to load stays absent, and no tags are built from it.
    std::optional<LoadedMesh> mesh = LoadMeshQuietly(path);
    if (mesh && !mesh->layoutKnown) {
        ReportError("UpgradeLegacyConfig> '%s' is not in the chunked mesh layout: no tags are built from its "
                    "attachment points",
                    path.c_str());
        return std::nullopt;
    }
    return mesh;
}

// Matches by text against every attachment point of the mesh.
bool Has(const LoadedMesh& mesh, const std::string& point)
{
    for (const Nox::PString& p : mesh.attachmentPoints)
        if (p.view() == point)
            return true;
    return false;
}

// Appends one attached-track entry per pair <prefix>0a/<prefix>0b, <prefix>1a/<prefix>1b, ... of
// the mesh, up to the first pair that is not complete.
void AddTrackPairs(SoupRef& attached, const LoadedMesh& mesh, const std::string& pointFormat,
                   const std::string& nameFormat, const KUID& track, int useAdjoining)
{
    // With pointFormat "a.road%d%c" and n 0, the pair is "a.road0a"/"a.road0b". Pairs after the
    // first incomplete one are never reached.
    for (int n = 0;; ++n) {
        const std::string a = Nox::Format(pointFormat.c_str(), n, 'a');
        const std::string b = Nox::Format(pointFormat.c_str(), n, 'b');
        if (!Has(mesh, a) || !Has(mesh, b))
            return;
        const RewriteNames& k = Names();
        SoupRef vertices = SoupRef::NewContainer();
        vertices.SetString(k.zero, a);
        vertices.SetString(k.one, b);
        SoupRef entry = SoupRef::NewContainer();
        entry.SetContainer(k.vertices, vertices);
        entry.SetKUID(k.track, track);
        entry.SetInt(k.useAdjoining, useAdjoining);
        // Entry names count from 1: the pair at n 0 is saved as "road1".
        attached.SetContainer(Nox::Format(nameFormat.c_str(), n + 1), entry);
    }
}

// Every entry of that name goes, valueless ones included.
void RemoveEvery(SoupRef& soup, const Nox::PString& name)
{
    // Walks the positions counted before any removal, from the end, making one RemoveTag call for
    // each position holding the name.
    for (size_t i = soup.GetTagCount(); i-- > 0;)
        if (soup.GetTagName(i) == name)
            soup.RemoveTag(name);
}

// Goes by the names rather than by values, so a valueless entry also counts.
bool Present(const SoupRef& soup, const Nox::PString& name)
{
    for (size_t i = 0; i < soup.GetTagCount(); ++i)
        if (soup.GetTagName(i) == name)
            return true;
    return false;
}

// "crossing" gives "crossing/crossing.im".
std::string ModeMesh(const std::string& mode) { return mode + "/" + mode + ".im"; }

} // namespace

void RewriteCrossing(SoupRef& c, bool buildTable)
{
    const RewriteNames& k = Names();
    if (buildTable) {
        // An empty mode0 gives "mode0.im" and "anim.kin"; otherwise both files lie in the mode's
        // folder.
        const std::string mode = c.GetString(k.mode0);
        const std::string meshPath = mode.empty() ? "mode0.im" : ModeMesh(mode);
        SoupRef entry = SoupRef::NewContainer();
        entry.SetString(k.mesh, meshPath);
        entry.SetString(k.anim, mode.empty() ? "anim.kin" : mode + "/anim.kin");
        entry.SetInt(k.autoCreate, 1);
        SoupRef table = SoupRef::NewContainer();
        table.SetContainer(k.defaultEntry, entry);
        c.SetContainer(k.meshTable, table);
        RemoveEvery(c, k.mode0);
        RemoveEvery(c, k.mode1);
        const std::optional<LoadedMesh> mesh = MeshWithPoints(meshPath);
        // An existing attached-track is kept. One is only built from a mesh that loaded in the
        // chunked layout.
        if (mesh && !Present(c, k.attachedTrack)) {
            SoupRef attached = SoupRef::NewContainer();
            // The road and track KUIDs are read here, before the removals below discard them.
            AddTrackPairs(attached, *mesh, "a.road%d%c", "road%d", c.GetKUID(k.road), 1);
            AddTrackPairs(attached, *mesh, "a.track%d%c", "track%d", c.GetKUID(k.track), 1);
            c.SetContainer(k.attachedTrack, attached);
        }
    }
    // Track and road go whether or not a table or track list was built.
    RemoveEvery(c, k.track);
    RemoveEvery(c, k.road);
}

void RewriteTurntable(SoupRef& c, bool buildTable)
{
    if (!buildTable)
        return;
    const RewriteNames& k = Names();
    const std::string outerPath = ModeMesh(c.GetString(k.mode0));
    const std::string innerPath = ModeMesh(c.GetString(k.mode1));
    SoupRef table = SoupRef::NewContainer();
    SoupRef outer = SoupRef::NewContainer();
    outer.SetString(k.mesh, outerPath);
    // Only the outer entry is created automatically.
    outer.SetInt(k.autoCreate, 1);
    table.SetContainer(k.defaultEntry, outer);
    SoupRef inner = SoupRef::NewContainer();
    inner.SetString(k.mesh, innerPath);
    table.SetContainer(k.turntable, inner);
    c.SetContainer(k.meshTable, table);
    RemoveEvery(c, k.mode0);
    RemoveEvery(c, k.mode1);
    const std::optional<LoadedMesh> outerMesh = MeshWithPoints(outerPath);
    const std::optional<LoadedMesh> innerMesh = MeshWithPoints(innerPath);
    // Both meshes are needed. Unlike the crossing, the track KUID is removed only when the list is
    // built.
    if (outerMesh && innerMesh && !Present(c, k.attachedTrack)) {
        SoupRef attached = SoupRef::NewContainer();
        AddTrackPairs(attached, *outerMesh, "a.otrack%d%c", "tracko%d", c.GetKUID(k.track), 0);
        AddTrackPairs(attached, *innerMesh, "a.itrack%d%c", "tracki%d", c.GetKUID(k.track), 0);
        c.SetContainer(k.attachedTrack, attached);
        RemoveEvery(c, k.track);
    }
}

void AddNameEffects(const SoupRef& c, SoupRef& entry, const std::string& meshPath)
{
    const std::optional<LoadedMesh> mesh = MeshWithPoints(meshPath);
    // Without a readable mesh the entry is left without effects.
    if (!mesh)
        return;
    const RewriteNames& k = Names();
    SoupRef effects = SoupRef::NewContainer();
    for (int n = 0;; ++n) {
        const std::string point = Nox::Format("a.name%d", n);
        if (!Has(*mesh, point))
            break;
        SoupRef effect = SoupRef::NewContainer();
        effect.SetString(k.kind, "name");
        effect.SetString(k.att, point);
        // Font values come from the configuration and are copied only when not empty, so they must
        // still be present when this runs.
        for (const Nox::PString* copied : {&k.fontcolor, &k.fontsize})
            if (!c.GetString(*copied).empty())
                effect.SetString(*copied, c.GetString(*copied));
        effect.SetString(k.name, "name");
        effects.SetContainer(std::to_string(n), effect);
    }
    // The effects container is only added when at least one a.name point exists.
    if (effects.GetTagCount() > 0)
        entry.SetContainer(k.effects, effects);
}

} // namespace KMXLib

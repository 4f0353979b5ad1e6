// Legacy upgrade steps that build tags from the attachment points of a configuration's meshes.
#include "validation/LegacyMeshRewrites.h"

#include <optional>
#include <string_view>

#include "core/VelmarLog.h"
#include "engine/TextFormat.h"
#include "validation/MeshChecks.h"

namespace KMXLib {
namespace {

// The mesh of a rewrite when it loaded and its attachment points are known. A mesh of a layout
// this program does not read gives none, so that no tag is built from points it cannot see.
std::optional<LoadedMesh> MeshWithPoints(const std::string& path)
{
    std::optional<LoadedMesh> mesh = LoadMeshQuietly(path);
    if (mesh && !mesh->layoutKnown) {
        ReportError("UpgradeLegacyConfig> '%s' is not in the chunked mesh layout: no tags are built from its "
                    "attachment points",
                    path.c_str());
        return std::nullopt;
    }
    return mesh;
}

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
    for (int n = 0;; ++n) {
        const std::string a = Nox::Format(pointFormat.c_str(), n, 'a');
        const std::string b = Nox::Format(pointFormat.c_str(), n, 'b');
        if (!Has(mesh, a) || !Has(mesh, b))
            return;
        SoupRef vertices = SoupRef::NewContainer();
        vertices.SetString("0", a);
        vertices.SetString("1", b);
        SoupRef entry = SoupRef::NewContainer();
        entry.SetContainer("vertices", vertices);
        entry.SetKUID("track", track);
        entry.SetInt("useadjoiningtracktype", useAdjoining);
        attached.SetContainer(Nox::Format(nameFormat.c_str(), n + 1), entry);
    }
}

// Every entry of that name goes, valueless ones included.
void RemoveEvery(SoupRef& soup, const Nox::PString& name)
{
    for (size_t i = soup.GetTagCount(); i-- > 0;)
        if (soup.GetTagName(i) == name)
            soup.RemoveTag(name);
}

bool Present(const SoupRef& soup, const Nox::PString& name)
{
    for (size_t i = 0; i < soup.GetTagCount(); ++i)
        if (soup.GetTagName(i) == name)
            return true;
    return false;
}

std::string ModeMesh(const std::string& mode) { return mode + "/" + mode + ".im"; }

} // namespace

void RewriteCrossing(SoupRef& c, bool buildTable)
{
    if (buildTable) {
        const std::string mode = c.GetString("mode0");
        const std::string meshPath = mode.empty() ? "mode0.im" : ModeMesh(mode);
        SoupRef entry = SoupRef::NewContainer();
        entry.SetString("mesh", meshPath);
        entry.SetString("anim", mode.empty() ? "anim.kin" : mode + "/anim.kin");
        entry.SetInt("auto-create", 1);
        SoupRef table = SoupRef::NewContainer();
        table.SetContainer("default", entry);
        c.SetContainer("mesh-table", table);
        RemoveEvery(c, "mode0");
        RemoveEvery(c, "mode1");
        const std::optional<LoadedMesh> mesh = MeshWithPoints(meshPath);
        if (mesh && !Present(c, "attached-track")) {
            SoupRef attached = SoupRef::NewContainer();
            AddTrackPairs(attached, *mesh, "a.road%d%c", "road%d", c.GetKUID("road"), 1);
            AddTrackPairs(attached, *mesh, "a.track%d%c", "track%d", c.GetKUID("track"), 1);
            c.SetContainer("attached-track", attached);
        }
    }
    RemoveEvery(c, "track");
    RemoveEvery(c, "road");
}

void RewriteTurntable(SoupRef& c, bool buildTable)
{
    if (!buildTable)
        return;
    const std::string outerPath = ModeMesh(c.GetString("mode0"));
    const std::string innerPath = ModeMesh(c.GetString("mode1"));
    SoupRef table = SoupRef::NewContainer();
    SoupRef outer = SoupRef::NewContainer();
    outer.SetString("mesh", outerPath);
    outer.SetInt("auto-create", 1);
    table.SetContainer("default", outer);
    SoupRef inner = SoupRef::NewContainer();
    inner.SetString("mesh", innerPath);
    table.SetContainer("turntable", inner);
    c.SetContainer("mesh-table", table);
    RemoveEvery(c, "mode0");
    RemoveEvery(c, "mode1");
    const std::optional<LoadedMesh> outerMesh = MeshWithPoints(outerPath);
    const std::optional<LoadedMesh> innerMesh = MeshWithPoints(innerPath);
    if (outerMesh && innerMesh && !Present(c, "attached-track")) {
        SoupRef attached = SoupRef::NewContainer();
        AddTrackPairs(attached, *outerMesh, "a.otrack%d%c", "tracko%d", c.GetKUID("track"), 0);
        AddTrackPairs(attached, *innerMesh, "a.itrack%d%c", "tracki%d", c.GetKUID("track"), 0);
        c.SetContainer("attached-track", attached);
        RemoveEvery(c, "track");
    }
}

void AddNameEffects(const SoupRef& c, SoupRef& entry, const std::string& meshPath)
{
    const std::optional<LoadedMesh> mesh = MeshWithPoints(meshPath);
    if (!mesh)
        return;
    SoupRef effects = SoupRef::NewContainer();
    for (int n = 0;; ++n) {
        const std::string point = Nox::Format("a.name%d", n);
        if (!Has(*mesh, point))
            break;
        SoupRef effect = SoupRef::NewContainer();
        effect.SetString("kind", "name");
        effect.SetString("att", point);
        for (const char* copied : {"fontcolor", "fontsize"})
            if (!c.GetString(copied).empty())
                effect.SetString(copied, c.GetString(copied));
        effect.SetString("name", "name");
        effects.SetContainer(std::to_string(n), effect);
    }
    if (effects.GetTagCount() > 0)
        entry.SetContainer("effects", effects);
}

} // namespace KMXLib

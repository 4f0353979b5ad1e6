// Mesh and animation loading for file tags, the LOD checks and the textures a mesh uses.
#include "validation/MeshChecks.h"

#include <algorithm>
#include <vector>

#include "core/VelmarLog.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "validation/Container.h"
#include "validation/ErrorHandler.h"
#include "validation/LegacyUpgrade.h"
#include "engine/TextFormat.h"
#include "validation/MeshFiles.h"
#include "validation/Messages.h"

namespace KMXLib {
namespace {

// A level list may name further lists; a chain this deep or this many files is refused as damage,
// so that a hostile list cannot make loading take unbounded time.
constexpr size_t kMaxListDepth = 32;
constexpr size_t kMaxListFiles = 1024;
// The LOD measure below which a LOD mesh reduces too little between its detail levels.
constexpr float kLodMeasureFloor = 300.0f;

// Compares the tail of `text` lower-cased against `suffix` as given, so the suffix must already be
// lower case: "Tree.IM" ends with ".im", but nothing ends with ".IM".
bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && Nox::AsciiLowered(text.substr(text.size() - suffix.size())) == suffix;
}

// Turns backslashes into forward slashes, because FolderOf and the segment walk in InsideAsset
// only split on '/'.
std::string Slashed(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Everything before the last '/', or empty when there is none: "a/b/c.im" gives "a/b" and "c.im"
// gives "". Backslashes are not separators here.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "C:\x" and "\x" name a path from the location root rather than from the asset folder.
bool IsAbsoluteValue(std::string_view value)
{
    // True for a value that starts with a separator ("\x", "/x") or has a drive colon at index 1
    // ("C:\x").
    return (!value.empty() && (value.front() == '\\' || value.front() == '/')) ||
           (value.size() >= 2 && value[1] == ':');
}

// Missing means no file of that name was found; Broken means one was found but could not be read
// or parsed. Loaded also covers a foreign file, which is marked by layoutKnown being false.
enum class LoadStatus { Loaded, Missing, Broken };

struct MeshLoad {
    LoadStatus status = LoadStatus::Broken;
    LoadedMesh mesh;
    std::string reason;     // for the engine log
    uint32_t triangles = 0; // of an indexed mesh
};

// Both helpers leave the mesh default-built and the triangle count zero; only the status and the
// reason differ.
MeshLoad Missing(std::string reason) { return {LoadStatus::Missing, {}, std::move(reason), 0}; }
MeshLoad Broken(std::string reason) { return {LoadStatus::Broken, {}, std::move(reason), 0}; }

// Adds an attachment point once.
void AddPoint(LoadedMesh& mesh, std::string_view point)
{
    // Matches on the exact text of the point. A duplicate is dropped, and points keep the order in
    // which they first appear.
    const bool known = std::any_of(mesh.attachmentPoints.begin(), mesh.attachmentPoints.end(),
                                   [point](const Nox::PString& p) { return p.view() == point; });
    if (!known)
        mesh.attachmentPoints.emplace_back(point);
}

// Textures are keyed on the pair of folder and name, so the same name used from two different mesh
// folders is kept twice.
void AddTextures(LoadedMesh& mesh, const std::string& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        MeshTexture texture{folder, name};
        if (std::find(mesh.textures.begin(), mesh.textures.end(), texture) == mesh.textures.end())
            mesh.textures.push_back(std::move(texture));
    }
}

// Reads one chunked mesh file at `path` (on disk) that must be of `kind`.
MeshLoad ReadChunkedMesh(const std::string& path, MeshFileKind kind)
{
    // A file that cannot be read, or that parses as empty or damaged, is Broken. A foreign file
    // counts as loaded but fills no other field, so its bones, triangles, textures and points stay
    // zero or empty, and the parse reason is kept for the log.
    std::vector<uint8_t> bytes;
    if (!ReadMeshFileBytes(path, bytes))
        return Broken("cannot read '" + path + "'");
    MeshFileData data;
    std::string reason;
    switch (ParseMeshFile(bytes, data, reason)) {
    case MeshParse::Empty:
    case MeshParse::Damaged:
        return Broken("'" + path + "': " + reason);
    case MeshParse::Foreign: {
        MeshLoad load{LoadStatus::Loaded, {}, "'" + path + "' is " + reason, 0};
        load.mesh.layoutKnown = false;
        return load;
    }
    case MeshParse::Ok:
        break;
    }
    // Rejects, for example, a ".lm" file whose chunks hold an indexed mesh.
    if (data.kind != kind)
        return Broken("'" + path + "' holds no mesh of the kind its extension names");
    MeshLoad load{LoadStatus::Loaded, {}, {}, 0};
    LoadedMesh& mesh = load.mesh;
    for (const std::string& point : data.attachmentPoints)
        AddPoint(mesh, point);
    // Texture names are stored against the folder of this mesh file, and VerifyTextures later
    // resolves them relative to that folder.
    AddTextures(mesh, FolderOf(path), data.textures);
    load.triangles = data.triangles;
    mesh.bones = data.bones;
    mesh.isLod = kind == MeshFileKind::Lod;
    mesh.lodLevels = data.lodLevels;
    mesh.furtherObjects = data.furtherObjects;
    mesh.lodMeasure = data.lodMeasure;
    return load;
}

// Loading one LOD level list with the lists it names: `open` holds the lists being read, so a list
// that names itself, directly or through others, is found instead of followed.
struct ListReader {
    // Stack of the lists currently being read. A path is pushed only after it parses and is popped
    // when its entries are done, so only the present chain of nesting is checked for cycles.
    std::vector<std::string> open;
    // Counts list files and .im files together across the whole load, so the kMaxListFiles cap
    // covers both.
    size_t filesRead = 0;
    // Triangle count of each level, in the order the levels are met. ReadLevelList treats the
    // first as finest and the last as coarsest.
    std::vector<uint32_t> levelTriangles;
    uint32_t objects = 0;
    LoadedMesh mesh;
    // Reason given by the last foreign level. It becomes the load's reason so that LoadMeshForTag
    // can log it.
    std::string foreignReason;

    // Empty on success, else why the list cannot be loaded. Every entry of a list named as an
    // object counts as an object.
    std::string Read(const std::string& path, bool asObjects = false)
    {
        // The cycle check comes before the caps, so a self-naming list is reported as such rather
        // than as too deep.
        if (std::find(open.begin(), open.end(), path) != open.end())
            return "the level list '" + path + "' names itself";
        if (open.size() >= kMaxListDepth || ++filesRead > kMaxListFiles)
            return "level lists nested too deep or too many at '" + path + "'";
        std::vector<uint8_t> bytes;
        // A folder that happens to match the path is reported as unreadable, not read.
        if (Nox::File::IsFolder(path) || !Nox::ReadAll(path, bytes))
            return "cannot read '" + path + "'";
        std::vector<LevelListEntry> entries;
        std::string reason;
        if (!ParseLevelList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), entries,
                            reason))
            return "'" + path + "': " + reason;
        // Pushed only after a successful parse, so a list that fails to parse never enters the
        // stack.
        open.push_back(path);
        const std::string folder = FolderOf(path);
        for (const LevelListEntry& entry : entries) {
            // Entry names are looked up case-insensitively in the folder of the list that names
            // them.
            const std::string found = Nox::FindPathIgnoringCase(folder, entry.file);
            if (found.empty())
                return "'" + path + "' names '" + entry.file + "', which is missing";
            if (EndsWith(entry.file, ".lm.txt")) {
                // A nested list inherits object mode, and enters it whenever its own entry is not
                // a level. Example: a level entry naming b.lm.txt keeps b's levels as levels, but
                // an object entry naming b makes every entry in b an object.
                const std::string nested = Read(found, asObjects || !entry.level);
                if (!nested.empty())
                    return nested;
                continue;
            }
            if (!EndsWith(entry.file, ".im"))
                return "'" + path + "' names '" + entry.file + "': a level list names .im files and level lists";
            // Each .im entry also counts toward the file cap, alongside the lists themselves.
            if (++filesRead > kMaxListFiles)
                return "level lists name too many files at '" + path + "'";
            // Every entry that is not a list must be an indexed mesh. A missing or broken level
            // fails the whole list with that level's reason.
            const MeshLoad level = ReadChunkedMesh(found, MeshFileKind::Indexed);
            if (level.status != LoadStatus::Loaded)
                return level.reason;
            // One foreign level marks the whole list as having an unknown layout. Its triangle
            // count is zero.
            if (!level.mesh.layoutKnown) {
                mesh.layoutKnown = false;
                foreignReason = level.reason;
            }
            for (const Nox::PString& point : level.mesh.attachmentPoints)
                AddPoint(mesh, point.view());
            for (const MeshTexture& t : level.mesh.textures)
                AddTextures(mesh, t.folder, {t.name});
            // The bone count comes only from the first level. Later levels and objects add their
            // points and textures but not their bones.
            if (entry.level && !asObjects) {
                if (levelTriangles.empty())
                    mesh.bones = level.mesh.bones;
                levelTriangles.push_back(level.triangles);
            } else {
                ++objects;
            }
        }
        // Popping lets two sibling entries name the same list without it being taken for a cycle.
        open.pop_back();
        return {};
    }
};

MeshLoad ReadLevelList(const std::string& path)
{
    ListReader reader;
    if (std::string reason = reader.Read(path); !reason.empty())
        return Broken(std::move(reason));
    // The reason is empty unless some level was foreign.
    MeshLoad load{LoadStatus::Loaded, std::move(reader.mesh), reader.foreignReason, 0};
    LoadedMesh& mesh = load.mesh;
    mesh.isLod = true;
    mesh.lodLevels = uint32_t(reader.levelTriangles.size());
    mesh.furtherObjects = reader.objects;
    // How much the finest level outweighs the coarsest, in percent.
    const float finest = float(reader.levelTriangles.front());
    // Clamped to 1 so that a coarsest level of zero triangles, such as a foreign one, does not
    // divide by zero.
    const float coarsest = float(std::max<uint32_t>(reader.levelTriangles.back(), 1));
    mesh.lodMeasure = 100.0f * finest / coarsest;
    return load;
}

// The on-disk path of a value: relative to the asset folder, or from the location root when the
// value is absolute. Empty when nothing of that name exists.
std::string Resolve(const DataManager& manager, std::string_view value)
{
    if (IsAbsoluteValue(value)) {
        // Example: "C:\a\b.im" becomes "/a/b.im" and is looked up under the install root, with "/"
        // and the location root appended when that root is not empty.
        std::string rest = Slashed(value);
        if (rest.size() >= 2 && rest[1] == ':')
            rest.erase(0, 2);
        std::string root = manager.InstallRoot();
        if (!manager.LocationRoot().empty())
            root += "/" + manager.LocationRoot();
        return Nox::FindPathIgnoringCase(root, rest);
    }
    // A relative value is searched for with the manager's listed folders and its asset folder.
    return FindPathIgnoringCase(manager.ListedFolders(), manager.AssetFolder(), value);
}

MeshLoad LoadMeshFile(const DataManager& manager, std::string_view value)
{
    const std::string path = Resolve(manager, value);
    if (path.empty())
        return Missing("'" + std::string(value) + "' is missing");
    MeshLoad load;
    // The extension chooses the reader. Any other ending is read as an indexed mesh.
    if (EndsWith(value, ".lm.txt"))
        load = ReadLevelList(path);
    else if (EndsWith(value, ".lm"))
        load = ReadChunkedMesh(path, MeshFileKind::Lod);
    else
        load = ReadChunkedMesh(path, MeshFileKind::Indexed);
    // The mesh is named by the value as written in the tag, not by its resolved path, whatever the
    // status.
    load.mesh.name = Nox::PString(value);
    return load;
}

// Adds an error on the container when there is one, else without subject.
void AddMeshError(Container* container, const Nox::PString& text)
{
    if (container)
        Handler().AddError(container, text);
    else
        Handler().AddError(text);
}

// The path of `name` relative to the asset folder when it lies inside it, collapsing "." and "..";
// false when it leads outside. `relative` gets the written form either way.
bool InsideAsset(const std::string& assetFolder, const MeshTexture& texture, std::string& relative)
{
    // The base is the texture folder's path inside the asset: empty when it is the asset folder
    // itself, the remainder when it lies below, else "..". Comparing against assetFolder + "/"
    // keeps "A2" from counting as inside "A".
    std::string base;
    if (texture.folder == assetFolder)
        base.clear();
    else if (texture.folder.compare(0, assetFolder.size() + 1, assetFolder + "/") == 0)
        base = texture.folder.substr(assetFolder.size() + 1);
    else
        base = "..";
    const std::string name = Slashed(texture.name);
    relative = base.empty() ? name : base + "/" + name;
    // An absolute texture name is refused, but only after `relative` has been set for the error
    // text.
    if (IsAbsoluteValue(texture.name))
        return false;
    std::vector<std::string> parts;
    size_t start = 0;
    // Using `<=` lets the segment after the last slash be processed. Example: folder "A/m" with
    // name "..\t\x.tga" gives "m/../t/x.tga", which collapses to "t/x.tga". From a folder outside
    // the asset, "../x.tga" hits ".." with no parts left and returns false.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    relative.clear();
    for (const std::string& part : parts)
        relative += (relative.empty() ? "" : "/") + part;
    return true;
}

// Strips a UTF-8 byte order mark, keeps the text up to the first newline and trims trailing CR,
// spaces and tabs. Empty when the file cannot be read.
std::string FirstLine(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!Nox::ReadAll(path, bytes))
        return {};
    std::string text(bytes.begin(), bytes.end());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The "Primary=" image of a texture description.
std::string PrimaryImage(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!Nox::ReadAll(path, bytes))
        return {};
    const std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Primary=", 0) != 0)
            continue;
        line.erase(0, 8);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        return line;
    }
    return {};
}

// Each texture a mesh uses must exist inside the asset: a ".txt" name through the image its first
// line names, a ".texture" through its description's primary image (or the compiled file when
// there is no description), anything else as the file itself.
void VerifyTextures(const DataManager& manager, const LoadedMesh& mesh, Container* container)
{
    const std::string assetFolder = manager.AssetFolder();
    for (const MeshTexture& texture : mesh.textures) {
        std::string relative;
        if (!InsideAsset(assetFolder, texture, relative)) {
            AddMeshError(container, Text<Msg::TextureOutsideAsset>(relative, mesh.name));
            continue;
        }
        const std::string found = Nox::FindPathIgnoringCase(assetFolder, relative);
        const std::string folder = FolderOf(relative);
        // Image names are taken relative to the texture file's own folder: for "t/a.txt" whose
        // first line is "a.tga", the check is for "t/a.tga".
        auto besideIt = [&folder](const std::string& name) { return folder.empty() ? name : folder + "/" + name; };
        std::string missing;
        if (EndsWith(relative, ".txt")) {
            const std::string image = found.empty() ? std::string() : FirstLine(found);
            if (found.empty())
                missing = relative;
            else if (image.empty() || Nox::FindPathIgnoringCase(assetFolder, besideIt(image)).empty())
                missing = besideIt(image);
        } else if (EndsWith(relative, ".texture")) {
            // The description is the texture path plus ".txt", as in "t/a.texture.txt". When it
            // exists, only its primary image is checked and the compiled file is not.
            const std::string description = Nox::FindPathIgnoringCase(assetFolder, relative + ".txt");
            if (!description.empty()) {
                const std::string image = PrimaryImage(description);
                if (image.empty() || Nox::FindPathIgnoringCase(assetFolder, besideIt(image)).empty())
                    missing = besideIt(image);
            } else if (found.empty()) {
                missing = relative;
            }
        } else if (found.empty()) {
            missing = relative;
        }
        if (!missing.empty())
            AddMeshError(container, Text<Msg::TextureMissing>(missing));
    }
}

// Writes to the engine log only; no error is added on a container.
void LogForeign(std::string_view value, const std::string& reason)
{
    ReportError("LoadMeshForTag> '%.*s' counts as loaded unchecked: %s", int(value.size()), value.data(),
                reason.c_str());
}

// Attaches an animation to the current mesh. The engine's failure codes: 2 the file is missing,
// 3 it cannot be read, 4 it does not fit the mesh's skeleton.
void AttachAnimation(DataManager& manager, std::string_view value, const LoadedMesh& mesh, Container& container)
{
    // The checks run in order: a missing path is failure 2, an unreadable, damaged or
    // non-animation file is failure 3, a foreign file or a mesh with unknown layout is only
    // logged, a skeletal animation on a boneless mesh gets its own error, and a bone-count
    // mismatch is failure 4. Non-skeletal animations skip both bone checks.
    int failure = 0;
    const std::string path = Resolve(manager, value);
    MeshFileData data;
    std::string reason;
    std::vector<uint8_t> bytes;
    // Starts as Damaged so that the Foreign branch below is reached only after a real parse.
    MeshParse parsed = MeshParse::Damaged;
    if (path.empty()) {
        failure = 2;
    } else if (!ReadMeshFileBytes(path, bytes)) {
        failure = 3;
        reason = "cannot read it";
    } else {
        parsed = ParseMeshFile(bytes, data, reason);
        if (parsed == MeshParse::Empty || parsed == MeshParse::Damaged)
            failure = 3;
        else if (parsed == MeshParse::Ok && data.kind != MeshFileKind::Animation) {
            failure = 3;
            reason = "it is not an animation";
        }
    }
    if (failure == 0 && parsed == MeshParse::Foreign) {
        LogForeign(value, reason);
        return;
    }
    if (failure == 0 && !mesh.layoutKnown) {
        ReportError("LoadMeshForTag> '%.*s' attached unchecked: the skeleton of '%s' is unknown", int(value.size()),
                    value.data(), mesh.name.c_str());
        return;
    }
    if (failure == 0 && data.skeletal && mesh.bones == 0) {
        manager.SetMeshFailure(true);
        Handler().AddError(&container, Text<Msg::MeshHasNoSkeleton>(mesh.name));
        return;
    }
    if (failure == 0 && data.skeletal && data.bones != mesh.bones) {
        failure = 4;
        reason = "it moves " + std::to_string(data.bones) + " bones, the skeleton has " + std::to_string(mesh.bones);
    }
    if (failure == 0)
        return;
    manager.SetMeshFailure(true);
    // A missing file carries no reason, so only failures 3 and 4 reach the engine log.
    if (!reason.empty())
        ReportError("LoadMeshForTag> animation '%.*s': %s", int(value.size()), value.data(), reason.c_str());
    const std::string text(value);
    if (failure == 2)
        Handler().AddError(&container, Text<Msg::AnimationFailed2>(text));
    else if (failure == 3)
        Handler().AddError(&container, Text<Msg::AnimationFailed3>(text));
    else
        Handler().AddError(&container, Text<Msg::AnimationFailed4>(text));
}

} // namespace

bool IsLodExemptKind(std::string_view kind)
{
    // The kind is compared lower-cased. These kinds skip the LOD warnings in LoadMeshForTag.
    for (std::string_view exempt : {"traincar", "bogey", "interior", "pantograph", "drivercharacter"})
        if (Nox::AsciiLowered(kind) == exempt)
            return true;
    return false;
}

const LoadedMesh* LoadMeshForTag(DataManager& manager, std::string_view value, Container& container)
{
    const std::string text(value);
    // A ".pm" value is an error from build code 290 upward and a warning below it, and either way
    // it marks the mesh as failed.
    if (EndsWith(value, ".pm")) {
        manager.SetMeshFailure(true);
        if (manager.BuildCode() >= 290)
            Handler().AddError(&container, Text<Msg::ProgressiveMesh>());
        else
            Handler().AddWarning(&container, Text<Msg::ProgressiveMesh>());
        return nullptr;
    }
    if (EndsWith(value, ".kin")) {
        // The current mesh is the one most recently registered by a successful load below. The
        // no-mesh error is held back after an earlier mesh failure or when there is a mesh asset,
        // so that one failure does not cascade.
        const LoadedMesh* mesh = manager.CurrentMesh();
        if (mesh)
            AttachAnimation(manager, value, *mesh, container);
        else if (!manager.MeshFailure() && !manager.MeshAsset()) {
            manager.SetMeshFailure(true);
            Handler().AddError(&container, Text<Msg::AnimationWithoutMesh>(text));
        }
        return nullptr;
    }
    // Values with other endings are ignored and leave the failure flag as it was.
    if (!EndsWith(value, ".im") && !EndsWith(value, ".lm") && !EndsWith(value, ".lm.txt"))
        return nullptr;

    MeshLoad load = LoadMeshFile(manager, value);
    if (load.status == LoadStatus::Missing) {
        manager.SetMeshFailure(true);
        // A missing mesh always sets the failure flag but is reported only when neither the
        // manager nor the configuration has a mesh asset.
        if (!manager.MeshAsset() && !manager.ConfigurationHasMeshAsset())
            Handler().AddError(&container, Text<Msg::MeshNotInArchive>(text));
        return nullptr;
    }
    if (load.status == LoadStatus::Broken) {
        manager.SetMeshFailure(true);
        // The engine log gets the detailed reason, while the handler gets the generic message.
        ReportError("LoadMeshForTag> '%s' cannot be loaded: %s", text.c_str(), load.reason.c_str());
        Handler().AddError(&container, Text<Msg::MeshNotLoadable>(text));
        return nullptr;
    }
    if (!load.mesh.layoutKnown)
        LogForeign(value, load.reason);
    // The mesh is moved into the manager and becomes current for the ".kin" tags that follow. The
    // pointer returned refers to the manager's copy.
    manager.RegisterMesh(&container, std::move(load.mesh));
    manager.SetCurrentMesh(&container);
    const LoadedMesh& mesh = *manager.MeshFor(&container);
    // LOD warnings apply only to a LOD mesh with a known layout, in a container that has a parent,
    // for a kind that is not exempt.
    if (mesh.isLod && mesh.layoutKnown && container.parent && !IsLodExemptKind(manager.ConfigurationKind())) {
        if (mesh.attachmentPoints.empty() && mesh.furtherObjects == 0)
            Handler().AddWarning(&container, Text<Msg::LodNoAttachments>(text));
        if (mesh.lodLevels == 1)
            Handler().AddWarning(&container, Text<Msg::LodOneLevel>(text));
        if (mesh.lodMeasure < kLodMeasureFloor)
            Handler().AddWarning(&container, Text<Msg::LodMeasureLow>(text));
    }
    // A foreign chunked file brings no textures, so nothing is checked for it.
    VerifyTextures(manager, mesh, &container);
    return &mesh;
}

std::optional<LoadedMesh> LoadMeshQuietly(std::string_view relativePath)
{
    // Reports nothing and registers nothing. It yields nothing when there is no manager or the
    // file is missing or broken, and only a foreign layout is logged.
    if (!DataManager::Exists())
        return std::nullopt;
    MeshLoad load = LoadMeshFile(DataManager::Instance(), relativePath);
    if (load.status != LoadStatus::Loaded)
        return std::nullopt;
    if (!load.mesh.layoutKnown)
        LogForeign(relativePath, load.reason);
    return std::move(load.mesh);
}

} // namespace KMXLib

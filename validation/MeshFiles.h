// The mesh and animation files validation reads: indexed (.im) and LOD (.lm) meshes and animations
// (.kin) in the program's chunked layout, and LOD level lists (.lm.txt). Layout: docs/formats/mesh.md.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KMXLib {

// "VMSH" as the first four bytes of a file.
inline constexpr uint32_t kMeshMagic = 0x48534D56;
inline constexpr uint32_t kMeshVersion = 1;

enum class MeshFileKind : uint32_t { Indexed = 1, Lod = 2, Animation = 3 };

// Everything the checks learn from one file; which fields a kind carries is in the format page.
struct MeshFileData {
    MeshFileKind kind = MeshFileKind::Indexed;
    std::vector<std::string> attachmentPoints;
    std::vector<std::string> textures;
    uint32_t triangles = 0;      // meshes
    uint32_t bones = 0;          // meshes: 0 means no skeleton; animations: the bones animated
    uint32_t lodLevels = 0;      // LOD meshes
    uint32_t furtherObjects = 0; // LOD meshes
    float lodMeasure = 0.0f;     // LOD meshes
    bool skeletal = false;       // animations: moves the bones of a skeleton
    uint32_t frames = 0;         // animations
    bool operator==(const MeshFileData&) const = default;
};

enum class MeshParse {
    Ok,
    Empty,   // no bytes at all
    Foreign, // does not start with our magic: a layout this program does not read
    Damaged, // starts with our magic but does not parse
};

// Parses one file. `reason` says why a file is Foreign or Damaged (for the engine log).
MeshParse ParseMeshFile(std::span<const uint8_t> bytes, MeshFileData& out, std::string& reason);

// The bytes of a mesh or animation file on disk as far as ParseMeshFile needs them: all of a file
// that starts with our magic, and of any other file no more than the magic's length (content of
// other layouts runs to megabytes that would be read for nothing; it parses as Empty or Foreign
// all the same). False when the file cannot be opened (a folder cannot) or a file of our layout
// cannot be read whole.
bool ReadMeshFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

// The file's bytes. Texts longer than the layout allows are cut.
std::vector<uint8_t> WriteMeshFile(const MeshFileData& data);

// One line of a LOD level list: a detail level or a further mesh object, and the file it names.
struct LevelListEntry {
    bool level = true;
    std::string file;
    bool operator==(const LevelListEntry&) const = default;
};

// Parses a LOD level list. False with `reason` for a line that is neither blank, a comment, a
// "level" nor an "object" line, or a list with no level at all.
bool ParseLevelList(std::string_view text, std::vector<LevelListEntry>& out, std::string& reason);

} // namespace KMXLib

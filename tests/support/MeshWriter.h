// Writes small mesh, LOD mesh, animation and LOD level-list files for validation tests.
#pragma once

#include <string>
#include <vector>

#include "engine/File.h"
#include "validation/MeshFiles.h"

namespace meshtest {

// Creates the folders above `path` and writes the bytes there.
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        Nox::File::Md(path.substr(0, slash));
    return Nox::WriteAll(path, bytes.data(), bytes.size());
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// An indexed mesh (.im) with attachment points and texture names.
inline bool WriteIndexedMesh(const std::string& path, std::vector<std::string> points = {},
                             std::vector<std::string> textures = {}, uint32_t triangles = 100, uint32_t bones = 0)
{
    KMXLib::MeshFileData data;
    data.kind = KMXLib::MeshFileKind::Indexed;
    data.attachmentPoints = std::move(points);
    data.textures = std::move(textures);
    data.triangles = triangles;
    data.bones = bones;
    return WriteBytes(path, KMXLib::WriteMeshFile(data));
}

// A LOD mesh (.lm): its detail levels, further mesh objects and LOD measure.
inline bool WriteLodMesh(const std::string& path, uint32_t levels, uint32_t objects, float measure,
                         std::vector<std::string> points = {}, std::vector<std::string> textures = {})
{
    KMXLib::MeshFileData data;
    data.kind = KMXLib::MeshFileKind::Lod;
    data.attachmentPoints = std::move(points);
    data.textures = std::move(textures);
    data.triangles = 100;
    data.lodLevels = levels;
    data.furtherObjects = objects;
    data.lodMeasure = measure;
    return WriteBytes(path, KMXLib::WriteMeshFile(data));
}

// An animation (.kin); a skeletal one moves `bones` bones.
inline bool WriteAnimation(const std::string& path, bool skeletal, uint32_t bones, uint32_t frames = 10)
{
    KMXLib::MeshFileData data;
    data.kind = KMXLib::MeshFileKind::Animation;
    data.skeletal = skeletal;
    data.bones = bones;
    data.frames = frames;
    return WriteBytes(path, KMXLib::WriteMeshFile(data));
}

// A LOD level list (.lm.txt) of the given lines ("level hi.im", "object lamp.im", ...).
inline bool WriteLevelList(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return WriteText(path, text);
}

} // namespace meshtest

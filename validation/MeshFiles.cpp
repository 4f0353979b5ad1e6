// Reading and writing the chunked mesh and animation files and the LOD level lists.
#include "validation/MeshFiles.h"

#include <algorithm>
#include <cmath>

#include "core/LittleEndian.h"
#include "engine/File.h"
#include "engine/TextFormat.h"

namespace KMXLib {
namespace {

// Packs four characters into a u32 with the first character as the lowest byte, so a little-endian
// load of the four file bytes "GEOM" yields the same value as ChunkId("GEOM") ('G' | 'E'<<8 |
// 'O'<<16 | 'M'<<24).
constexpr uint32_t ChunkId(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
           uint32_t(uint8_t(name[3])) << 24;
}

constexpr uint32_t kGeometry = ChunkId("GEOM");
constexpr uint32_t kAttachments = ChunkId("ATCH");
constexpr uint32_t kTextures = ChunkId("TEXS");
constexpr uint32_t kLod = ChunkId("LODS");
constexpr uint32_t kAnimation = ChunkId("ANIM");

// Magic, version, kind and body length, four u32 fields; the body length counts every byte after
// these 16.
constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxText = 1024;

// Gives a chunk id back as its four characters for reasons, with '?' for any byte outside
// printable ASCII, so a damaged id cannot put control bytes into the log text.
std::string ChunkName(uint32_t id)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = char(id >> (8 * i));
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name;
}

// A count-prefixed list of texts: u32 count, then each text as u16 length and bytes.
bool ReadTexts(ByteReader& reader, std::vector<std::string>& out)
{
    const uint32_t count = reader.U32();
    // Each text takes at least three bytes, so a count the bytes cannot hold is damage.
    if (!reader.Check(count <= reader.Remaining() / 3, "more texts than bytes"))
        return false;
    // The check above caps count at a third of the remaining bytes, so this reservation never
    // exceeds the chunk's own size.
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t length = reader.U16();
        if (!reader.Check(length >= 1 && length <= kMaxText, "text length outside 1 to 1024"))
            return false;
        // A null from Take means fewer than `length` bytes remain, and ends the read as damage.
        const uint8_t* bytes = reader.Take(length);
        if (!bytes)
            return false;
        std::string text(reinterpret_cast<const char*>(bytes), length);
        if (!reader.Check(text.find('\0') == std::string::npos, "text holds a NUL byte"))
            return false;
        out.push_back(std::move(text));
    }
    return true;
}

// Writes the layout ReadTexts reads; a text over 1024 bytes is written as its first 1024 bytes
// with length 1024.
void WriteTexts(ByteWriter& writer, const std::vector<std::string>& texts)
{
    writer.U32(uint32_t(texts.size()));
    for (const std::string& text : texts) {
        const size_t length = std::min(text.size(), kMaxText);
        writer.U16(uint16_t(length));
        writer.Bytes(text.data(), length);
    }
}

// Parses one chunk payload into `out`; false with the reader's reason on damage.
bool ReadChunk(uint32_t id, ByteReader& reader, MeshFileData& out)
{
    // Each case reads the fixed fields of its chunk; the caller then demands that the chunk reader
    // be exhausted, so a payload longer than these fields is damage too.
    switch (id) {
    case kGeometry:
        out.triangles = reader.U32();
        // GEOM and ANIM both set `bones`, but one file never yields both, since Belongs admits
        // ANIM only to animation files and GEOM only to the others.
        out.bones = reader.U32();
        return !reader.Failed();
    case kAttachments:
        return ReadTexts(reader, out.attachmentPoints);
    case kTextures:
        return ReadTexts(reader, out.textures);
    case kLod:
        out.lodLevels = reader.U32();
        out.furtherObjects = reader.U32();
        out.lodMeasure = reader.F32();
        if (reader.Failed())
            return false;
        return reader.Check(out.lodLevels >= 1, "LOD level count 0") &&
               reader.Check(std::isfinite(out.lodMeasure) && out.lodMeasure >= 0.0f, "LOD measure not a number >= 0");
    case kAnimation: {
        const uint32_t flags = reader.U32();
        out.bones = reader.U32();
        out.frames = reader.U32();
        if (reader.Failed())
            return false;
        // Bit 0 is the only known flag: flags 3 fails as unknown, flags 1 with 0 bones fails as
        // skeletal without bones, flags 0 with 0 bones passes.
        out.skeletal = (flags & 1) != 0;
        return reader.Check((flags & ~1u) == 0, "unknown animation flags") &&
               reader.Check(out.frames >= 1, "animation without frames") &&
               reader.Check(!out.skeletal || out.bones >= 1, "skeletal animation without bones");
    }
    default:
        return true;
    }
}

// The chunks a kind must carry, and those it may carry.
bool Belongs(MeshFileKind kind, uint32_t id)
{
    // Any id not admitted here, including LODS in an indexed mesh, is skipped by ParseMeshFile
    // rather than rejected.
    if (kind == MeshFileKind::Animation)
        return id == kAnimation;
    return id == kGeometry || id == kAttachments || id == kTextures || (id == kLod && kind == MeshFileKind::Lod);
}

// Chunks whose absence makes a file Damaged; the empty result is reached only for a value outside
// the enumerators, which ParseMeshFile rules out by refusing kinds outside 1 to 3.
std::vector<uint32_t> Required(MeshFileKind kind)
{
    switch (kind) {
    case MeshFileKind::Indexed:
        return {kGeometry};
    case MeshFileKind::Lod:
        return {kGeometry, kLod};
    case MeshFileKind::Animation:
        return {kAnimation};
    }
    return {};
}

// Strips spaces and tabs from both ends and '\r' from the end only, so a list with CRLF line ends
// parses like one with LF.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

MeshParse ParseMeshFile(std::span<const uint8_t> bytes, MeshFileData& out, std::string& reason)
{
    // Reset first so a failed parse leaves no fields from a file parsed earlier into the same
    // object.
    out = MeshFileData{};
    if (bytes.empty()) {
        reason = "the file is empty";
        return MeshParse::Empty;
    }
    // The size test guards the four-byte load: a file of three bytes is Foreign, not Damaged.
    if (bytes.size() < 4 || LittleEndian::Load<uint32_t>(bytes.data()) != kMeshMagic) {
        reason = "not in the chunked mesh layout";
        return MeshParse::Foreign;
    }
    ByteReader reader(bytes);
    // The magic, already checked above.
    reader.U32();
    const uint32_t version = reader.U32();
    const uint32_t kind = reader.U32();
    const uint32_t bodyLength = reader.U32();
    // Fails only when fewer than 16 bytes exist, for instance a file holding nothing but the
    // magic.
    if (reader.Failed()) {
        reason = "header truncated";
        return MeshParse::Damaged;
    }
    if (version != kMeshVersion) {
        reason = Nox::Format("version %u is not %u", version, kMeshVersion);
        return MeshParse::Damaged;
    }
    if (kind < 1 || kind > 3) {
        reason = Nox::Format("unknown file kind %u", kind);
        return MeshParse::Damaged;
    }
    // Cannot underflow because the 16 header bytes were read; the length must match exactly, so a
    // 40-byte file needs body length 24.
    if (bodyLength != bytes.size() - kHeaderSize) {
        reason = Nox::Format("body length %u, but %zu bytes follow the header", bodyLength, bytes.size() - kHeaderSize);
        return MeshParse::Damaged;
    }
    out.kind = MeshFileKind(kind);
    std::vector<uint32_t> seen;
    // Each chunk is a u32 id, a u32 length and that many payload bytes; a length of 100 with 20
    // bytes left makes Take fail.
    while (reader.Remaining() > 0) {
        const size_t at = reader.Position();
        const uint32_t id = reader.U32();
        const uint32_t length = reader.U32();
        const uint8_t* payload = reader.Take(length);
        if (!payload) {
            reason = Nox::Format("chunk at offset %zu overruns the file", at);
            return MeshParse::Damaged;
        }
        if (!Belongs(out.kind, id)) {
            // A chunk of a later writer: skipped whole, so older readers still read the rest.
            continue;
        }
        // Only admitted chunks are tested for repeats; skipped chunks may appear any number of
        // times.
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            reason = "chunk " + ChunkName(id) + " appears twice";
            return MeshParse::Damaged;
        }
        seen.push_back(id);
        // A separate reader per payload confines the Check reasons and the leftover test to that
        // one chunk.
        ByteReader chunk(std::span<const uint8_t>(payload, length));
        if (!ReadChunk(id, chunk, out) || chunk.Remaining() != 0) {
            reason = "chunk " + ChunkName(id) + ": " + (chunk.Failed() ? chunk.Reason() : "bytes left over");
            return MeshParse::Damaged;
        }
    }
    // Checked after the whole body, so the order of chunks in the file does not matter.
    for (uint32_t id : Required(out.kind)) {
        if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
            reason = "chunk " + ChunkName(id) + " is missing";
            return MeshParse::Damaged;
        }
    }
    return MeshParse::Ok;
}

bool ReadMeshFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    // Loads the first four bytes, and the rest only when the predicate accepts them as the magic.
    return Nox::ReadAllIfStartFits(
        path, sizeof kMeshMagic,
        [](std::span<const uint8_t> start) { return LittleEndian::Load<uint32_t>(start.data()) == kMeshMagic; }, bytes);
}

std::vector<uint8_t> WriteMeshFile(const MeshFileData& data)
{
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.U32(kMeshMagic);
    writer.U32(kMeshVersion);
    writer.U32(uint32_t(data.kind));
    // Patched at offset 12, the header's fourth u32, once the body is complete.
    writer.U32(0); // body length, patched below
    auto chunk = [&writer](uint32_t id, auto&& body) {
        writer.U32(id);
        const size_t lengthAt = writer.Size();
        writer.U32(0);
        body();
        // Length is the bytes written after the four-byte length field: a GEOM body of two u32
        // gives 8.
        writer.PatchU32(lengthAt, uint32_t(writer.Size() - lengthAt - 4));
    };
    // Animation files carry only ANIM, so triangles, textures and attachment points are not
    // written for them.
    if (data.kind == MeshFileKind::Animation) {
        chunk(kAnimation, [&] {
            writer.U32(data.skeletal ? 1 : 0);
            writer.U32(data.bones);
            writer.U32(data.frames);
        });
    } else {
        chunk(kGeometry, [&] {
            writer.U32(data.triangles);
            writer.U32(data.bones);
        });
        // Empty lists are left out instead of written with count 0; a reader leaves the vector
        // empty when the chunk is absent.
        if (!data.attachmentPoints.empty())
            chunk(kAttachments, [&] { WriteTexts(writer, data.attachmentPoints); });
        if (!data.textures.empty())
            chunk(kTextures, [&] { WriteTexts(writer, data.textures); });
        if (data.kind == MeshFileKind::Lod) {
            chunk(kLod, [&] {
                writer.U32(data.lodLevels);
                writer.U32(data.furtherObjects);
                writer.F32(data.lodMeasure);
            });
        }
    }
    writer.PatchU32(12, uint32_t(writer.Size() - kHeaderSize));
    writer.Finish();
    return out;
}

bool ParseLevelList(std::string_view text, std::vector<LevelListEntry>& out, std::string& reason)
{
    out.clear();
    // Drops a leading UTF-8 byte order mark so the first line's keyword still matches.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int lineNumber = 0;
    bool anyLevel = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // A last line without a newline is taken whole and then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before skipping, so blank and comment lines keep the number in `reason` equal to
        // the line in the file.
        ++lineNumber;
        if (line.empty() || line.front() == ';')
            continue;
        const size_t space = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, space);
        // The rest of the line after the keyword, trimmed; inner spaces stay, so "level  a b.lm"
        // names "a b.lm".
        const std::string_view file = space == std::string_view::npos ? std::string_view() : Trimmed(line.substr(space));
        // Keywords match regardless of case: "LEVEL x.lm" is a level line.
        const bool level = Nox::EqualsIgnoreCase(word, "level");
        if ((!level && !Nox::EqualsIgnoreCase(word, "object")) || file.empty()) {
            reason = Nox::Format("line %d is not \"level <file>\" or \"object <file>\"", lineNumber);
            return false;
        }
        anyLevel = anyLevel || level;
        out.push_back({level, std::string(file)});
    }
    // A list of "object" lines alone is refused.
    if (!anyLevel) {
        reason = "the list names no level";
        return false;
    }
    return true;
}

} // namespace KMXLib

// Writing any soup tree in the chunked binary format (layout table in ChunkedSoup.h).
#include "core/LittleEndian.h"
#include "soup/ChunkedSoup.h"
#include "soup/Stream.h"

namespace {

constexpr size_t kMaxNameLength = 254;

// Fills in the length field at `lengthField`: the bytes written after it.
void PatchLength(ByteWriter& out, size_t lengthField)
{
    out.PatchU32(lengthField, uint32_t(out.Size() - lengthField - 4));
}

uint8_t TypeCodeOf(ChunkKind kind)
{
    switch (uint8_t(kind)) {
    case uint8_t(ChunkKind::Container): return 0;
    case uint8_t(ChunkKind::Integer): return 1;
    case uint8_t(ChunkKind::Float): return 2;
    case uint8_t(ChunkKind::Text):
    case 5: return 3;
    case uint8_t(ChunkKind::Binary): return 4;
    case uint8_t(ChunkKind::KUID): return 13;
    default: return 5;  // Null, and any unknown kind (its bytes follow)
    }
}

// Writes the children of `container` by index, so that repeated names each keep their own tag.
void WriteChildren(const ACSChunk& container, ByteWriter& out)
{
    size_t count = container.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        Nox::PString name = container.GetChildName(i);
        std::string_view text = name.view();
        if (text.size() > kMaxNameLength) continue;
        ChunkRef child = container.GetChildAt(i);
        size_t lengthField = out.Size();
        out.U32(0xFFFFFFFFu);
        if (container.IsChildUnnamed(i)) {
            out.U8(0);
        } else {
            out.U8(uint8_t(text.size() + 1));
            out.Bytes(text.data(), text.size());
            out.U8(0);
        }
        ChunkKind kind = child->GetKind();
        out.U8(TypeCodeOf(kind));
        if (kind == ChunkKind::Container) {
            WriteChildren(*child, out);
        } else if (kind != ChunkKind::Null) {
            const uint8_t* data = child->GetData();
            size_t size = child->GetDataSize();
            if (data && size) out.Bytes(data, size);
        }
        PatchLength(out, lengthField);
    }
}

}  // namespace

void WriteChunkedSoup(const ACSChunk& root, std::vector<uint8_t>& out)
{
    ByteWriter writer(out);
    size_t start = writer.Size();
    writer.Bytes("ACS$", 4);
    writer.U32(1);
    writer.U32(0);
    writer.U32(0xFFFFFFFFu);
    WriteChildren(root, writer);
    PatchLength(writer, start + 12);
    writer.Finish();
}

std::vector<uint8_t> WriteChunkedSoup(const ACSChunk& root)
{
    std::vector<uint8_t> out;
    WriteChunkedSoup(root, out);
    return out;
}

bool WriteChunkedSoup(const ACSChunk& root, TStream& stream)
{
    std::vector<uint8_t> bytes = WriteChunkedSoup(root);
    return stream.Write(bytes.data(), bytes.size()) == bytes.size();
}

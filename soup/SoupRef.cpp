// Typed access to soups, deep copies, and loading and saving by file extension.
#include "soup/SoupRef.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/TextFormat.h"
#include "soup/ACSConverter.h"
#include "soup/ChunkedSoup.h"
#include "soup/TDBContainerTag.h"
#include "soup/TextSoup.h"

namespace {

// The child's value converted to `kind`; empty when the child is missing or has none.
RawValue ChildValueAs(const ChunkRef& root, const Nox::PString& name, ChunkKind kind)
{
    // An empty soup has no children, so there is no value to convert.
    if (!root) return {};
    ChunkRef child = root->GetChild(name);
    ChunkKind from = child->GetKind();
    // A container holds children rather than bytes, so it gives no value instead of being
    // converted.
    if (from == ChunkKind::Container) return {};
    return ConvertValue(from, child->GetValue(), kind);
}

// The child's value converted to `kind` and read as a T; empty unless it has exactly T's size.
template <typename T>
std::optional<T> ChildScalar(const ChunkRef& root, const Nox::PString& name, ChunkKind kind)
{
    RawValue v = ChildValueAs(root, name, kind);
    // The size must match exactly: a Float list of three values is 12 bytes, so GetFloat on it
    // falls back to the default. memcpy reads the bytes without relying on the buffer's alignment.
    if (!v || v->Size() != sizeof(T)) return std::nullopt;
    T result;
    std::memcpy(&result, v->Data(), sizeof(T));
    return result;
}

// Copies the value or the children of `from` into `to`, which has the same kind.
void CopyInto(ACSChunk& to, const ACSChunk& from)
{
    if (from.GetKind() != ChunkKind::Container) {
        RawValue value = from.GetValue();
        // The bytes are copied into a new buffer, so the two trees never share a value; a chunk
        // without a value stays without one.
        to.SetData(from.GetKind(), value ? ACSRawDataCore::Copy(value->Bytes()) : RawValue());
        return;
    }
    // Existing children are removed from the last index down, so each index still refers to a
    // child that has not yet been removed.
    for (size_t i = to.GetChildCount(); i-- > 0;) to.RemoveChild(to.GetChildAt(i).Get());
    size_t count = from.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        ChunkRef child = from.GetChildAt(i);
        // The copy is created empty by the target and then filled by the recursive call; a child
        // whose copy cannot be created is skipped.
        ChunkRef copy = to.CreateChunk(child->GetKind(), {});
        if (!copy) continue;
        CopyInto(*copy, *child);
        // Children are added by index with their own name or as unnamed, so repeated names and
        // their order survive the copy, unlike the setters, which replace by name.
        if (from.IsChildUnnamed(i)) to.AddUnnamedChild(copy);
        else to.AddChild(from.GetChildName(i), copy);
    }
}

}  // namespace

SoupRef SoupRef::NewContainer() { return SoupRef(ChunkRef(new TDBContainerTag())); }

int32_t SoupRef::GetInt(const Nox::PString& name, int32_t defaultValue) const
{
    return ChildScalar<int32_t>(m_root, name, ChunkKind::Integer).value_or(defaultValue);
}

bool SoupRef::GetBool(const Nox::PString& name, bool defaultValue) const
{
    // The default is passed as 1 or 0, and any non-zero Integer reads as true, so a stored value
    // of 2 gives true.
    return GetInt(name, defaultValue ? 1 : 0) != 0;
}

float SoupRef::GetFloat(const Nox::PString& name, float defaultValue) const
{
    return ChildScalar<float>(m_root, name, ChunkKind::Float).value_or(defaultValue);
}

std::vector<float> SoupRef::GetFloatList(const Nox::PString& name) const
{
    RawValue v = ChildValueAs(m_root, name, ChunkKind::Float);
    std::vector<float> result;
    if (!v) return result;
    // Integer division drops any trailing bytes that do not make a whole float: a 10-byte value
    // gives 2 floats.
    result.resize(v->Size() / 4);
    if (!result.empty()) std::memcpy(result.data(), v->Data(), result.size() * 4);
    return result;
}

std::string SoupRef::GetString(const Nox::PString& name) const
{
    if (!m_root) return {};
    ChunkRef child = m_root->GetChild(name);
    // Text, most values, is read where it lies; other kinds are converted to text first.
    if (child->GetKind() == ChunkKind::Text) {
        const std::string_view text(reinterpret_cast<const char*>(child->GetData()), child->GetDataSize());
        // When there is no NUL, find returns npos and substr keeps the whole text.
        return std::string(text.substr(0, text.find('\0')));
    }
    if (child->GetKind() == ChunkKind::Container) return {};
    return std::string(TextOfValue(ConvertValue(child->GetKind(), child->GetValue(), ChunkKind::Text)));
}

KUID SoupRef::GetKUID(const Nox::PString& name) const
{
    RawValue v = ChildValueAs(m_root, name, ChunkKind::KUID);
    if (!v || v->Size() != 8) return KUID::Null;
    return KUID::Unpack(v->Bytes());
}

SoupRef SoupRef::GetContainer(const Nox::PString& name) const
{
    if (!m_root) return {};
    ChunkRef child = m_root->GetChild(name);
    // The returned soup shares this child, so changes made through it change this soup too.
    if (child->GetKind() != ChunkKind::Container) return {};
    return SoupRef(child);
}

ChunkRef SoupRef::GetTag(const Nox::PString& name) const
{
    return m_root ? m_root->GetChild(name) : ACSChunk::NullRef();
}

// A tag set with SetNull also counts as absent here.
bool SoupRef::HasTag(const Nox::PString& name) const { return GetTag(name)->GetKind() != ChunkKind::Null; }

size_t SoupRef::GetTagCount() const { return m_root ? m_root->GetChildCount() : 0; }

Nox::PString SoupRef::GetTagName(size_t index) const { return m_root ? m_root->GetChildName(index) : Nox::PString(); }

void SoupRef::EnsureContainer()
{
    if (!m_root) m_root = ChunkRef(new TDBContainerTag());
}

void SoupRef::SetTag(const Nox::PString& name, const ChunkRef& chunk)
{
    EnsureContainer();
    m_root->ReplaceChild(name, chunk);
}

void SoupRef::RemoveTag(const Nox::PString& name)
{
    if (!m_root) return;
    ChunkRef old = m_root->FindChild(name);
    // The null chunk returned for a missing name is never passed to RemoveChild.
    if (!old->IsNullChunk()) m_root->RemoveChild(old.Get());
}

namespace {
ChunkRef MakeTag(SoupRef& soup, ChunkKind kind, RawValue value)
{
    // The root is created first, so CreateChunk is always called on a real container through
    // operator->.
    soup.EnsureContainer();
    return soup->CreateChunk(kind, value);
}
}  // namespace

void SoupRef::SetInt(const Nox::PString& name, int32_t value)
{
    // The int's 4 bytes are stored in host byte order.
    SetTag(name, MakeTag(*this, ChunkKind::Integer, ACSRawDataCore::Copy(&value, 4)));
}

void SoupRef::SetBool(const Nox::PString& name, bool value) { SetInt(name, value ? 1 : 0); }

void SoupRef::SetFloat(const Nox::PString& name, float value)
{
    SetTag(name, MakeTag(*this, ChunkKind::Float, ACSRawDataCore::Copy(&value, 4)));
}

void SoupRef::SetFloatList(const Nox::PString& name, std::span<const float> values)
{
    if (values.empty()) {
        // The soup still becomes a container even though nothing is added to it.
        EnsureContainer();
        RemoveTag(name);
        return;
    }
    SetTag(name, MakeTag(*this, ChunkKind::Float, ACSRawDataCore::Copy(values.data(), values.size() * 4)));
}

void SoupRef::SetString(const Nox::PString& name, std::string_view text)
{
    // GetString on a tag without value reads zero bytes and returns an empty string.
    SetTag(name, MakeTag(*this, ChunkKind::Text, text.empty() ? RawValue() : ACSRawDataCore::FromText(text)));
}

void SoupRef::SetKUID(const Nox::PString& name, const KUID& kuid)
{
    auto packed = kuid.Pack();
    SetTag(name, MakeTag(*this, ChunkKind::KUID, ACSRawDataCore::Copy(packed.data(), packed.size())));
}

void SoupRef::SetNull(const Nox::PString& name) { SetTag(name, MakeTag(*this, ChunkKind::Null, {})); }

void SoupRef::SetContainer(const Nox::PString& name, SoupRef& soup)
{
    soup.EnsureContainer();
    // `soup` now holds a root, and that same root is added here, so later changes through `soup`
    // appear in this tree.
    SetTag(name, soup.m_root);
}

void SoupRef::CopyFrom(const SoupRef& other)
{
    ChunkRef source = other.m_root;  // other may be this soup
    // The local reference keeps the old root alive while m_root is replaced, so copying a soup
    // into itself still reads the old children.
    m_root = ChunkRef(new TDBContainerTag());
    if (source && source->GetChildCount()) CopyInto(*m_root, *source);
}

SoupFormat SoupFormatFor(std::string_view fileName, std::string_view extension)
{
    std::string_view ext = extension;
    if (!ext.empty()) {
        // ".TXT" becomes "TXT", which matches "txt" because the comparison ignores case.
        if (ext[0] == '.') ext.remove_prefix(1);
    } else {
        size_t dot = fileName.rfind('.');
        // A file name without a dot, such as "readme", has no extension and gives Unknown.
        if (dot == std::string_view::npos) return SoupFormat::Unknown;
        // Only the text after the last dot counts: "a.b.cdp2" gives "cdp2" and so the chunked
        // format.
        ext = fileName.substr(dot + 1);
    }
    if (Nox::EqualsIgnoreCase(ext, "txt")) return SoupFormat::Text;
    if (Nox::EqualsIgnoreCase(ext, "chump") || Nox::EqualsIgnoreCase(ext, "cdp") || Nox::EqualsIgnoreCase(ext, "cdp2"))
        return SoupFormat::Chunked;
    return SoupFormat::Unknown;
}

namespace {
bool LoadBytes(SoupRef& soup, std::span<const uint8_t> bytes, SoupFormat format)
{
    if (format == SoupFormat::Text) {
        ReadTextSoup(soup, bytes);
        return true;
    }
    ChunkRef root = ReadChunkedSoup(bytes);
    // A chunked buffer without a usable root leaves the soup empty rather than holding the null
    // chunk.
    soup = root->IsNullChunk() ? SoupRef() : SoupRef(root);
    return true;
}
}  // namespace

bool SoupRef::LoadFromBytes(std::span<const uint8_t> bytes, std::string_view fileNameOrExtension)
{
    // The argument is first read as a file name, then as a bare extension: "cdp" has no dot and is
    // Unknown the first time, then Chunked the second; ".txt" already matches the first time.
    SoupFormat format = SoupFormatFor(fileNameOrExtension);
    if (format == SoupFormat::Unknown) format = SoupFormatFor({}, fileNameOrExtension);
    if (format == SoupFormat::Unknown) return false;
    return LoadBytes(*this, bytes, format);
}

bool SoupRef::Load(std::string_view source, std::string_view fileName, std::string_view extension)
{
    SoupFormat format = SoupFormatFor(fileName, extension);
    if (format == SoupFormat::Unknown) return false;
    std::vector<uint8_t> bytes;
    // With no source name, the file name is used as a plain path.
    bool read = source.empty() ? Nox::ReadAll(fileName, bytes) : Nox::ReadAll(source, fileName, bytes);
    if (!read) return false;
    return LoadBytes(*this, bytes, format);
}

bool SoupRef::Save(std::string_view source, std::string_view fileName, std::string_view extension) const
{
    SoupFormat format = SoupFormatFor(fileName, extension);
    if (format == SoupFormat::Unknown) return false;
    // The file is replaced whole: written beside the target, flushed to the disk and renamed over
    // it, so a failed write, a killed process or a crash leaves the old file, never a part of
    // the new one.
    const std::string path = source.empty() ? std::string(fileName) : Nox::File::Resolve(source, fileName);
    if (format == SoupFormat::Text) return Nox::WriteFileDurably(path, WriteTextSoup(*this)) == 0;
    // An empty soup is written from the null chunk, so Save still produces a file for it.
    std::vector<uint8_t> bytes = m_root ? WriteChunkedSoup(*m_root) : WriteChunkedSoup(ACSChunk::Null());
    return Nox::WriteFileDurably(path, bytes.data(), bytes.size()) == 0;
}

void SoupRef::Print() const
{
    std::string text = WriteTextSoup(*this);
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush makes the text appear at once, even when standard output is buffered.
    std::fflush(stdout);
}

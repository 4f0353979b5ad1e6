// Read-only archives (<root>/<name>.ja): lookups of files and folders inside the archive soup.
#include "package/AssetArchive.h"

#include "engine/TextFormat.h"
#include "package/CdpFileRules.h"

bool AssetArchive::Open(std::string_view path)
{
    // The path is kept even when loading fails, so Path() names the last file tried.
    m_path = std::string(path);
    // Cleared before loading, so a failed Open leaves IsOpen() false instead of pointing into an
    // earlier archive.
    m_files.Clear();
    // The extension does not name a soup format, so the chunked one is asked for.
    if (!m_soup.Load({}, path, "chump")) {
        m_soup.Clear();
        return false;
    }
    // With no root the null chunk is used; its kind is not Container, so the check below fails it
    // like a missing "files" tag.
    ChunkRef files = m_soup ? m_soup->GetChild("files") : ACSChunk::NullRef();
    if (files->GetKind() != ChunkKind::Container) {
        m_soup.Clear();
        return false;
    }
    m_files = SoupRef(files);
    return true;
}

ChunkRef AssetArchive::Find(std::string_view path) const
{
    if (!m_files) return ACSChunk::NullRef();
    // Names inside the archive are lowered, and ".." or "." never lead anywhere.
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
    if (!IsSafeRelativePath(path)) return ACSChunk::NullRef();
    ChunkRef node = m_files.Root();
    size_t start = 0;
    // Each component is lowered and looked up in turn. A trailing separator ends the loop with
    // start past the end, so "maps/" finds the same node as "maps". The empty path returns the
    // root.
    while (start < path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string part(path.substr(start, end - start));
        for (char& c : part) c = Nox::AsciiLower(c);
        // Walking on through a file, as in "a.txt/b", gives the null chunk.
        if (node->GetKind() != ChunkKind::Container) return ACSChunk::NullRef();
        node = node->GetChild(Nox::PString(part));
        if (node->IsNullChunk()) return node;
        start = end + 1;
    }
    return node;
}

bool AssetArchive::Exists(std::string_view path) const
{
    const ChunkRef node = Find(path);
    // Tags of any other kind found at the path count as absent.
    return node->GetKind() == ChunkKind::Container || node->GetKind() == ChunkKind::Binary;
}

bool AssetArchive::IsFolder(std::string_view path) const { return Find(path)->GetKind() == ChunkKind::Container; }

bool AssetArchive::ReadFile(std::string_view path, std::vector<uint8_t>& bytes) const
{
    bytes.clear();
    const ChunkRef node = Find(path);
    if (node->GetKind() != ChunkKind::Binary) return false;
    const auto data = node->GetBytes();
    bytes.assign(data.begin(), data.end());
    return true;
}

bool AssetArchive::List(std::string_view path, std::vector<Entry>& entries) const
{
    entries.clear();
    const ChunkRef node = Find(path);
    if (node->GetKind() != ChunkKind::Container) return false;
    const size_t count = node->GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        const ChunkRef child = node->GetChildAt(i);
        // Children that are neither folders nor files are left out; folders report size 0, files
        // their stored byte count.
        if (child->GetKind() == ChunkKind::Container)
            entries.push_back({node->GetChildName(i).str(), true, 0});
        else if (child->GetKind() == ChunkKind::Binary)
            entries.push_back({node->GetChildName(i).str(), false, child->GetDataSize()});
    }
    return true;
}

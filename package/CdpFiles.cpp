// Moving files into and out of packages: reading files and folders, extraction, the dsid checksum.
#include "package/CdpPackage.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/results/ResultsLog.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/File.h"
#include "engine/Process.h"
#include "engine/TextFormat.h"
#include "package/lzss/Lzss.h"
#include "soup/TDBContainerTag.h"
#include "soup/TDBDataTag.h"

namespace {

// Does nothing without a log; the key is localized and the variables are filled in by the results
// list.
void Report(ResultsLog* log, ResultSeverity severity, std::string_view key,
            std::initializer_list<std::pair<std::string, std::string>> variables)
{
    if (!log) return;
    ResultVariableList list(variables);
    log->AddResult(severity, nullptr, LocalizeText(Nox::PString(key)), &list);
}

bool IsCompressed(std::string_view compression) { return Nox::EqualsIgnoreCase(compression, kCdpCompressionLzss); }

// Little-endian: bytes 0x10, 0, 0, 0 give 16. Reads the 4-byte original-size header that
// ReadPackageFile puts before each compressed stream.
uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One entry of a listed folder: the name found on disk and the name it is stored under.
struct ListedEntry {
    // The name as listed, used to build paths on disk.
    std::string diskName;
    // The ASCII-lowered name, used for the checks, for sorting and as the stored tag name.
    std::string lowered;
    // The listing's details for the entry, used for the link and folder checks.
    Nox::FindEntry info;
};

// The walk shared by ReadPackageFolder and CheckPackageFolder; `files` is null when no data
// is read.
class FolderWalk {
public:
    FolderWalk(std::string_view source, std::string_view compression, uint32_t flags, ResultsLog* log,
               std::string_view listErrorKey)
        : m_source(source), m_compression(compression), m_flags(flags), m_log(log), m_listErrorKey(listErrorKey)
    {
    }

    // Errors are reported and mark the result false, but the walk goes on through the remaining
    // entries, so one call reports every problem. With null files, only checks and reports happen.
    bool Walk(std::string_view folder, ACSChunk* files, int depth)
    {
        std::vector<ListedEntry> entries;
        if (!List(folder, entries)) return false;
        bool ok = true;
        for (size_t i = 0; i < entries.size(); ++i) {
            const ListedEntry& entry = entries[i];
            const std::string path = Nox::JoinPath(folder, entry.diskName);
            // The lowered name is what gets stored, so that is the one checked.
            if (!IsValidPackageName(entry.lowered)) {
                Report(m_log, ResultSeverity::Error, "$vlx_package_file_bad_name", {{"file_name", path}});
                ok = false;
                continue;
            }
            // List sorts by lowered name, so names differing only in case sit side by side. Of
            // "Tree.tga" and "tree.tga", the first is kept and the second reported.
            if (i > 0 && entries[i - 1].lowered == entry.lowered) {
                // Both can exist on this file system; stored under one name, one would be lost.
                Report(m_log, ResultSeverity::Error, "$vlx_package_file_name_clash",
                       {{"file_name", Nox::JoinPath(folder, entries[i - 1].diskName)}, {"other_name", path}});
                ok = false;
                continue;
            }
            // Links are neither followed nor stored, only warned about.
            if (entry.info.IsLink()) {
                Report(m_log, ResultSeverity::Warning, "$vlx_package_file_link", {{"file_name", path}});
                continue;
            }
            if (entry.info.IsFolder()) {
                // A tree that is too deep is reported with the same key as a folder that cannot be
                // listed.
                if (depth >= kMaxSoupDepth) {
                    Report(m_log, ResultSeverity::Error, m_listErrorKey, {{"folder_path", path}});
                    ok = false;
                    continue;
                }
                // The sub-folder is walked even in check mode so that its entries get reported;
                // the container is then dropped.
                ChunkRef sub(new TDBContainerTag());
                if (!Walk(path, files ? sub.Get() : nullptr, depth + 1)) ok = false;
                // Added after its walk, and also when that walk failed, holding whatever entries
                // it did read.
                if (files) files->ReplaceChild(Nox::PString(entry.lowered), sub);
                continue;
            }
            if (IsIgnoredFile(entry.lowered)) continue;
            if (!IsKnownContentFile(entry.lowered)) {
                // The quiet flag silences only this warning; the file is skipped either way.
                if (!(m_flags & kPackageFolderQuiet))
                    Report(m_log, ResultSeverity::Warning, "$vlx_package_file_bad_ext", {{"file_name", path}});
                continue;
            }
            // Check mode stops here, before any file is read or compressed.
            if (!files) continue;
            RawValue value;
            // ReadPackageFile reports its own failure, so only the result is marked here.
            if (!ReadPackageFile(m_source, path, m_compression, m_log, value)) {
                ok = false;
                continue;
            }
            files->ReplaceChild(Nox::PString(entry.lowered), ChunkRef(new TDBDataTag(ChunkKind::Binary, value)));
        }
        return ok;
    }

private:
    // The folder's entries without "." and "..", in byte order of their lowered names.
    bool List(std::string_view folder, std::vector<ListedEntry>& entries)
    {
        Nox::File::Find find;
        // A folder that cannot be opened is reported under the walk's own key, so reading and
        // checking name the failure differently.
        if (!find.Open(m_source, Nox::JoinPath(folder, "*"))) {
            Report(m_log, ResultSeverity::Error, m_listErrorKey, {{"folder_path", std::string(folder)}});
            return false;
        }
        do {
            const Nox::FindEntry& info = find.Entry();
            // Otherwise these would be walked as sub-folders, leading back to the folder itself or
            // to its parent.
            if (info.name == "." || info.name == "..") continue;
            entries.push_back({info.name, Nox::AsciiLowered(info.name), info});
        } while (find.Next());
        // Ties on the lowered name fall back to the disk name, so neither the order nor which of
        // two clashing names is reported depends on the order the listing gives.
        std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
            return a.lowered != b.lowered ? a.lowered < b.lowered : a.diskName < b.diskName;
        });
        return true;
    }

    std::string m_source;
    std::string m_compression;
    uint32_t m_flags;
    ResultsLog* m_log;
    std::string m_listErrorKey;
};

uint64_t DeclaredSize(const ACSChunk& files, bool compressed, int depth)
{
    uint64_t total = 0;
    // Beyond the depth limit a subtree adds nothing, just as Extract writes nothing there.
    if (depth > kMaxSoupDepth) return total;
    const size_t count = files.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        ChunkRef child = files.GetChildAt(i);
        // Invalid names are skipped here as they are in Extract.
        if (!IsValidPackageName(files.GetChildName(i).view())) continue;
        if (child->GetKind() == ChunkKind::Container) {
            total += DeclaredSize(*child, compressed, depth + 1);
        } else if (child->GetKind() == ChunkKind::Binary) {
            const size_t size = child->GetDataSize();
            // A compressed file counts the size in its 4-byte header, not its stored size, and a
            // value under 4 bytes counts 0. A 300-byte value headed 0x00, 0x10, 0, 0 counts 4096.
            total += compressed ? (size >= 4 ? ReadLe32(child->GetData()) : 0) : size;
        }
    }
    return total;
}

// Names in `folder` that are symbolic links. They are replaced, never written through.
std::unordered_set<std::string> LinksIn(std::string_view folder)
{
    std::unordered_set<std::string> links;
    Nox::File::Find find;
    // A folder that cannot be listed gives an empty set.
    for (bool ok = find.Open(Nox::JoinPath(folder, "*")); ok; ok = find.Next())
        if (find.IsLink()) links.insert(find.GetName());
    return links;
}

void Extract(const ACSChunk& files, const std::string& destination, const std::string& relative,
             std::string_view compression, std::string& lastError, int depth)
{
    // Past the depth limit nothing more is written and the error is recorded.
    if (depth > kMaxSoupDepth) {
        lastError = CdpText::kUnknownDataType;
        return;
    }
    // Collected before writing, so each link is unlinked and a new file or folder is made in its
    // place instead of writing where the link points.
    const std::unordered_set<std::string> links = LinksIn(destination);
    const size_t count = files.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        const Nox::PString name = files.GetChildName(i);
        // Invalid names, which include any holding a separator or starting with '.', are skipped
        // without an error.
        if (!IsValidPackageName(name.view())) continue;
        ChunkRef child = files.GetChildAt(i);
        const std::string path = Nox::JoinPath(destination, name.view());
        if (links.count(name.str())) Nox::File::Unlink(path);
        if (child->GetKind() == ChunkKind::Container) {
            // The path relative to the destination, joined with '/', is checked before anything is
            // created.
            const std::string subRelative = relative.empty() ? name.str() : relative + "/" + name.str();
            if (!IsSafeRelativePath(subRelative)) continue;
            // A folder that cannot be made records the error and skips its whole subtree; the
            // other entries still go on.
            if (!Nox::File::Md(path)) {
                lastError = CdpText::kDiskWrite;
                continue;
            }
            Extract(*child, path, subRelative, compression, lastError, depth + 1);
        } else if (child->GetKind() == ChunkKind::Binary) {
            // Files with an unknown extension are left out silently, as they are when reading.
            if (!IsKnownContentFile(name.view())) continue;
            // Only the last failure stays in lastError; earlier ones are overwritten, and a
            // success never clears it.
            std::string error = WritePackageFile(child->GetValue(), path, compression);
            if (!error.empty()) lastError = std::move(error);
        } else {
            // Any other tag kind records the error, but the rest of the folder is still extracted.
            lastError = CdpText::kUnknownDataType;
        }
    }
}

// The checksum of one binary value: (checksum, size).
std::pair<uint32_t, uint32_t> ValueDsid(std::span<const uint8_t> bytes)
{
    // Values of 4 bytes or less add nothing to either the checksum or the size.
    if (bytes.size() <= 4) return {0, 0};
    // Bytes past the last multiple of 4 are left out: a 10-byte value sums two words and reports
    // size 8.
    const size_t size = bytes.size() & ~size_t(3);
    uint32_t x = 0;
    for (size_t i = 0; i < size; i += 4) {
        x += ReadLe32(bytes.data() + i);
        // Shifting after each word makes the result depend on the order of the words, not just on
        // their sum.
        x = (x << 1) | (x >> 30);
    }
    // A zero checksum becomes 1, so a counted value never reports 0.
    return {x == 0 ? 1 : x, uint32_t(size)};
}

std::pair<uint32_t, uint32_t> ContainerDsid(const ACSChunk& files, int depth)
{
    uint32_t sum = 0;
    uint32_t size = 0;
    // Past the depth limit a container counts as empty.
    const size_t count = depth > kMaxSoupDepth ? 0 : files.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        ChunkRef child = files.GetChildAt(i);
        std::pair<uint32_t, uint32_t> part{0, 0};
        if (child->GetKind() == ChunkKind::Container)
            part = ContainerDsid(*child, depth + 1);
        else if (child->GetKind() == ChunkKind::Binary)
            part = ValueDsid(child->GetBytes());
        // Checksums and sizes add with 32-bit wrap-around; an empty container gives (1, 0), as
        // ComputeDsid does for no files.
        sum += part.first;
        size += part.second;
    }
    return {sum == 0 ? 1 : sum, size};
}

}  // namespace

bool ReadPackageFile(std::string_view source, std::string_view path, std::string_view compression,
                     ResultsLog* log, RawValue& value)
{
    // Reset first, so every failure leaves an empty value.
    value.Reset();
    // Empty compression stores the bytes as read; the only other name accepted is the LZSS one, in
    // any case.
    if (!compression.empty() && !IsCompressed(compression)) {
        Report(log, ResultSeverity::Error, "$vlx_package_unknown_compression",
               {{"file_path", std::string(path)}, {"comp_type", std::string(compression)}});
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!Nox::ReadAll(source, path, bytes)) {
        Report(log, ResultSeverity::Error, "$vlx_package_file_read_err", {{"file_path", std::string(path)}});
        return false;
    }
    if (compression.empty()) {
        // An empty file keeps the empty value.
        if (!bytes.empty()) value = ACSRawDataCore::Copy(bytes.data(), bytes.size());
        return true;
    }
    // Sizes too large for the 32-bit size header are refused before compressing.
    if (bytes.size() > UINT32_MAX - 5) {
        Report(log, ResultSeverity::Error, "$vlx_package_file_too_large", {{"file_path", std::string(path)}});
        return false;
    }
    // The codec writes into a buffer kept for the thread, so a large file costs no fresh
    // allocation of its worst-case size; the value takes a copy of exactly the bytes written.
    constexpr size_t kScratchKept = size_t(16) << 20;
    thread_local std::vector<uint8_t> scratch;
    // Room for the 4-byte size header plus the codec's worst case for this input.
    scratch.resize(4 + LzssCompressBound(bytes.size()));
    uint8_t* out = scratch.data();
    const uint32_t size = uint32_t(bytes.size());
    // The original size, little-endian, as ReadLe32 reads it back in DeclaredSize and
    // WritePackageFile.
    out[0] = uint8_t(size);
    out[1] = uint8_t(size >> 8);
    out[2] = uint8_t(size >> 16);
    out[3] = uint8_t(size >> 24);
    const size_t streamSize = LzssCompressBlock(out + 4, LzssCompressBound(bytes.size()), bytes.data(), bytes.size(), 9);
    // A codec result of zero bytes is taken as failure and reported as too large.
    if (streamSize == 0) {
        Report(log, ResultSeverity::Error, "$vlx_package_file_too_large", {{"file_path", std::string(path)}});
        return false;
    }
    value = ACSRawDataCore::Copy(out, 4 + streamSize);
    // Only a buffer grown past 16 MiB is released; smaller ones stay for the next file on this
    // thread.
    if (scratch.capacity() > kScratchKept) std::vector<uint8_t>().swap(scratch);
    return true;
}

bool ReadPackageFolder(std::string_view source, std::string_view folder, std::string_view compression,
                       uint32_t flags, ResultsLog* log, SoupRef& files)
{
    // Makes sure files is a container before entries are added into it.
    files.EnsureContainer();
    FolderWalk walk(source, compression, flags, log, "$vlx_package_folder_read_err");
    return walk.Walk(folder, files.Get(), 0);
}

bool CheckPackageFolder(std::string_view source, std::string_view folder, uint32_t flags, ResultsLog* log)
{
    // With no compression and no files container, only names, links and extensions are checked and
    // reported.
    FolderWalk walk(source, {}, flags, log, "$vlx_package_folder_err");
    return walk.Walk(folder, nullptr, 0);
}

bool MakePackageEntry(const SoupRef& config, std::string_view folder, std::string_view compression,
                      uint32_t flags, ResultsLog* log, SoupRef& entry)
{
    entry.CopyFrom(config);
    // A build below 2.5, or none (read as 0), without asset-filename gets one from the folder's
    // last component: "assets/loco/" gives "loco".
    if (config.GetFloat("velmar-build", 0.0f) < 2.5f && config->GetChild("asset-filename")->IsNullChunk()) {
        std::string_view name = folder;
        while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        entry.SetString("asset-filename", name);
    }
    // Set even when empty, so every entry made here names its compression.
    entry.SetString("compression", compression);
    SoupRef files = SoupRef::NewContainer();
    // A failed read still leaves the files that were read in the entry; only the result reports
    // the failure.
    const bool ok = ReadPackageFolder({}, folder, compression, flags, log, files);
    // The configuration travels as the entry's own tags, never as a file.
    files.RemoveTag("config.txt");
    files.RemoveTag("config.chump");
    entry.SetContainer("files", files);
    return ok;
}

uint64_t DeclaredExtractSize(const SoupRef& files, std::string_view compression)
{
    return files ? DeclaredSize(*files.Get(), IsCompressed(compression), 0) : 0;
}

std::string ExtractPackageFiles(const SoupRef& files, std::string_view destination, std::string_view compression)
{
    // The destination is made first; with no files, that is all that is done.
    if (!Nox::File::Md(destination)) return std::string(CdpText::kDiskWrite);
    if (!files) return {};
    // A negative result means the free space is unknown, and the size check is skipped.
    const int64_t free = Nox::Process::FreeDiskSpace(destination);
    if (free >= 0 && DeclaredExtractSize(files, compression) > uint64_t(free)) return std::string(CdpText::kNoSpace);
    std::string lastError;
    // Extraction carries on past errors and returns the last one, or empty on success.
    Extract(*files.Get(), std::string(destination), {}, compression, lastError, 0);
    return lastError;
}

std::string WritePackageFile(const RawValue& value, std::string_view path, std::string_view compression)
{
    // A null value is written as an empty file.
    std::span<const uint8_t> bytes = value ? value->Bytes() : std::span<const uint8_t>();
    std::vector<uint8_t> decoded;
    if (IsCompressed(compression)) {
        // A compressed value needs at least its 4-byte size header.
        if (bytes.size() < 4) return std::string(CdpText::kDecompress);
        const uint32_t declared = ReadLe32(bytes.data());
        const std::span<const uint8_t> stream = bytes.subspan(4);
        // The stream may give no more than the size it declares: a damaged or hostile package
        // cannot make a file larger than it says, and a damaged file is not written at all.
        if (declared > 0 || !stream.empty()) {
            // Decoded in one pass into a buffer of the declared size, unless that size is far
            // beyond what the stream could plausibly give: then the buffer grows with the output,
            // so a false size cannot make a large allocation.
            constexpr size_t kTrusted = size_t(16) << 20;
            // A 1,000-byte stream allows any declared size up to 16 MiB, and a 10 MiB stream up to
            // 40 MiB plus 64 bytes. Larger declared sizes take the growing path.
            const bool plausible = declared <= std::max(stream.size() * 4 + 64, kTrusted);
            auto result = plausible ? LzssDecompress(stream, declared) : LzssDecompressAll(stream, declared);
            // The output must match the declared size exactly; short or failed output writes
            // nothing.
            if (!result || result->size() != declared) return std::string(CdpText::kDecompress);
            decoded = std::move(*result);
        }
        bytes = decoded;
    } else if (!compression.empty()) {
        return std::string(CdpText::kUnknownCompression);
    }
    Nox::File file;
    // A nonzero result from Open means the file could not be created.
    if (file.Open(path, Nox::File::kCreate) != 0) return std::string(CdpText::kDiskWrite);
    bool ok = bytes.empty() || file.Write(bytes.data(), bytes.size()) == bytes.size();
    // Flushed even after a failed write; either failure fails the whole file.
    ok = file.Flush() && ok;
    file.Close();
    if (!ok) {
        // A file cut short is removed rather than left looking whole.
        Nox::File::Unlink(path);
        return std::string(CdpText::kDiskWrite);
    }
    return {};
}

std::pair<uint32_t, uint32_t> ComputeDsid(const SoupRef& files)
{
    // No files give (1, 0), the same as an empty container.
    if (!files) return {1, 0};
    return ContainerDsid(*files.Get(), 0);
}

std::string DsidText(const SoupRef& files)
{
    const auto [checksum, size] = ComputeDsid(files);
    // Size comes first, then checksum, both as signed 32-bit: size 8 and checksum 5 give "8:5",
    // and a checksum with the top bit set prints negative.
    return std::to_string(int32_t(size)) + ":" + std::to_string(int32_t(checksum));
}

bool MatchesDsid(const SoupRef& entry)
{
    // An entry without a dsid tag never matches.
    if (!entry || entry->GetChild("dsid")->IsNullChunk()) return false;
    // The stored text must equal the recomputed one exactly, including sign and order.
    return entry.GetString("dsid") == DsidText(entry.GetContainer("files"));
}

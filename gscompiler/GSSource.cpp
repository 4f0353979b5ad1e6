// Finding and reading script sources along the include path, and the CRC identities of a unit.
#include "gscompiler/GSSource.h"

#include <zlib.h>

#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "engine/TextFormat.h"
#include "gscompiler/BuildLog.h"
#include "soup/ScriptFile.h"

namespace GSCompiler {

namespace {

bool IsFile(const std::string& path)
{
    return path.size() <= kMaxSourcePath && Nox::File::Exists(path) == 0 && !Nox::File::IsFolder(path);
}

// The path of `name` inside `folder` (which is empty or ends in a separator): the name as given
// when such a file exists, else a file whose name differs only in case. Unit names reach here
// lower-cased, so "Signal.gs" on disk must still be found as "signal.gs". Empty when there is none.
std::string FindSource(const std::string& folder, std::string_view name)
{
    std::string exact = folder + std::string(name);
    if (IsFile(exact))
        return exact;
    std::string found = Nox::FindPathIgnoringCase(folder.empty() ? "." : folder, name);
    return !found.empty() && IsFile(found) ? found : std::string();
}

bool ReadPlain(const std::string& path, std::vector<uint8_t>& text)
{
    Nox::File file;
    if (file.Open(path, Nox::File::kRead) != 0)
        return false;
    int64_t size = file.Size();
    if (size < 0 || uint64_t(size) > kMaxSourceSize)
        return false;
    text.resize(size_t(size));
    return file.Read(text.data(), text.size()) == text.size();
}

bool ReadScrambled(const std::string& path, std::vector<uint8_t>& text)
{
    ScriptFile script;
    std::span<const uint8_t> plain;
    if (!script.Load({}, path) || !script.GetText(plain))
        return false;
    text.assign(plain.begin(), plain.end());
    return true;
}

bool EndsWithGs(std::string_view name)
{
    return name.size() >= 3 && Nox::AsciiLowered(name.substr(name.size() - 3)) == ".gs";
}

}  // namespace

bool ReadScriptSource(std::string_view name, const IncludePathList& paths, GSCompileContext& context,
                      std::vector<uint8_t>& text)
{
    text.clear();
    const std::string* rootName = nullptr;
    bool read = false;
    for (const IncludePath& folder : paths) {
        rootName = &folder.rootName;
        if (std::string plain = FindSource(folder.path, name); !plain.empty()) {
            read = ReadPlain(plain, text);
            break;
        }
        if (EndsWithGs(name)) {
            if (std::string scrambled = FindSource(folder.path, std::string(name) + 'e'); !scrambled.empty()) {
                read = ReadScrambled(scrambled, text);
                break;
            }
        }
    }
    if (!read) {
        text.clear();
        std::string unit(name);
        context.Report(true, false, 0, "Could not read file %s %s.", rootName ? rootName->c_str() : "",
                       unit.c_str());
    }
    return read;
}

uint32_t ScriptContentCrc(std::span<const uint8_t> text) noexcept
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB at once; sources are far smaller, but stay exact.
    size_t offset = 0;
    while (offset < text.size()) {
        size_t part = std::min<size_t>(text.size() - offset, 0x40000000);
        crc = crc32(crc, text.data() + offset, uInt(part));
        offset += part;
    }
    return uint32_t(crc);
}

uint32_t ScriptNameCrc(std::string_view fileName) noexcept
{
    std::string lower = Nox::AsciiLowered(fileName);
    return ScriptContentCrc(std::span(reinterpret_cast<const uint8_t*>(lower.data()), lower.size()));
}

}  // namespace GSCompiler

// Fuzzes the mesh and animation readers and the LOD level-list parser, with a write-back invariant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validation/MeshFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    KMXLib::MeshFileData read;
    std::string reason;
    const KMXLib::MeshParse parsed = KMXLib::ParseMeshFile(bytes, read, reason);
    if (parsed != KMXLib::MeshParse::Ok && reason.empty())
        std::abort(); // every refusal says why, for the engine log
    if (parsed == KMXLib::MeshParse::Ok) {
        // What the reader accepts, the writer writes in a form that reads back the same.
        const std::vector<uint8_t> written = KMXLib::WriteMeshFile(read);
        KMXLib::MeshFileData again;
        if (KMXLib::ParseMeshFile(written, again, reason) != KMXLib::MeshParse::Ok || !(again == read))
            std::abort();
        if (KMXLib::WriteMeshFile(again) != written)
            std::abort();
    }

    std::vector<KMXLib::LevelListEntry> entries;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (KMXLib::ParseLevelList(text, entries, reason)) {
        bool anyLevel = false;
        for (const KMXLib::LevelListEntry& e : entries) {
            if (e.file.empty())
                std::abort();
            anyLevel = anyLevel || e.level;
        }
        if (!anyLevel)
            std::abort();
    }
    return 0;
}

// Read-only archives (<root>/<name>.ja): a location or asset folder held in one soup file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "soup/SoupRef.h"

// An archive is a chunked soup whose root holds a "files" container laid out exactly like the
// "files" of a package entry: one binary tag per file, named by its lowered name, and one
// container per sub-folder; files are stored without compression. Paths given to the lookups
// are relative to the archive's top, with '/' or '\' separators, and are matched without
// regard to ASCII case. Archives are never written by the program.
class AssetArchive {
public:
    struct Entry {
        std::string name;
        bool folder = false;
        uint64_t size = 0;
    };

    // Loads the archive; false (and the archive empty) when the file cannot be read, is not a
    // chunked soup or holds no "files" container.
    bool Open(std::string_view path);
    bool IsOpen() const { return bool(m_files); }
    const std::string& Path() const { return m_path; }

    // True when the path names a file or folder of the archive (the empty path is the top).
    bool Exists(std::string_view path) const;
    bool IsFolder(std::string_view path) const;
    // The bytes of a file; false when the path names no file.
    bool ReadFile(std::string_view path, std::vector<uint8_t>& bytes) const;
    // The entries of a folder in archive order; false when the path names no folder.
    bool List(std::string_view path, std::vector<Entry>& entries) const;
    // The "files" container (an empty soup when not open).
    const SoupRef& Files() const { return m_files; }

private:
    ChunkRef Find(std::string_view path) const;

    std::string m_path;
    SoupRef m_soup;
    SoupRef m_files;
};

// Finding and reading script sources along the include path, and the CRC identities of a unit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace GSCompiler {

class GSCompileContext;

// The folders a compilation searches for sources, in order: the folder of the
// main source, then every extra include folder. Each entry is the folder text
// as it is prefixed to a name (empty for the current folder) and a root-name
// string that messages print (empty on this system).
struct IncludePath {
    std::string path;
    std::string rootName;
};
using IncludePathList = std::vector<IncludePath>;

// The longest file path tried; a longer candidate is never opened (nor cut).
constexpr size_t kMaxSourcePath = 260;
// A plain source larger than this is not read.
constexpr uint64_t kMaxSourceSize = 0x4000000;

// Reads unit name: in each folder of paths in order, "<folder><name>" and, when
// that does not exist and the name ends in ".gs", the scrambled "<folder><name>e"
// through ScriptFile. The first hit is read whole into text. When nothing is
// found, or the hit cannot be read, reports "Could not read file %s %s." (the
// root name of the last folder tried, the name) at line 0 as one error.
bool ReadScriptSource(std::string_view name, const IncludePathList& paths, GSCompileContext& context,
                      std::vector<uint8_t>& text);

// CRC-32 (IEEE 802.3, reflected) of the source text as read.
uint32_t ScriptContentCrc(std::span<const uint8_t> text) noexcept;
// CRC-32 of a unit's file name with every character lower-cased (ASCII).
uint32_t ScriptNameCrc(std::string_view fileName) noexcept;

}  // namespace GSCompiler

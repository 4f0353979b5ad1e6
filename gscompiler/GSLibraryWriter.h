// Writing a compiled library: header, dependents, string pool, class and function directories, class code chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "gscompiler/BuildLog.h"
#include "gscompiler/GSCodeGen.h"
#include "gscompiler/GSSemantic.h"
#include "gscompiler/GSSymbols.h"

namespace GSCompiler {

constexpr uint32_t kLibraryMagic = 0xF762575D;
constexpr uint32_t kLibraryVersionBits = 0x3F828F5C;  // 1.02 as an IEEE single

// Everything the writer reads.
struct GSLibraryInput {
    std::string_view sourcePath;  // as typed on the command line
    const GSSymbolTable* symbols;
    const GSAnnotations* notes;
    const std::vector<std::unique_ptr<GSCClass>>* classes;
    GSStringPool* strings;
};

// Builds the library bytes into out. False (with the reason logged as plain
// lines) when a function's stack depth does not return to zero, an override
// changes the return type, or a value does not fit its field.
bool WriteLibrary(const GSLibraryInput& input, GSCompileContext& context, std::vector<uint8_t>& out);

// The string pool's bucket of a text: h = c + 3·h over signed bytes, mod 61.
uint32_t StringPoolBucket(std::string_view text) noexcept;

}  // namespace GSCompiler

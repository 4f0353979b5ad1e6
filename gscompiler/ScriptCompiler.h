// The compiler driver: command-line options, the compilation of a unit with its includes, the build log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gscompiler/BuildLog.h"
#include "gscompiler/GSSemantic.h"
#include "gscompiler/GSSource.h"
#include "gscompiler/GSSymbols.h"
#include "gscompiler/GSTree.h"

namespace GSCompiler {

// One compilation: the reporting context, the symbol table, the search path
// and the main unit's tree. Reset for every CompileLibrary, so compilations in
// one process are independent.
class GSCompilation {
 public:
    explicit GSCompilation(BuildLog* log) : context(log), symbols(&context) {}

    // Reads and parses the unit (its name lower-cased), enters its dependent
    // with the CRC identities, compiles every include not met before and runs
    // the semantic pass (declarations only for an include). Returns the number
    // of errors (1 for a unit that could not be read or parsed).
    int CompileUnit(std::string_view unitName, bool mainUnit);

    GSCompileContext context;
    GSSymbolTable symbols;
    IncludePathList includePaths;
    GSTree mainTree;
    GSAnnotations notes;
    int dependentCount = 0;
};

// Compiles source with the extra include folders into the bytes of its
// library, written to no file. Returns the error count (0: library is filled).
int BuildLibrary(std::string_view source, const std::vector<std::string>& includeFolders, BuildLog* log,
                 std::vector<uint8_t>& library);

// Compiles source with the extra include folders into a library in the folder
// of outputPath (or of source when null). Returns the error count.
int CompileLibrary(std::string_view source, const char* outputPath,
                   const std::vector<std::string>& includeFolders, BuildLog* log);

// The driver behind the compile command: options as argv elements after the
// first, log lines echoed to out (unless -s) and appended to the -b file.
// Returns the number of compile errors (1 for usage).
unsigned ScriptCompilerMain(int argc, char** argv, std::FILE* out = stdout);

// The text -d prints.
extern const char* const kLanguageReference;

}  // namespace GSCompiler

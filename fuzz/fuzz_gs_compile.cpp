// Fuzz target: compiling a script source into a library, which must read back whole.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/File.h"
#include "gscompiler/ScriptCompiler.h"
#include "tests/support/GSDisassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace GSCompiler;
    // Deeply nested inputs only exercise the parser's stack limit, which the parse target covers.
    if (size > 8192)
        return 0;
    static std::string folder = [] {
        char pattern[] = "/tmp/fuzz-gs-compile-XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp") + "/";
    }();
    std::string source = folder + "f.gs";
    std::string library = folder + "f.gsl";
    unlink(library.c_str());
    if (!Nox::WriteAll(source, data, size))
        std::abort();
    BuildLog log;
    int errors = CompileLibrary(source, folder.c_str(), {}, &log);
    std::vector<uint8_t> bytes;
    bool written = Nox::ReadAll(library, bytes);
    // A library is written exactly when the compile succeeds, and it reads back.
    if ((errors == 0) != written)
        std::abort();
    if (written && !GSTest::Disassembler(bytes).Run())
        std::abort();
    if (errors != 0 && log.Lines().empty())
        std::abort();
    return 0;
}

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
    if (!Nox::WriteAll(source, data, size))
        std::abort();
    // The library bytes as the compile command would write them; the durable
    // file replacement itself is tested elsewhere and would only slow fuzzing.
    BuildLog log;
    std::vector<uint8_t> bytes;
    int errors = BuildLibrary(source, {}, &log, bytes);
    // A library is made exactly when the compile succeeds, and it reads back whole.
    if ((errors == 0) != !bytes.empty())
        std::abort();
    if (!bytes.empty() && !GSTest::Disassembler(bytes).Run())
        std::abort();
    if (errors != 0 && log.Lines().empty())
        std::abort();
    return 0;
}

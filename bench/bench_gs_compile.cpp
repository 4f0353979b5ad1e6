// Benchmark: compiling a generated 50 000-line script into a library, against gcc -fsyntax-only on C of the same size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/File.h"
#include "gscompiler/ScriptCompiler.h"

namespace {

constexpr int kLines = 50000;

// A script of classes with members and methods whose bodies mix declarations,
// assignments, conditions, loops, calls, constants and comments; c selects the
// C twin with the same lines (structs and functions) for the gcc baseline.
std::string Generate(bool c)
{
    std::mt19937 random(1234);
    std::string out;
    int lines = 0;
    int classNumber = 0;
    auto line = [&](const std::string& text) {
        out += text;
        out += '\n';
        ++lines;
    };
    while (lines < kLines - 12) {
        std::string name = "Unit" + std::to_string(classNumber++);
        if (c) {
            line("struct " + name + " {");
            line("  int speed;");
            line("  float load;");
            line("};");
        } else {
            line("class " + name + " isclass Base");
            line("{");
            line("  public int speed = 0;");
            line("  float load;");
        }
        for (int f = 0; f < 4 && lines < kLines - 12; ++f) {
            std::string fn = c ? "int " + name + "_run" + std::to_string(f) + "(int a, int b)"
                               : "  public int Run" + std::to_string(f) + "(int a, int b)";
            line(fn);
            line("  {");
            line("    int i;");
            line("    int total = 0; // running sum");
            line(c ? "    for (i = 0; i < a; i++) {" : "    for (i = 0; i < a; i++) {");
            line("      total = total + i * " + std::to_string(random() % 100) + " - (b >> 2);");
            line(c ? "      if (total > 1000 && b != 0) total = total / b;"
                   : "      if (total > 1000 and b != 0) total = total / b;");
            line("    }");
            line("    /* a comment */");
            line(c ? "    while (total < 10) total = total + 3;" : "    while (total < 10) total = total + 3;");
            line(c ? "    const char* s = \"label\";" : "    string s = \"label\" + total;");
            line("    return total;");
            line("  }");
        }
        if (!c)
            line("};");
    }
    while (lines < kLines)
        line(c ? "/* padding */" : "// padding");
    if (!c)
        out = "class Base { };\n" + out;
    return out;
}

// The whole pipeline: read, parse, semantic pass, code generation, library
// writing and the durable file replacement.
void BM_CompileLibrary(benchmark::State& state)
{
    char folder[] = "/tmp/velmar-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string source = Generate(false);
    std::string path = std::string(folder) + "/bench.gs";
    std::string output = std::string(folder) + "/";
    if (!Nox::WriteAll(path, source.data(), source.size())) {
        state.SkipWithError("source not written");
        return;
    }
    for (auto _ : state) {
        GSCompiler::BuildLog log;
        if (GSCompiler::CompileLibrary(path, output.c_str(), {}, &log) != 0) {
            state.SkipWithError(("the generated program did not compile: " + log.Text()).c_str());
            break;
        }
    }
    Nox::File::Prune(folder);
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: Debian's gcc checking the syntax of a C file of the same size.
void BM_GccSyntaxOnly(benchmark::State& state)
{
    char path[] = "/tmp/velmar-bench-XXXXXX.c";
    int fd = mkstemps(path, 2);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::string source = Generate(true);
    bool written = write(fd, source.data(), source.size()) == ssize_t(source.size());
    close(fd);
    std::string command = std::string("gcc -fsyntax-only -w ") + path;
    for (auto _ : state) {
        if (!written || std::system(command.c_str()) != 0) {
            state.SkipWithError("gcc -fsyntax-only failed");
            break;
        }
    }
    unlink(path);
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GccSyntaxOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// Benchmark: compiling a generated 50 000-line script into a library (with and without writing it), against gcc -fsyntax-only on C of the same size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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

// Wall and CPU seconds of the measured runs, turned into the two rates.
struct Clocks {
    double wall = 0;
    double cpu = 0;

    void Report(benchmark::State& state) const
    {
        double lines = double(kLines) * double(state.iterations());
        state.counters["wall lines/s"] = wall > 0 ? lines / wall : 0;
        state.counters["cpu lines/s"] = cpu > 0 ? lines / cpu : 0;
    }
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds of this (single-threaded) process so far.
double ProcessCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds of the finished child processes so far (user and system).
double ChildrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The generated source written to a fresh temporary folder.
struct BenchSource {
    std::string folder;
    std::string path;
    bool ok = false;

    BenchSource()
    {
        char name[] = "/tmp/velmar-bench-XXXXXX";
        if (!mkdtemp(name))
            return;
        folder = name;
        path = folder + "/bench.gs";
        std::string source = Generate(false);
        ok = Nox::WriteAll(path, source.data(), source.size());
    }
    ~BenchSource()
    {
        if (!folder.empty())
            Nox::File::Prune(folder);
    }
};

// The whole compile command: read, parse, semantic pass, code generation,
// library writing and the durable replacement of the library file (fsync of
// the file and its folder included).
void BM_CompileLibrary(benchmark::State& state)
{
    BenchSource source;
    if (!source.ok) {
        state.SkipWithError("source not written");
        return;
    }
    std::string output = source.folder + "/";
    Clocks clocks;
    for (auto _ : state) {
        GSCompiler::BuildLog log;
        auto wall = std::chrono::steady_clock::now();
        double cpu = ProcessCpu();
        int errors = GSCompiler::CompileLibrary(source.path, output.c_str(), {}, &log);
        clocks.cpu += ProcessCpu() - cpu;
        double seconds = Seconds(std::chrono::steady_clock::now() - wall);
        clocks.wall += seconds;
        state.SetIterationTime(seconds);
        if (errors != 0) {
            state.SkipWithError(("the generated program did not compile: " + log.Text()).c_str());
            break;
        }
    }
    clocks.Report(state);
}
BENCHMARK(BM_CompileLibrary)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same compile up to the library bytes in memory, without writing the file.
void BM_CompileWithoutWrite(benchmark::State& state)
{
    BenchSource source;
    if (!source.ok) {
        state.SkipWithError("source not written");
        return;
    }
    Clocks clocks;
    for (auto _ : state) {
        GSCompiler::BuildLog log;
        std::vector<uint8_t> library;
        auto wall = std::chrono::steady_clock::now();
        double cpu = ProcessCpu();
        int errors = GSCompiler::BuildLibrary(source.path, {}, &log, library);
        clocks.cpu += ProcessCpu() - cpu;
        double seconds = Seconds(std::chrono::steady_clock::now() - wall);
        clocks.wall += seconds;
        state.SetIterationTime(seconds);
        if (errors != 0 || library.empty()) {
            state.SkipWithError(("the generated program did not compile: " + log.Text()).c_str());
            break;
        }
    }
    clocks.Report(state);
}
BENCHMARK(BM_CompileWithoutWrite)->Unit(benchmark::kMillisecond)->UseManualTime();

// The baseline: Debian's gcc checking the syntax of a C file of the same size
// (its CPU time is that of the child process).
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
    Clocks clocks;
    for (auto _ : state) {
        auto wall = std::chrono::steady_clock::now();
        double cpu = ChildrenCpu();
        int status = written ? std::system(command.c_str()) : -1;
        clocks.cpu += ChildrenCpu() - cpu;
        double seconds = Seconds(std::chrono::steady_clock::now() - wall);
        clocks.wall += seconds;
        state.SetIterationTime(seconds);
        if (status != 0) {
            state.SkipWithError("gcc -fsyntax-only failed");
            break;
        }
    }
    unlink(path);
    clocks.Report(state);
}
BENCHMARK(BM_GccSyntaxOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

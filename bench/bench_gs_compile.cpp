// Benchmark: compiling a generated 50 000-line script into a library (with and without writing it), against gcc -fsyntax-only on C of the same size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/File.h"
#include "bench/support/GeneratedScript.h"
#include "gscompiler/ScriptCompiler.h"

namespace {

constexpr int kLines = kScriptLines;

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
        std::string source = GenerateScript(false);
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
    const CTwinFile file;
    const std::string command = file.GccCommand();
    Clocks clocks;
    for (auto _ : state) {
        auto wall = std::chrono::steady_clock::now();
        double cpu = ChildrenCpu();
        int status = file.ok ? std::system(command.c_str()) : -1;
        clocks.cpu += ChildrenCpu() - cpu;
        double seconds = Seconds(std::chrono::steady_clock::now() - wall);
        clocks.wall += seconds;
        state.SetIterationTime(seconds);
        if (status != 0) {
            state.SkipWithError("gcc -fsyntax-only failed");
            break;
        }
    }
    clocks.Report(state);
}
BENCHMARK(BM_GccSyntaxOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

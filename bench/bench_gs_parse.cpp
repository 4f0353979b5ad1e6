// Benchmark: scanning and parsing a generated 50 000-line script, against gcc -fsyntax-only on C of the same size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/GeneratedScript.h"
#include "gscompiler/GSParse.h"

namespace {

constexpr int kLines = kScriptLines;

void BM_ScanAndParse(benchmark::State& state)
{
    std::string source = GenerateScript(false);
    std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    for (auto _ : state) {
        GSCompiler::GSTree tree;
        GSCompiler::GSTextPool pool;
        GSCompiler::GSCompileContext context;
        context.SetUnitName("bench.gs");
        if (!GSCompiler::ParseScript(text, tree, pool, &context))
            state.SkipWithError("the generated program did not parse");
        benchmark::DoNotOptimize(tree.root);
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: Debian's gcc checking the syntax of a C file of the same size.
void BM_GccSyntaxOnly(benchmark::State& state)
{
    const CTwinFile file;
    const std::string command = file.GccCommand();
    for (auto _ : state) {
        if (!file.ok || std::system(command.c_str()) != 0) {
            state.SkipWithError("gcc -fsyntax-only failed");
            break;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GccSyntaxOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// Interned-string cache: look-ups and new texts from two threads against a single-lock cache, and collection per validation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/PString.h"

namespace {

using Nox::PString;

constexpr int kHeldTexts = 20000;

// Texts shaped like configuration tag names and values.
std::string SampleText(int i)
{
    static const char* const kStems[] = {"kind", "mesh-table", "category-region", "username", "asset.im",
                                         "thumbnails", "attachment.a.", "velmar-build", "description"};
    return std::string(kStems[i % 9]) + "-" + std::to_string(i);
}

const std::vector<std::string>& SampleTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (int i = 0; i < kHeldTexts; ++i)
            all.push_back(SampleText(i));
        return all;
    }();
    return texts;
}

// The baseline: the cache as it was before sharding, one mutex and one map for every text.
namespace single_lock {

struct Node {
    std::atomic<long> refs{0};
    size_t length = 0;
    char* text = nullptr;
};

std::mutex gLock;
std::unordered_map<std::string_view, Node*> gNodes;

Node* Intern(std::string_view text)
{
    std::lock_guard guard(gLock);
    auto it = gNodes.find(text);
    if (it != gNodes.end()) {
        it->second->refs.fetch_add(1, std::memory_order_relaxed);
        return it->second;
    }
    void* memory = ::operator new(sizeof(Node) + text.size() + 1);
    auto* node = new (memory) Node;
    node->length = text.size();
    node->text = reinterpret_cast<char*>(node + 1);
    std::memcpy(node->text, text.data(), text.size());
    node->text[text.size()] = '\0';
    node->refs.store(1, std::memory_order_relaxed);
    gNodes.emplace(std::string_view(node->text, node->length), node);
    return node;
}

void Unref(Node* node) { node->refs.fetch_sub(1, std::memory_order_acq_rel); }

size_t CollectGarbage()
{
    std::lock_guard guard(gLock);
    size_t freed = 0;
    for (auto it = gNodes.begin(); it != gNodes.end();) {
        Node* node = it->second;
        if (node->refs.load(std::memory_order_acquire) == 0) {
            it = gNodes.erase(it);
            node->~Node();
            ::operator delete(node);
            ++freed;
        } else {
            ++it;
        }
    }
    return freed;
}

}  // namespace single_lock

// Both caches hold the same 20 000 texts for the look-up benchmarks.
struct HeldTexts {
    std::vector<PString> sharded;
    std::vector<single_lock::Node*> single;
    HeldTexts()
    {
        for (const std::string& text : SampleTexts()) {
            sharded.emplace_back(text);
            single.push_back(single_lock::Intern(text));
        }
    }
};

const HeldTexts& Held()
{
    static const HeldTexts* held = new HeldTexts;
    return *held;
}

// Each thread interns and releases existing texts, walking the table from its own offset.
void BM_InternExisting(benchmark::State& state, bool sharded)
{
    Held();
    const std::vector<std::string>& texts = SampleTexts();
    size_t i = size_t(state.thread_index()) * 7919;
    for (auto _ : state) {
        std::string_view text = texts[i++ % texts.size()];
        if (sharded) {
            PString s(text);
            benchmark::DoNotOptimize(s.Identity());
        } else {
            single_lock::Node* node = single_lock::Intern(text);
            benchmark::DoNotOptimize(node);
            single_lock::Unref(node);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_InternExisting, single_lock, false)->Threads(2)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_InternExisting, sharded, true)->Threads(2)->MinTime(1.0);

// Each thread interns texts never seen before (and drops them). The cache grows through the
// run, so allocation and page faults weigh as much as the cache itself: noisy, compare medians.
void BM_InternNew(benchmark::State& state, bool sharded)
{
    Held();
    static std::atomic<long> run{0};
    const std::string prefix = "new-" + std::to_string(run.fetch_add(1)) + "-" + std::to_string(state.thread_index()) + "-";
    long n = 0;
    for (auto _ : state) {
        std::string text = prefix + std::to_string(n++);
        if (sharded) {
            PString s(text);
            benchmark::DoNotOptimize(s.Identity());
        } else {
            single_lock::Node* node = single_lock::Intern(text);
            benchmark::DoNotOptimize(node);
            single_lock::Unref(node);
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // After the loop, whose end waits for every thread: the next run starts from the held texts.
        if (sharded)
            PString::CollectGarbage();
        else
            single_lock::CollectGarbage();
    }
}
BENCHMARK_CAPTURE(BM_InternNew, single_lock, false)->ThreadRange(1, 2)->Iterations(100000);
BENCHMARK_CAPTURE(BM_InternNew, sharded, true)->ThreadRange(1, 2)->Iterations(100000);

// One validation's string traffic with 20 000 held texts: about 300 look-ups of existing
// names and 120 texts of the asset's own that are dropped at its end, then the three
// collection calls of the per-validation reset: the full sweep each time, or only when due.
void BM_CollectPerValidation(benchmark::State& state, bool whenDue)
{
    Held();
    PString::CollectGarbage();
    const std::vector<std::string>& texts = SampleTexts();
    long asset = 0;
    size_t freed = 0;
    for (auto _ : state) {
        {
            std::vector<PString> own;
            for (int i = 0; i < 120; ++i)
                own.emplace_back("asset-" + std::to_string(asset) + "-" + std::to_string(i));
            for (int i = 0; i < 300; ++i)
                own.emplace_back(texts[size_t(asset * 31 + i * 67) % texts.size()]);
            ++asset;
        }
        for (int call = 0; call < 3; ++call)
            freed += whenDue ? PString::CollectGarbageWhenDue() : PString::CollectGarbage();
    }
    state.counters["freed_per_validation"] = double(freed) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    PString::CollectGarbage();
}
BENCHMARK_CAPTURE(BM_CollectPerValidation, every_call, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CollectPerValidation, when_due, true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

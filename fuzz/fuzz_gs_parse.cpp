// Fuzz target: scanning and parsing a script source into a syntax tree.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "gscompiler/GSParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace GSCompiler;
    std::span<const uint8_t> text(data, size);
    int lines = 1 + int(std::count(text.begin(), text.end(), uint8_t('\n')));

    // The token list scans on after unrecognised characters, where a failed
    // string (such as "\"\"\"...) re-scans the rest of the text each time;
    // the parser stops at the first one, so only short inputs are listed.
    if (size <= 4096) {
        for (const GSScannedToken& token : ScanScript(text)) {
            if (token.line < 1 || token.line > lines)
                std::abort();
        }
    }

    GSTree tree;
    GSTextPool pool;
    BuildLog log;
    GSCompileContext context(&log);
    context.SetUnitName("fuzz.gs");
    bool ok = ParseScript(text, tree, pool, &context);
    // A parse succeeds without a message or fails with exactly one counted error.
    if (ok != (context.Errors() == 0) || log.Lines().size() != (ok ? 0u : 1u))
        std::abort();
    if (ok && !tree.root)
        std::abort();

    // Every node is reachable once and carries a line of the text.
    std::vector<const GSNode*> pending;
    if (tree.root)
        pending.push_back(tree.root);
    size_t seen = 0;
    while (!pending.empty()) {
        const GSNode* node = pending.back();
        pending.pop_back();
        if (++seen > tree.NodeCount() || node->line < 1 || node->line > lines)
            std::abort();
        if (node->next)
            pending.push_back(node->next);
        for (const GSNode* child : node->child) {
            if (child)
                pending.push_back(child);
        }
    }
    return 0;
}

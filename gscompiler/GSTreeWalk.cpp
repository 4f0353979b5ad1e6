// Walking a syntax tree with an explicit stack of 128 entries: pre-visit, children, post-visit, next sibling.
#include "gscompiler/GSTreeWalk.h"

#include <array>

#include "gscompiler/BuildLog.h"

namespace GSCompiler {

namespace {

// One entered node: which of its children comes next.
struct Frame {
    GSNode* node;
    int nextChild;
};

}  // namespace

bool WalkTree(GSNode* root, GSTreeVisitor& visitor, GSCompileContext& context)
{
    std::array<Frame, kTreeWalkDepth> stack;
    size_t depth = 0;
    GSNode* current = root;  // the next node to pre-visit; null: continue with the top frame
    GSNode* parent = nullptr;
    for (;;) {
        while (current) {
            current->parent = parent;
            GSVisit visit = visitor.PreVisit(*current);
            if (visit == GSVisit::Abort)
                return false;
            if (visit == GSVisit::Skip) {
                current = current->next;
                continue;
            }
            if (depth == stack.size()) {
                context.PlainError("Stack overflow; code nested too deep.");
                return false;
            }
            stack[depth++] = {current, 0};
            current = nullptr;
            break;
        }
        if (depth == 0)
            return true;
        Frame& top = stack[depth - 1];
        while (top.nextChild < GSNode::kMaxChildren && !top.node->child[top.nextChild])
            ++top.nextChild;
        if (top.nextChild < GSNode::kMaxChildren) {
            current = top.node->child[top.nextChild++];
            parent = top.node;
            continue;
        }
        GSNode* done = top.node;
        --depth;
        if (!visitor.PostVisit(*done))
            return false;
        current = done->next;
        parent = depth > 0 ? stack[depth - 1].node : nullptr;
    }
}

}  // namespace GSCompiler

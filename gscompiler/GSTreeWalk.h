// Walking a syntax tree with an explicit stack of 128 entries: pre-visit, children, post-visit, next sibling.
#pragma once

#include <cstddef>

#include "gscompiler/GSTree.h"

namespace GSCompiler {

class GSCompileContext;

// What a visitor tells the walk after a pre-visit.
enum class GSVisit {
    Enter,  // visit the children, then post-visit the node
    Skip,   // neither children nor post-visit for this node (its siblings follow)
    Abort,  // stop the whole walk
};

class GSTreeVisitor {
 public:
    virtual ~GSTreeVisitor() = default;
    virtual GSVisit PreVisit(GSNode& node) = 0;
    // False stops the walk.
    virtual bool PostVisit(GSNode& node) = 0;
};

constexpr size_t kTreeWalkDepth = 128;

// Visits root and its siblings: each node gets a pre-visit, then its children
// (first child first, each with its parent link set to the node), then a
// post-visit, then its next sibling. A node whose children would need a 129th
// stack entry is not entered: "Stack overflow; code nested too deep." is logged
// as a plain line, one error is counted and the walk fails. Returns false when
// the walk failed or a visitor stopped it.
bool WalkTree(GSNode* root, GSTreeVisitor& visitor, GSCompileContext& context);

}  // namespace GSCompiler

// A text dump of a syntax tree with the line of every node, for tests and diagnosis.
#pragma once

#include <string>

#include "gscompiler/GSTree.h"

namespace GSCompiler {

// One line per node, "<indent><what> @<line>" followed by " flags=0x…" when
// any flag is set; children indented by two blanks below their node, an
// absent child before a present one as "-", siblings at the same indent.
std::string DumpTree(const GSNode* root);

}  // namespace GSCompiler

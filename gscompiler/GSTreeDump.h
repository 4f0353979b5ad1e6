// A text dump of a syntax tree with the line of every node, for tests and diagnosis.
#pragma once

#include <string>

#include "gscompiler/GSTree.h"

namespace GSCompiler {

// One line per node, "<indent><slot><what> @<line>" followed by " flags=0x…"
// when any flag is set. Children are indented by two blanks below their node
// and prefixed with their child slot ("0:" … "3:"); the siblings of a chain
// carry the same indent and slot, so "f((a, b), c)" shows three "1:" arguments.
std::string DumpTree(const GSNode* root);

}  // namespace GSCompiler

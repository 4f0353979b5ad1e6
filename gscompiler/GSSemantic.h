// The semantic pass over one unit's syntax tree: declarations into the symbol table, typing, name and call resolution, diagnostics.
#pragma once

#include <unordered_map>
#include <vector>

#include "gscompiler/BuildLog.h"
#include "gscompiler/GSSymbols.h"
#include "gscompiler/GSTree.h"

namespace GSCompiler {

// One parameter of a function as declared.
struct GSParameterInfo {
    int type;
    const char* className;
};

// What the semantic pass leaves for the code generator beside the node fields
// (the symbol each declaration, name and call node resolved to is the node's
// own symbol field): the parameter types of every function symbol.
struct GSAnnotations {
    std::unordered_map<const GSSymbol*, std::vector<GSParameterInfo>> parameters;
    // Class symbols declared by the main unit, in declaration order.
    std::vector<GSClassSymbol*> mainClasses;
    // Every class and function symbol of the compilation, and the units by dependent index.
    std::vector<GSSymbol*> declared;
    std::vector<GSDependentSymbol*> dependents;

    GSSymbol* Of(const GSNode* node) const { return node ? node->symbol : nullptr; }
};

// Runs the semantic pass on root (a unit's declaration chain). In include
// mode only declarations are processed (no function bodies, no post-visits
// except define initialisers). Returns the unit's error count.
int SemanticPass(GSNode* root, bool includeMode, GSSymbolTable& symbols, GSCompileContext& context,
                 GSAnnotations& annotations);

// The virtual slot of function f seen from class cls (f's own class or an
// ancestor of it): the ancestor part's function offset plus f's class base
// plus f's index; -1 without an owning class.
int VirtualSlot(const GSSymbol* function, const GSClassSymbol* cls);
// The member slot of a class-level variable seen from cls.
int MemberSlot(const GSSymbol* variable, const GSClassSymbol* cls);

}  // namespace GSCompiler

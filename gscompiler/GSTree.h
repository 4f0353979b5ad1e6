// Syntax tree of one script source: nodes, their kinds and operator codes, and the text pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gscompiler/GSTypes.h"

namespace GSCompiler {

class GSSymbol;

// Interns texts: equal texts give the same pointer for the life of the pool.
// Texts live in pages of 4096 bytes (longer texts get a page of their own) and
// are NUL-terminated, so they may be handed out as C strings.
class GSTextPool {
 public:
    GSTextPool() = default;
    GSTextPool(const GSTextPool&) = delete;
    GSTextPool& operator=(const GSTextPool&) = delete;

    const char* Intern(std::string_view text);
    void Clear();

 private:
    static constexpr size_t kPageSize = 4096;
    std::vector<std::unique_ptr<char[]>> pages_;
    size_t used_ = kPageSize;  // bytes used in the last page
    std::unordered_set<std::string_view> texts_;
};

enum class GSCategory : uint8_t { Declaration = 0, Statement = 1, Expression = 2 };

enum GSDeclarationKind : uint8_t {
    kDeclFunction = 0,   // type, name, parameters, body
    kDeclPrototype = 1,  // type, name, parameters
    kDeclInclude = 2,    // file name (a name node)
    kDeclClass = 3,      // name, base names, members; specifier flags
    kDeclVariables = 4,  // type, declarators; specifier flags, member flag in a class body
    kDeclDeclarator = 5, // name, initial value
    kDeclType = 6,       // type code in op, class name for 5 and 11
    kDeclParameter = 7,  // type, name
    kDeclName = 8,       // the identifier in text
};

enum GSStatementKind : uint8_t {
    kStmtReturn = 0,    // value
    kStmtBreak = 1,
    kStmtContinue = 2,
    kStmtGoto = 3,      // label name
    kStmtFor = 4,       // init, condition, body, step
    kStmtWhile = 5,     // condition, body
    kStmtSwitch = 6,    // value, body
    kStmtIf = 7,        // condition, then, else
    kStmtDefault = 8,   // statement
    kStmtCase = 9,      // value, statement
    kStmtLabel = 10,    // name, statement
    kStmtCompound = 11, // statements
    kStmtWait = 12,     // body
    kStmtOn = 13,       // message major, message minor, message variable, statement
};

enum GSExpressionKind : uint8_t {
    kExprOperator = 0,   // operands; operator code in op
    kExprConstant = 1,   // constant kind in op, value
    kExprIdentifier = 2, // name in text
    kExprCall = 3,       // callee, arguments
    kExprMember = 4,     // member name (right side of '.') in text
    kExprMe = 5,
    kExprNull = 6,
};

// Operator codes of operator nodes and their operands:
//   '.'  object, member-name node        '[,]' object, from, to (either may be absent)
//   '[]' object, index                    cast  type node, operand
//   size object   isclass object, name node   copy object, source
//   new  the type in the node itself (type, className): object or element type for
//        parentheses with the arguments as first child; the array type for brackets
//        with the element count as first child.
enum GSOperator : uint8_t {
    kOpPostDec = 0, kOpPostInc = 1, kOpDot = 2, kOpPlus = 3, kOpMinus = 4, kOpNot = 5,
    kOpComplement = 6, kOpPreDec = 7, kOpPreInc = 8, kOpRange = 9, kOpIndex = 10, kOpCast = 11,
    kOpMul = 12, kOpDiv = 13, kOpMod = 14, kOpAdd = 15, kOpSub = 16, kOpShl = 17, kOpShr = 18,
    kOpLess = 19, kOpGreater = 20, kOpLessEqual = 21, kOpGreaterEqual = 22, kOpEqual = 23,
    kOpNotEqual = 24, kOpAnd = 25, kOpXor = 26, kOpOr = 27, kOpLogicalAnd = 28, kOpLogicalOr = 29,
    kOpAssign = 30, kOpSize = 31, kOpIsClass = 32, kOpCopy = 33, kOpNew = 34,
};
constexpr int kOperatorCount = 35;
// The text diagnostics print for an operator code ("illegal operator" outside the table).
std::string_view OperatorText(int op) noexcept;

enum GSConstantKind : uint8_t { kConstBool = 0, kConstInt = 1, kConstFloat = 2, kConstString = 3 };

// Flag word of a node. The low byte holds the specifier flags (GSSpecifier).
enum GSNodeFlag : uint32_t {
    kNodeMember = 0x100,          // variable list directly inside a class body
    kNodeFunctionBody = 0x200,    // compound statement that is a function body
    kNodeDiscarded = 0x400,       // expression whose result is not used
    kNodeLValue = 0x800,          // assignable: variable, member, element, range
    kNodeStaticClass = 0x1000,    // reference to a static class
    kNodeMethodCallee = 0x2000,   // callee of a method call
    kNodeStored = 0x4000,         // result consumed by a store
    kNodeInherited = 0x8000,      // call of the current function's overridden version
};

struct GSNode {
    static constexpr int kMaxChildren = 4;

    GSNode* child[kMaxChildren] = {};
    GSNode* next = nullptr;    // sibling chain: statements, declarations, parameters, arguments
    GSNode* parent = nullptr;  // filled by the semantic walk
    GSCategory category = GSCategory::Declaration;
    uint8_t kind = 0;
    uint8_t op = 0;            // operator code, constant kind or type code of a type node
    int line = 0;
    uint32_t flags = 0;
    int slot = -1;
    int type = kTypeNone;
    const char* className = nullptr;
    const char* text = nullptr;  // names, string constants, include names (interned)
    union {
        int32_t intValue;        // bool and int constants
        float floatValue;
    };
    GSNode* chain = nullptr;     // case and 'on' chains of the semantic pass
    GSNode* table = nullptr;     // switch and wait tables of the semantic pass
    GSNode* tail = nullptr;      // while parsing: a node of the chain this node heads, near its end
    GSSymbol* symbol = nullptr;  // what a declaration, name or call resolved to (semantic pass)

    GSNode() : intValue(0) {}
    bool Is(GSCategory c, uint8_t k) const noexcept { return category == c && kind == k; }
};

// Appends list to the end of the sibling chain head (walking to its end) and
// returns the head; either may be null. The walk starts at the head's tail
// hint, so building a long list is linear.
GSNode* AppendSibling(GSNode* head, GSNode* list);
// The last node of the chain head (following the tail hint); null for null.
GSNode* LastSibling(GSNode* head);

// The node storage of one parsed file. Nodes stay where they are until Clear.
class GSTree {
 public:
    GSTree() = default;
    GSTree(const GSTree&) = delete;
    GSTree& operator=(const GSTree&) = delete;

    GSNode* NewNode(GSCategory category, uint8_t kind, int line);
    void Clear();
    size_t NodeCount() const noexcept { return count_; }

    GSNode* root = nullptr;  // includes, then classes, as one sibling chain

 private:
    static constexpr size_t kBlockSize = 512;
    std::vector<std::unique_ptr<GSNode[]>> blocks_;
    size_t used_ = kBlockSize;
    size_t count_ = 0;
};

}  // namespace GSCompiler

// A text dump of a syntax tree with the line of every node, for tests and diagnosis.
#include "gscompiler/GSTreeDump.h"

#include <array>
#include <cstdio>

namespace GSCompiler {

namespace {

std::string Quoted(const char* text)
{
    std::string out = "\"";
    // A null text prints as an empty quoted string.
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Describe(const GSNode& node)
{
    // Indexed by the kind values of GSTree.h. A kind past a table's end prints as "declaration?"
    // or "statement?" rather than reading out of range.
    static constexpr std::array<const char*, 9> kDeclarations = {
        "function", "prototype", "include", "class", "variables", "declarator", "type", "parameter", "name"};
    static constexpr std::array<const char*, 14> kStatements = {
        "return", "break", "continue", "goto", "for", "while", "switch",
        "if", "default", "case", "label", "compound", "wait", "on"};
    std::string text;
    switch (node.category) {
    case GSCategory::Declaration:
        text = node.kind < kDeclarations.size() ? kDeclarations[node.kind] : "declaration?";
        // Type nodes hold their type code in op, e.g. op 11 with className "Foo" prints "type
        // Foo[]".
        if (node.kind == kDeclType)
            text += " " + TypeToString(node.op, node.className ? node.className : "");
        if (node.kind == kDeclName)
            text += " " + std::string(node.text ? node.text : "");
        break;
    case GSCategory::Statement:
        text = node.kind < kStatements.size() ? kStatements[node.kind] : "statement?";
        break;
    case GSCategory::Expression:
        switch (node.kind) {
        case kExprOperator:
            // Both code and text are printed, e.g. "op 15 +", because several codes share a text:
            // 0 and 7 both print "--".
            text = "op " + std::to_string(node.op) + " " + std::string(OperatorText(node.op));
            // A new node keeps the created type in type and className rather than in a child, so
            // it is shown on the node's own line.
            if (node.op == kOpNew)
                text += " " + TypeToString(node.type, node.className ? node.className : "");
            break;
        case kExprConstant:
            if (node.op == kConstString) {
                text = "string " + Quoted(node.text);
            } else if (node.op == kConstFloat) {
                char value[32];
                std::snprintf(value, sizeof value, "float %g", double(node.floatValue));
                text = value;
            } else {
                // Bool constants print their integer, e.g. "bool 1".
                text = (node.op == kConstBool ? "bool " : "int ") + std::to_string(node.intValue);
            }
            break;
        case kExprIdentifier: text = "id " + std::string(node.text ? node.text : ""); break;
        case kExprCall: text = "call"; break;
        case kExprMember: text = "member " + std::string(node.text ? node.text : ""); break;
        case kExprMe: text = "me"; break;
        case kExprNull: text = "null"; break;
        default: text = "expression?"; break;
        }
        break;
    }
    text += " @" + std::to_string(node.line);
    if (node.flags) {
        // 24 bytes hold " flags=0x", up to eight hex digits and the NUL. The value includes the
        // specifier flags in the low byte.
        char flags[24];
        std::snprintf(flags, sizeof flags, " flags=0x%X", unsigned(node.flags));
        text += flags;
    }
    return text;
}

void Dump(const GSNode* node, int depth, const char* slot, std::string& out)
{
    // Siblings are followed in this loop and only children recurse, so recursion depth grows with
    // nesting, not with the length of a chain.
    for (; node; node = node->next) {
        out.append(size_t(depth) * 2, ' ');
        out += slot;
        out += Describe(*node);
        out += '\n';
        static constexpr const char* kSlots[GSNode::kMaxChildren] = {"0:", "1:", "2:", "3:"};
        for (int i = 0; i < GSNode::kMaxChildren; ++i)
            Dump(node->child[i], depth + 1, kSlots[i], out);
    }
}

}  // namespace

std::string DumpTree(const GSNode* root)
{
    std::string out;
    // The root chain gets no indent and no slot prefix.
    Dump(root, 0, "", out);
    return out;
}

}  // namespace GSCompiler

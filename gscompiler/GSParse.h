// Parsing one script source into a syntax tree, reporting syntax errors through the compile context.
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "gscompiler/BuildLog.h"
#include "gscompiler/GSLexer.h"
#include "gscompiler/GSTree.h"

namespace GSCompiler {

// What the generated parser works with while it builds one tree.
struct GSParseState {
    GSLexer& lexer;
    GSTree& tree;
    GSTextPool& pool;
    GSCompileContext* context;  // none: errors are logged as plain texts into log
    BuildLog* log;
    std::string scratch;  // a token text rebuilt with its NUL bytes

    // The scanner's current line: a node made by a reduction carries it.
    int Line() const { return lexer.lineno(); }
    GSNode* Node(GSCategory category, uint8_t kind) { return tree.NewNode(category, kind, Line()); }
    // The next token from the lexer; -1 after reporting a scanner fault.
    int NextToken();
    // Reports a syntax or scanner error as "<message>, line <n>".
    void Error(const char* message);
};

// Parser stack: starts with room for 200 states and doubles up to 10000.
constexpr int kParserInitialDepth = 200;
constexpr int kParserMaxDepth = 10000;

// Parses the text into tree (tree.root: includes, then classes). Names and
// string constants are interned in pool. On a syntax error ("parse error"), a
// stack overflow ("parser stack overflow") or a scanner fault (its message) one
// error is reported as "%s, line %d" through context (one counted error, the
// line "<unit>(<line>) : <message>, line <line>") or, without a context, as the
// plain message into log; the parse then ends and false is returned.
bool ParseScript(std::span<const uint8_t> text, GSTree& tree, GSTextPool& pool,
                 GSCompileContext* context, BuildLog* log = nullptr);
// The same over an input stream; a failing stream is a scanner fault.
bool ParseScript(std::istream& input, GSTree& tree, GSTextPool& pool, GSCompileContext* context,
                 BuildLog* log = nullptr);

// The grammar's name of a token code ("IDENTIFIER", "';'", …).
const char* TokenName(int token);

struct GSScannedToken {
    std::string name;  // TokenName of the code
    std::string text;  // the token text
    int line;          // the scanner's line after the token
};
// Every token of the text, for tests and tools; stops at the end of the text
// or at a scanner fault (then the last entry is named "fault" with its message).
std::vector<GSScannedToken> ScanScript(std::span<const uint8_t> text);

}  // namespace GSCompiler

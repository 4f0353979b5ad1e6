// GSLexer: the generated scanner of script sources, with fatal scanner faults turned into exceptions.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#if !defined(yyFlexLexerOnce)
#include <FlexLexer.h>
#endif

namespace GSCompiler {

// Token rules and the comment state are in GSScanner.l; yylex returns the
// parser's token codes (0 at the end of the text) and keeps the token text in
// YYText()/YYLeng() and the line counter in lineno(). After every matched
// token, including skipped comments and white space, each line feed of its text
// has been counted, so a token's line is the line on which it ends.
class GSLexer : public yyFlexLexer {
 public:
    static constexpr int kBufferSize = 16384;

    explicit GSLexer(std::istream* input) : yyFlexLexer(input, nullptr) {}
    int yylex() override;

 protected:
    // The scanner's fatal conditions (a failed input read, an internal fault,
    // no memory for a buffer) throw VelmarEx with flex's message instead of
    // ending the process, so only the compile at hand fails.
    void LexerError(const char* message) override;
};

// The text of a string or character constant (escapes processed) or of an
// include name (escapes off: backslashes stay). The token text is first cut to
// 2047 bytes; a trailing quote, a leading L and the leading quote are removed.
// With escapes, \0 ends the text, \a \b \f \n \r \t \v give their control
// characters and a backslash before any other character gives that character.
// A raw NUL also ends the text.
std::string ConstantText(const char* token, size_t length, bool escapes);

}  // namespace GSCompiler

// GSLexer: the generated scanner of script sources, with fatal scanner faults turned into exceptions.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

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

    // The text of the current token as it is in the source (NUL bytes
    // included); scratch holds it when it has to be rebuilt.
    std::string_view Token(std::string& scratch) const;

 protected:
    // Reads the next block and hands NUL bytes to the scanner as 0x01, which
    // every rule treats alike: flex would otherwise re-scan the token for each
    // NUL in it, so a comment full of NULs would take quadratic time. Token()
    // puts the NULs back.
    int LexerInput(char* buffer, int size) override;

    // The scanner's fatal conditions (a failed input read, an internal fault,
    // no memory for a buffer) throw VelmarEx with flex's message instead of
    // ending the process, so only the compile at hand fails.
    void LexerError(const char* message) override;

 private:
    size_t inputOffset_ = 0;          // source bytes read so far
    size_t tokenEnd_ = 0;             // source offset after the current token
    std::vector<size_t> nulOffsets_;  // where the source has NUL bytes, ascending
};

// The text of a string or character constant (escapes processed) or of an
// include name (escapes off: backslashes stay). The token text is first cut to
// 2047 bytes; a trailing quote, a leading L and the leading quote are removed.
// With escapes, \0 ends the text, \a \b \f \n \r \t \v give their control
// characters and a backslash before any other character gives that character.
// A raw NUL also ends the text.
std::string ConstantText(const char* token, size_t length, bool escapes);

}  // namespace GSCompiler

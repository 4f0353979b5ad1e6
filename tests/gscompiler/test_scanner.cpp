// Scanner: token rules and their priorities, comments, line counting, constant texts.
#include "gscompiler/GSParse.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace GSCompiler;

// The span points into the caller's characters without copying them, so the text must outlive the
// call to ScanScript that reads it.
std::span<const uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// "NAME text@line" for every token, joined by " | ".
std::string Scan(std::string_view text)
{
    std::string out;
    for (const GSScannedToken& token : ScanScript(Bytes(text))) {
        // The separator goes in only before the second and later tokens, so a source with no
        // tokens gives an empty string, which is what the last case of the first test checks.
        if (!out.empty())
            out += " | ";
        out += token.name + " " + token.text + "@" + std::to_string(token.line);
    }
    return out;
}

TEST(ScannerTest, TokenRulesFollowLongestMatchThenEarliestRule)
{
    struct Case {
        std::string_view source;
        std::string_view tokens;
    };
    const Case cases[] = {
        {"a//b", "IDENTIFIER a@1"},
        {"a/ /b", "IDENTIFIER a@1 | '/' /@1 | '/' /@1 | IDENTIFIER b@1"},
        {"/* a /* b */ c */", "IDENTIFIER c@1 | '*' *@1 | '/' /@1"},
        {"[ ] [] [\t\r\n]", "SYMBOL_OP_DIM [ ]@1 | SYMBOL_OP_DIM []@1 | SYMBOL_OP_DIM [\t\r\n]@2"},
        {"a[ ]", "IDENTIFIER a@1 | SYMBOL_OP_DIM [ ]@1"},
        {"1e5", "CONSTANT_INT 1@1 | IDENTIFIER e5@1"},
        {"1.5F 1.5f .5 2.", "CONSTANT_FLOAT 1.5@1 | IDENTIFIER F@1 | CONSTANT_FLOAT 1.5f@1 | "
                            "CONSTANT_FLOAT .5@1 | CONSTANT_FLOAT 2.@1"},
        {"0x 0x1F 007", "CONSTANT_INT 0@1 | IDENTIFIER x@1 | CONSTANT_HEX 0x1F@1 | CONSTANT_INT 007@1"},
        {"Include NULL True include", "IDENTIFIER Include@1 | IDENTIFIER NULL@1 | IDENTIFIER True@1 | "
                                      "KEYWORD_INCLUDE include@1"},
        {"iffy if _x9", "IDENTIFIER iffy@1 | KEYWORD_IF if@1 | IDENTIFIER _x9@1"},
        {"x && y", "IDENTIFIER x@1 | '&' &@1 | '&' &@1 | IDENTIFIER y@1"},
        {">>= <=", "SYMBOL_RIGHT_SHIFT >>@1 | '=' =@1 | SYMBOL_LTE <=@1"},
        {"L\"w\" L'c' L", "CONSTANT_STRING L\"w\"@1 | CONSTANT_CHAR L'c'@1 | IDENTIFIER L@1"},
        {"\"a\nb\" x", "CONSTANT_STRING \"a\nb\"@2 | IDENTIFIER x@2"},
        {"'\n'", "CONSTANT_CHAR '\n'@2"},
        {"\"abc", "UNRECOGNISED_CHARACTER \"@1 | IDENTIFIER abc@1"},
        {"' x", "UNRECOGNISED_CHARACTER '@1 | IDENTIFIER x@1"},
        {"\"a\\\"b\"", "CONSTANT_STRING \"a\\\"b\"@1"},
        {"@ $", "UNRECOGNISED_CHARACTER @@1 | UNRECOGNISED_CHARACTER $@1"},
        {"a\n\nb", "IDENTIFIER a@1 | IDENTIFIER b@3"},
        {"/*\n\n*/ x // y\nz", "IDENTIFIER x@3 | IDENTIFIER z@4"},
        {"a /* never closed\n\n", "IDENTIFIER a@1"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.source), c.tokens) << "source: " << c.source;
}

TEST(ScannerTest, NulBytesAreOrdinaryCharactersOfTheirTokens)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL bytes. A plain literal turned into a string_view would
    // stop at the first one.
    EXPECT_EQ(Scan("a\0b"s), "IDENTIFIER a@1 | UNRECOGNISED_CHARACTER \0@1 | IDENTIFIER b@1"s);
    EXPECT_EQ(Scan("\"x\0\0y\" /*\0*/ '\0' // \0\n z"s),
              "CONSTANT_STRING \"x\0\0y\"@1 | CONSTANT_CHAR '\0'@1 | IDENTIFIER z@2"s);
    // Past the first input block the offsets of the NUL bytes still match.
    std::string text = std::string(20000, ' ') + "\"p\0q\""s;
    // 20000 spaces push the string past the first input block, and whitespace yields no token, so
    // exactly one token is expected.
    std::vector<GSScannedToken> tokens = ScanScript(Bytes(text));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, "\"p\0q\""s);
}

TEST(ScannerTest, LongTokensAreScannedWhole)
{
    // Tokens longer than the 16384-byte input buffer: flex grows its buffer.
    std::string name(40000, 'n');
    // There are four tokens: x, the 40000-character identifier, a string of 20000 characters plus
    // its two quotes, and y.
    std::string text = "x " + name + " \"" + std::string(20000, 's') + "\" y";
    std::vector<GSScannedToken> tokens = ScanScript(Bytes(text));
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].text, name);
    EXPECT_EQ(tokens[2].name, "CONSTANT_STRING");
    // 20002 is the 20000 characters plus the opening and closing quotes.
    EXPECT_EQ(tokens[2].text.size(), 20002u);
    EXPECT_EQ(tokens[3].text, "y");
}

TEST(ScannerTest, ConstantTextProcessesEscapes)
{
    struct Case {
        std::string_view token;
        bool escapes;
        std::string_view text;
    };
    // The quotes and an L prefix are stripped in every case. With escapes on, an escaped 0 ends
    // the text, an unknown escape such as \l keeps only its letter, and a multi-character char
    // constant is kept whole. With escapes off, backslashes stay as written.
    const Case cases[] = {
        {"\"x\\0y\"", true, "x"},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", true, "\a\b\f\n\r\t\v"},
        {"\"\\\\\\\"\\'\\l\"", true, "\\\"'l"},
        {"L\"abc\"", true, "abc"},
        {"'ab'", true, "ab"},
        {"\"\"", true, ""},
        {"\"dir\\\\Name.GS\"", false, "dir\\\\Name.GS"},
        {"L\"inc.gs\"", false, "inc.gs"},
        {std::string_view("\"ab\0cd\"", 7), true, "ab"},  // a raw NUL ends the text
    };
    // The size is passed explicitly so that the case built with length 7 keeps its embedded NUL.
    for (const Case& c : cases)
        EXPECT_EQ(ConstantText(c.token.data(), c.token.size(), c.escapes), c.text) << c.token;
}

TEST(ScannerTest, ConstantTextIsCutTo2047BytesOfToken)
{
    std::string token = "\"" + std::string(3000, 'a') + "\"";
    std::string text = ConstantText(token.data(), token.size(), true);
    // Only the first 2047 token bytes are read: the opening quote plus 2046 a's. The closing quote
    // lies beyond the cut, so none of the text is dropped as a quote.
    EXPECT_EQ(text, std::string(2046, 'a'));  // 2047 token bytes less the leading quote
    std::string exact = "\"" + std::string(2045, 'b') + "\"";  // 2047 bytes: kept whole
    EXPECT_EQ(ConstantText(exact.data(), exact.size(), true), std::string(2045, 'b'));
    // The token is 1 + 2045 + 2 + 1 = 2049 bytes. The cut at 2047 keeps the quote, the 2045 c's
    // and a lone backslash, and that backslash adds nothing to the text.
    std::string escaped = "\"" + std::string(2045, 'c') + "\\n\"";  // the cut falls after the backslash
    EXPECT_EQ(ConstantText(escaped.data(), escaped.size(), true), std::string(2045, 'c'));
}

}  // namespace

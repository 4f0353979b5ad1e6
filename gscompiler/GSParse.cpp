// Parsing one script source into a syntax tree, reporting syntax errors through the compile context.
#include "gscompiler/GSParse.h"

#include <streambuf>

#include "core/VelmarLog.h"

namespace GSCompiler {

int RunGeneratedParser(GSParseState& state);  // GSParser.y

namespace {

// An input stream buffer over text held in memory (no copy).
class MemoryBuffer : public std::streambuf {
 public:
    explicit MemoryBuffer(std::span<const uint8_t> text)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

void GSParseState::Error(const char* message)
{
    int line = Line();
    if (context)
        context->Report(true, false, line, "%s, line %d", message, line);
    else if (log)
        log->Append(message);
}

int GSParseState::NextToken()
{
    try {
        return lexer.yylex();
    } catch (const VelmarEx& fault) {
        // A scanner fault ends this parse only, not the process.
        Error(fault.Message().c_str());
        return -1;
    }
}

bool ParseScript(std::istream& input, GSTree& tree, GSTextPool& pool, GSCompileContext* context,
                 BuildLog* log)
{
    tree.root = nullptr;
    GSLexer lexer(&input);
    GSParseState state{lexer, tree, pool, context, log, {}};
    return RunGeneratedParser(state) == 0;
}

std::vector<GSScannedToken> ScanScript(std::span<const uint8_t> text)
{
    MemoryBuffer buffer(text);
    std::istream input(&buffer);
    GSLexer lexer(&input);
    std::vector<GSScannedToken> tokens;
    try {
        std::string scratch;
        for (int token; (token = lexer.yylex()) != 0;)
            tokens.push_back({TokenName(token), std::string(lexer.Token(scratch)), lexer.lineno()});
    } catch (const VelmarEx& fault) {
        tokens.push_back({"fault", fault.Message(), lexer.lineno()});
    }
    return tokens;
}

bool ParseScript(std::span<const uint8_t> text, GSTree& tree, GSTextPool& pool,
                 GSCompileContext* context, BuildLog* log)
{
    MemoryBuffer buffer(text);
    std::istream input(&buffer);
    return ParseScript(input, tree, pool, context, log);
}

}  // namespace GSCompiler

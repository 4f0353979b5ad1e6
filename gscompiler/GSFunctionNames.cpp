// The symbol name and the decorated name of a function, built from its name and parameter types.
#include "gscompiler/GSFunctionNames.h"

#include "gscompiler/GSTypes.h"

namespace GSCompiler {

namespace {

// Types are joined with commas and no spaces, and the parentheses are always there: an empty list
// gives "()".
std::string ParameterList(const std::vector<GSParameterType>& parameters)
{
    std::string text = "(";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            text += ',';
        text += TypeToString(parameters[i].type, parameters[i].className);
    }
    return text + ")";
}

}  // namespace

std::string FunctionSymbolName(std::string_view name, const std::vector<GSParameterType>& parameters)
{
    return "::" + std::string(name) + ParameterList(parameters);
}

std::string FunctionDecoratedName(GSParameterType returnType, std::string_view className, std::string_view name,
                                  const std::vector<GSParameterType>& parameters)
{
    return "$" + TypeToString(returnType.type, returnType.className) + "@" + std::string(className) + "::" +
           std::string(name) + ParameterList(parameters);
}

// Without "::" the name starts at offset 0; without "(" it runs to the end. So "::run(int)" and
// "run" both give "run", and "$int@Engine::run(int)" also gives "run", because the first "::"
// follows the class.
std::string_view FunctionPlainName(std::string_view symbolName)
{
    size_t start = symbolName.find("::");
    start = start == std::string_view::npos ? 0 : start + 2;
    size_t end = symbolName.find('(', start);
    return symbolName.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace GSCompiler

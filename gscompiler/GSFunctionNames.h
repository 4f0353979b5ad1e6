// The symbol name and the decorated name of a function, built from its name and parameter types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace GSCompiler {

struct GSParameterType {
    int type;
    std::string_view className;  // for object and object-array types; may be empty
};

// "::name(int,Train,Car[])": the name a function is declared under in its class.
std::string FunctionSymbolName(std::string_view name, const std::vector<GSParameterType>& parameters);
// "$int@Engine::name(int,Train)": return type, class and name with the parameter types.
std::string FunctionDecoratedName(GSParameterType returnType, std::string_view className, std::string_view name,
                                  const std::vector<GSParameterType>& parameters);
// The called name inside a symbol name: the part between "::" and "(".
std::string_view FunctionPlainName(std::string_view symbolName);

}  // namespace GSCompiler

// Type codes and specifier flags of the script compiler, with their printed names.
#include "gscompiler/GSTypes.h"

#include <array>

namespace GSCompiler {

namespace {

// Indexed by type code. Code 12 has an empty name.
constexpr std::array<std::string_view, 14> kTypeNames = {
    "void", "bool", "int", "float", "string", "object", "void[]", "bool[]",
    "int[]", "float[]", "string[]", "object[]", "", "null",
};

// Indexed by bit number: bit 0 is 0x01 public, up to bit 7, 0x80 define. The trailing blank lets
// the names simply be concatenated.
constexpr std::array<std::string_view, 8> kSpecifierNames = {
    "public ", "native ", "static ", "final ", "thread ", "constructor ", "game ", "define ",
};

}  // namespace

std::string_view TypeCodeName(int type) noexcept
{
    if (type < 0 || type >= int(kTypeNames.size()))
        return "illegal type";
    return kTypeNames[size_t(type)];
}

std::string TypeToString(int type, std::string_view className)
{
    // Without a class name an object prints as the bare "object".
    if (!className.empty()) {
        if (type == kTypeObject)
            return std::string(className);
        if (type == kTypeObjectArray)
            return std::string(className) + "[]";
    }
    return std::string(TypeCodeName(type));
}

GSTypeName TypeFromString(std::string_view text)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i) {
        // Code 12 is skipped, so its name is never read back as a type.
        if (i != kTypeNone && text == kTypeNames[i])
            return {int(i), {}};
    }
    // Example: "Foo[]" gives {11, "Foo"}. "int[]" already matched a bare name above as 8.
    size_t dims = text.find("[]");
    if (dims != std::string_view::npos)
        return {kTypeObjectArray, std::string(text.substr(0, dims))};
    return {kTypeObject, std::string(text)};
}

std::string SpecifierText(uint32_t flags)
{
    std::string text;
    for (size_t bit = 0; bit < kSpecifierNames.size(); ++bit) {
        // Bits above 0x80 are ignored. Example: 0x05 gives "public static ".
        if (flags & (1u << bit))
            text += kSpecifierNames[bit];
    }
    return text;
}

}  // namespace GSCompiler

// Type codes and specifier flags of the script compiler, with their printed names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GSCompiler {

// Type codes shared by every compiler phase. An array type is its element type plus 6.
enum GSType : int {
    kTypeVoid = 0,
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeFloat = 3,
    kTypeString = 4,
    kTypeObject = 5,
    kTypeVoidArray = 6,
    kTypeBoolArray = 7,
    kTypeIntArray = 8,
    kTypeFloatArray = 9,
    kTypeStringArray = 10,
    kTypeObjectArray = 11,
    kTypeNone = 12,  // errors, class symbols, functions before typing
    kTypeNull = 13,  // the null literal
};
constexpr int kArrayTypeOffset = 6;

constexpr bool IsArrayType(int type) noexcept { return type >= kTypeVoidArray && type <= kTypeObjectArray; }

// Specifier flags; the values are also stored in the library file.
enum GSSpecifier : uint32_t {
    kSpecPublic = 0x01,
    kSpecNative = 0x02,
    kSpecStatic = 0x04,
    kSpecFinal = 0x08,
    kSpecThread = 0x10,
    kSpecConstructor = 0x20,
    kSpecGame = 0x40,
    kSpecDefine = 0x80,
};

// The bare name of a type code: "void" … "object[]", "" for 12, "null" for 13,
// "illegal type" outside 0–13.
std::string_view TypeCodeName(int type) noexcept;
// A type as messages and decorated names print it: the class name for an object
// with a class, the class name and "[]" for an object array with a class,
// otherwise the bare name.
std::string TypeToString(int type, std::string_view className);

struct GSTypeName {
    int type = kTypeNone;
    std::string className;  // for 5 and 11 read from a class name
};
// Reads a printed type back: one of the bare names, otherwise a class (5), or a
// class array (11) when the text contains "[]" (the class name is the text before it).
GSTypeName TypeFromString(std::string_view text);

// "public native static …" in flag order, each name followed by a blank.
std::string SpecifierText(uint32_t flags);

}  // namespace GSCompiler

// Operator result types by operand types, assignability between types, and function names.
#include "gscompiler/GSFunctionNames.h"
#include "gscompiler/GSOperatorTypes.h"
#include "gscompiler/GSTree.h"

#include <gtest/gtest.h>

namespace {

using namespace GSCompiler;

// Short aliases keep each case row on one line; X, the none type, is the expected result wherever
// an operator rejects its operands.
constexpr int B = kTypeBool, I = kTypeInt, F = kTypeFloat, S = kTypeString, O = kTypeObject, N = kTypeNull,
              X = kTypeNone, V = kTypeVoid, VA = kTypeVoidArray, IA = kTypeIntArray, SA = kTypeStringArray,
              OA = kTypeObjectArray;

// Arithmetic unary operators keep int or float and reject bool and string, while not yields bool
// for bool, string, object and int array but rejects void array and null; complement takes int and
// rejects float.
TEST(OperatorTypesTest, UnaryOperators)
{
    struct Case { int op, operand, result; };
    const Case cases[] = {
        {kOpMinus, I, I}, {kOpMinus, F, F}, {kOpMinus, B, X}, {kOpPlus, S, X}, {kOpPostInc, I, I},
        {kOpPreDec, F, F}, {kOpPreInc, B, X}, {kOpNot, B, B}, {kOpNot, S, B}, {kOpNot, O, B},
        {kOpNot, IA, B}, {kOpNot, VA, X}, {kOpNot, N, X}, {kOpComplement, I, I}, {kOpComplement, F, X},
    };
    // The rows have no names, so the operator and operand codes are streamed to identify a failing
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(UnaryResultType(c.op, c.operand), c.result) << c.op << " " << c.operand;
}

// Covers int to float promotion, + with a string on either side yielding string unless the other
// side is null or object, equality of null with reference types, arrays needing the same element
// type, and logical operators accepting objects and arrays but rejecting null and void array.
TEST(OperatorTypesTest, BinaryOperators)
{
    struct Case { int op, left, right, result; };
    const Case cases[] = {
        {kOpMul, I, I, I}, {kOpMul, I, F, F}, {kOpDiv, F, I, F}, {kOpMod, B, I, X}, {kOpSub, S, S, X},
        {kOpAdd, I, I, I}, {kOpAdd, F, I, F}, {kOpAdd, S, B, S}, {kOpAdd, I, S, S}, {kOpAdd, S, S, S},
        {kOpAdd, B, B, X}, {kOpAdd, B, I, X}, {kOpAdd, S, N, X}, {kOpAdd, S, O, X},
        {kOpShl, I, I, I}, {kOpOr, I, F, X}, {kOpXor, B, B, X},
        {kOpLess, B, S, B}, {kOpEqual, S, N, B}, {kOpEqual, N, S, B}, {kOpEqual, O, O, B}, {kOpNotEqual, O, N, B},
        {kOpEqual, IA, IA, B}, {kOpEqual, IA, SA, X}, {kOpEqual, OA, N, B}, {kOpEqual, N, N, B},
        {kOpEqual, I, N, X}, {kOpEqual, O, I, X}, {kOpEqual, VA, VA, X}, {kOpEqual, V, V, X},
        {kOpLogicalAnd, B, O, B}, {kOpLogicalOr, S, IA, B}, {kOpLogicalOr, N, B, X}, {kOpLogicalAnd, VA, B, X},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BinaryResultType(c.op, c.left, c.right), c.result) << c.op << " " << c.left << " " << c.right;
}

// Bool, int and float assign to each other; string takes int and null but not object; arrays need
// the same element type; void, void array, none and null reject every source tried here.
TEST(OperatorTypesTest, Assignability)
{
    struct Case { int target, source; bool ok; };
    const Case cases[] = {
        {I, B, true}, {B, F, true}, {F, I, true}, {I, S, false}, {I, N, false},
        {S, I, true}, {S, S, true}, {S, N, true}, {S, O, false},
        {O, O, true}, {O, N, true}, {O, S, false},
        {IA, IA, true}, {IA, N, true}, {IA, SA, false}, {OA, OA, true},
        {V, I, false}, {VA, VA, false}, {VA, N, false}, {X, I, false}, {N, N, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAssignable(c.target, c.source), c.ok) << c.target << " <- " << c.source;
}

}  // namespace

namespace {

// Object and array parameters render by class name, with "[]" for arrays, and an object with an
// empty class name renders as "object"; the plain name drops the leading "::" and the parameter
// list.
TEST(FunctionNamesTest, SymbolAndDecoratedNames)
{
    using namespace GSCompiler;
    std::vector<GSParameterType> none;
    std::vector<GSParameterType> three = {{kTypeInt, ""}, {kTypeObject, "Train"}, {kTypeObjectArray, "Car"}};
    EXPECT_EQ(FunctionSymbolName("Run", none), "::Run()");
    EXPECT_EQ(FunctionSymbolName("Run", three), "::Run(int,Train,Car[])");
    EXPECT_EQ(FunctionDecoratedName({kTypeVoid, ""}, "Engine", "Run", none), "$void@Engine::Run()");
    EXPECT_EQ(FunctionDecoratedName({kTypeObjectArray, "Car"}, "Engine", "Run", three),
              "$Car[]@Engine::Run(int,Train,Car[])");
    EXPECT_EQ(FunctionDecoratedName({kTypeStringArray, ""}, "E", "f", {{kTypeObject, ""}}), "$string[]@E::f(object)");
    EXPECT_EQ(FunctionPlainName("::Run(int,Train)"), "Run");
    EXPECT_EQ(FunctionPlainName("::f()"), "f");
}

}  // namespace

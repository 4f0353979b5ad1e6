// Result types of the operators by operand types, and which types a value may be assigned to.
#include "gscompiler/GSOperatorTypes.h"

#include "gscompiler/GSTree.h"

namespace GSCompiler {

namespace {

// Only int and float count as numbers here; bool does not. So `true + 1` has no arithmetic type,
// even though IsAssignable lets a bool be stored into an int or float.
constexpr bool IsNumber(int t) noexcept { return t == kTypeInt || t == kTypeFloat; }
// Every type code from kTypeBool through kTypeString counts, so this test depends on the order in
// which the type codes are numbered.
constexpr bool IsScalar(int t) noexcept { return t >= kTypeBool && t <= kTypeString; }
// bool[], int[], float[], string[], object[] (void[] is no usable array).
constexpr bool IsTypedArray(int t) noexcept { return t >= kTypeBoolArray && t <= kTypeObjectArray; }

// An int with an int stays int, and any mix of int and float becomes float: int * float gives
// float, int / int gives int. Anything else, bool included, gives kTypeNone.
int Arithmetic(int left, int right) noexcept
{
    if (left == kTypeInt && right == kTypeInt)
        return kTypeInt;
    if (IsNumber(left) && IsNumber(right))
        return kTypeFloat;
    return kTypeNone;
}

// Any two scalars compare to a bool, so "a" < 3 is accepted. null compares only with string,
// object, null or a typed array. Two objects compare whatever their classes. Two arrays must be
// the same array type, so int[] == float[] gives kTypeNone.
int Comparison(int left, int right) noexcept
{
    if (IsScalar(left) && IsScalar(right))
        return kTypeBool;
    if (left == kTypeNull || right == kTypeNull) {
        int other = left == kTypeNull ? right : left;
        if (other == kTypeString || other == kTypeObject || other == kTypeNull || IsTypedArray(other))
            return kTypeBool;
        return kTypeNone;
    }
    if (left == kTypeObject && right == kTypeObject)
        return kTypeBool;
    if (IsTypedArray(left) && left == right)
        return kTypeBool;
    return kTypeNone;
}

// Operands of not, and, or: every code from bool through object, plus the typed arrays.
constexpr bool IsLogicalOperand(int t) noexcept
{
    return (t >= kTypeBool && t <= kTypeObject) || IsTypedArray(t);
}

}  // namespace

int UnaryResultType(int op, int operand) noexcept
{
    switch (op) {
    case kOpPlus:
    case kOpMinus:
    case kOpPreInc:
    case kOpPreDec:
    case kOpPostInc:
    case kOpPostDec:
        // An increment or decrement keeps its operand's own type. Whether the operand can be
        // stored into is checked by the caller, not here.
        return IsNumber(operand) ? operand : int(kTypeNone);
    case kOpNot:
        return IsLogicalOperand(operand) ? int(kTypeBool) : int(kTypeNone);
    case kOpComplement:
        return operand == kTypeInt ? int(kTypeInt) : int(kTypeNone);
    default:
        return kTypeNone;
    }
}

int BinaryResultType(int op, int left, int right) noexcept
{
    switch (op) {
    case kOpMul:
    case kOpDiv:
    case kOpMod:
    case kOpSub:
        return Arithmetic(left, right);
    case kOpAdd:
        // If either side is a string, + joins text. "n=" + 3 and 1.5 + "x" give string, but "x" +
        // an object gives kTypeNone.
        if (left == kTypeString || right == kTypeString) {
            int other = left == kTypeString ? right : left;
            return IsScalar(other) ? int(kTypeString) : int(kTypeNone);
        }
        return Arithmetic(left, right);
    case kOpShl:
    case kOpShr:
    case kOpAnd:
    case kOpXor:
    case kOpOr:
        return left == kTypeInt && right == kTypeInt ? int(kTypeInt) : int(kTypeNone);
    case kOpLess:
    case kOpGreater:
    case kOpLessEqual:
    case kOpGreaterEqual:
    case kOpEqual:
    case kOpNotEqual:
        return Comparison(left, right);
    case kOpLogicalAnd:
    case kOpLogicalOr:
        return IsLogicalOperand(left) && IsLogicalOperand(right) ? int(kTypeBool) : int(kTypeNone);
    default:
        return kTypeNone;
    }
}

bool IsAssignable(int target, int source) noexcept
{
    switch (target) {
    case kTypeBool:
    case kTypeInt:
    case kTypeFloat:
        // bool, int and float take one another, so an int target accepts a float or a bool.
        return source == kTypeBool || IsNumber(source);
    case kTypeString:
        return IsScalar(source) || source == kTypeNull;
    case kTypeObject:
        return source == kTypeObject || source == kTypeNull;
    default:
        // Only typed arrays get past here, taking their own array type or null. Every other target
        // code is refused.
        return IsTypedArray(target) && (source == target || source == kTypeNull);
    }
}

}  // namespace GSCompiler

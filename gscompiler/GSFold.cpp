// Folding operators whose operands are all constants into one constant.
#include "gscompiler/GSFold.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace GSCompiler {

namespace {

// Float below writes these bits in place of a NaN the arithmetic produced from two non-NaN
// operands.
constexpr uint32_t kInvalidFloatBits = 0xFFC00000;

// An int operand is converted to float, so a mixed operation is computed in single precision: 3
// and 0.5f give 3.0f * 0.5f = 1.5f.
float AsFloat(const GSConstant& c) noexcept
{
    return c.kind == kConstFloat ? c.floatValue : float(c.intValue);
}

// Bool and int are both read from intValue. A float is true when it is nonzero, so -0.0f is false
// and NaN is true.
bool IsTrue(const GSConstant& c) noexcept
{
    return c.kind == kConstFloat ? c.floatValue != 0.0f : c.intValue != 0;
}

GSConstant Bool(bool value) noexcept
{
    GSConstant c;
    c.kind = kConstBool;
    c.intValue = value ? 1 : 0;
    return c;
}

// Takes raw bits so callers can compute in unsigned arithmetic, where overflow wraps and is not
// undefined: 0x7FFFFFFF + 1 gives INT_MIN.
GSConstant Int(uint32_t bits) noexcept
{
    GSConstant c;
    c.kind = kConstInt;
    c.intValue = int32_t(bits);
    return c;
}

// A NaN made by the operation itself reads as the processor's default NaN;
// a NaN operand passes through.
GSConstant Float(float value, float a, float b) noexcept
{
    GSConstant c;
    c.kind = kConstFloat;
    // Example: 0.0f / 0.0f with both operands ordinary gets the fixed bits. A NaN operand keeps
    // whatever NaN the operation passed on.
    if (std::isnan(value) && !std::isnan(a) && !std::isnan(b))
        std::memcpy(&value, &kInvalidFloatBits, sizeof value);
    c.floatValue = value;
    return c;
}

bool FoldUnary(int op, const GSConstant& a, GSConstant& result) noexcept
{
    switch (op) {
    case kOpPlus:
        if (a.kind != kConstInt && a.kind != kConstFloat)
            return false;
        result = a;
        return true;
    case kOpMinus:
        // 0u - x wraps, so negating INT_MIN gives INT_MIN again. A float is negated with 0.0f as
        // the second operand, so only a's own NaN counts.
        if (a.kind == kConstInt)
            result = Int(0u - uint32_t(a.intValue));
        else if (a.kind == kConstFloat)
            result = Float(-a.floatValue, a.floatValue, 0.0f);
        else
            return false;
        return true;
    case kOpNot:
        // Has no kind check and always yields a bool: !0.5f is false and !0 is true.
        result = Bool(!IsTrue(a));
        return true;
    case kOpComplement:
        // Only an int complements; a bool or a float leaves the expression unfolded.
        if (a.kind != kConstInt)
            return false;
        result = Int(~uint32_t(a.intValue));
        return true;
    default:
        return false;
    }
}

}  // namespace

bool FoldConstant(int op, const GSConstant& left, const GSConstant* right, GSConstant& result) noexcept
{
    // Strings are turned away before anything else, so no branch below has to handle them. A null
    // right selects the unary operators.
    if (left.kind == kConstString || (right && right->kind == kConstString))
        return false;
    if (!right)
        return FoldUnary(op, left, result);
    const GSConstant& a = left;
    const GSConstant& b = *right;
    bool ints = a.kind == kConstInt && b.kind == kConstInt;
    bool numbers = (a.kind == kConstInt || a.kind == kConstFloat) && (b.kind == kConstInt || b.kind == kConstFloat);
    // Raw bits and float views are taken for every kind; each branch reads only the ones its
    // operand check allows.
    uint32_t x = uint32_t(a.intValue), y = uint32_t(b.intValue);
    float fx = AsFloat(a), fy = AsFloat(b);
    bool asFloat = a.kind == kConstFloat || b.kind == kConstFloat;
    switch (op) {
    case kOpMul:
    case kOpDiv:
    case kOpMod:
    case kOpAdd:
    case kOpSub:
        if (!numbers)
            return false;
        if (ints) {
            // Int division by zero is left unfolded. So is INT_MIN by -1, whose quotient does not
            // fit in int32_t. Otherwise C++ truncates toward zero: -7 / 2 = -3 and -7 % 2 = -1.
            if ((op == kOpDiv || op == kOpMod) &&
                (b.intValue == 0 || (a.intValue == std::numeric_limits<int32_t>::min() && b.intValue == -1)))
                return false;
            switch (op) {
            case kOpMul: result = Int(x * y); break;
            case kOpDiv: result = Int(uint32_t(a.intValue / b.intValue)); break;
            case kOpMod: result = Int(uint32_t(a.intValue % b.intValue)); break;
            case kOpAdd: result = Int(x + y); break;
            default: result = Int(x - y); break;
            }
            return true;
        }
        // Reached only when numbers holds and at least one operand is a float. A bool operand has
        // already returned false.
        switch (op) {
        case kOpMul: result = Float(fx * fy, fx, fy); break;
        case kOpDiv: result = Float(fx / fy, fx, fy); break;
        case kOpMod: result = Float(std::fmod(fx, fy), fx, fy); break;
        case kOpAdd: result = Float(fx + fy, fx, fy); break;
        default: result = Float(fx - fy, fx, fy); break;
        }
        return true;
    case kOpShl:
    case kOpShr:
    case kOpAnd:
    case kOpXor:
    case kOpOr:
        if (!ints)
            return false;
        switch (op) {
        // Only the low 5 bits of the count are used, so a shift by 33 acts as a shift by 1. The
        // right shift works on the signed value, so -8 >> 1 gives -4.
        case kOpShl: result = Int(x << (y & 31)); break;
        case kOpShr: result = Int(uint32_t(a.intValue >> (y & 31))); break;
        case kOpAnd: result = Int(x & y); break;
        case kOpXor: result = Int(x ^ y); break;
        default: result = Int(x | y); break;
        }
        return true;
    case kOpLess:
    case kOpGreater:
    case kOpLessEqual:
    case kOpGreaterEqual:
    case kOpEqual:
    case kOpNotEqual: {
        int order;
        bool unordered = false;
        // Compares as float when either side is a float; ints and bools compare as int32_t. A NaN
        // makes every comparison false except !=, which is true.
        if (asFloat) {
            unordered = std::isnan(fx) || std::isnan(fy);
            order = fx < fy ? -1 : (fx > fy ? 1 : 0);
        } else {
            order = a.intValue < b.intValue ? -1 : (a.intValue > b.intValue ? 1 : 0);
        }
        bool value;
        switch (op) {
        case kOpLess: value = !unordered && order < 0; break;
        case kOpGreater: value = !unordered && order > 0; break;
        case kOpLessEqual: value = !unordered && order <= 0; break;
        case kOpGreaterEqual: value = !unordered && order >= 0; break;
        case kOpEqual: value = !unordered && order == 0; break;
        default: value = unordered || order != 0; break;
        }
        result = Bool(value);
        return true;
    }
    // Every operand kind is read as a truth value, and the result is a bool: 2 and 0.5f gives
    // true.
    case kOpLogicalAnd:
        result = Bool(IsTrue(a) && IsTrue(b));
        return true;
    case kOpLogicalOr:
        result = Bool(IsTrue(a) || IsTrue(b));
        return true;
    default:
        return false;
    }
}

}  // namespace GSCompiler

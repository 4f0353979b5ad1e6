// Folding operators whose operands are all constants into one constant.
#pragma once

#include <cstdint>

#include "gscompiler/GSTree.h"

namespace GSCompiler {

// A constant operand or result: bool and int in intValue, float in floatValue.
struct GSConstant {
    GSConstantKind kind = kConstInt;
    int32_t intValue = 0;
    float floatValue = 0;
};

// Folds unary + - ! ~ (right is null) or two-operand * / % + - << >> < > <= >=
// == != & ^ | and or. Int arithmetic wraps at 32 bits; an int meeting a float
// is computed as float in single precision (an invalid operation gives the
// bits 0xFFC00000); shift counts use their low 5 bits and >> keeps the sign;
// comparisons, !, and, or give bool. Returns false (nothing folded) for any
// string operand, int / or % by zero, INT_MIN / or % -1, and operators or
// operand kinds the operator does not take.
bool FoldConstant(int op, const GSConstant& left, const GSConstant* right, GSConstant& result) noexcept;

}  // namespace GSCompiler

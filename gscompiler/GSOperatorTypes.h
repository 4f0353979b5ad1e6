// Result types of the operators by operand types, and which types a value may be assigned to.
#pragma once

#include "gscompiler/GSTypes.h"

namespace GSCompiler {

// The result type of a unary operator (kOpPlus, kOpMinus, kOpPreInc,
// kOpPreDec, kOpPostInc, kOpPostDec, kOpNot, kOpComplement) on an operand of
// the given type; kTypeNone when the combination is illegal.
int UnaryResultType(int op, int operand) noexcept;
// The result type of a two-operand operator (arithmetic, shifts, bitwise,
// comparisons, and/or); kTypeNone when the combination is illegal.
int BinaryResultType(int op, int left, int right) noexcept;
// Whether a value of type source may be stored into type target (class names
// are checked separately): numbers and bool among themselves; string from
// numbers, bool, string and null; object from object and null; a typed array
// from the same array type and null. void, void[] and no type accept nothing.
bool IsAssignable(int target, int source) noexcept;

}  // namespace GSCompiler

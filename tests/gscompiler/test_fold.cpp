// Constant folding: 32-bit int arithmetic, single-precision floats, what stays unfolded.
#include "gscompiler/GSFold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace GSCompiler;

// Constant builders for the tests. B keeps its value in intValue, and S makes a string constant
// with no text, enough to test that strings are never folded.
GSConstant I(int32_t v) { GSConstant c; c.kind = kConstInt; c.intValue = v; return c; }
GSConstant F(float v) { GSConstant c; c.kind = kConstFloat; c.floatValue = v; return c; }
GSConstant B(bool v) { GSConstant c; c.kind = kConstBool; c.intValue = v; return c; }
GSConstant S() { GSConstant c; c.kind = kConstString; return c; }

// Floats are shown with their bit pattern, so results that print alike, such as 0 and -0, or NaNs
// of different sign, still compare as different strings.
std::string Show(const GSConstant& c)
{
    if (c.kind == kConstFloat) {
        uint32_t bits;
        std::memcpy(&bits, &c.floatValue, sizeof bits);
        char text[32];
        // A NaN is printed as the fixed word "nan" plus its bits, because %g may add a sign to it.
        if (std::isnan(c.floatValue))
            std::snprintf(text, sizeof text, "float nan (%08X)", bits);
        else
            std::snprintf(text, sizeof text, "float %g (%08X)", double(c.floatValue), bits);
        return text;
    }
    return (c.kind == kConstBool ? "bool " : "int ") + std::to_string(c.intValue);
}

// A missing b makes the fold unary, and a null pointer is passed for it. "unfolded" stands for
// FoldConstant declining, and the result is then ignored.
std::string Fold(int op, GSConstant a, std::optional<GSConstant> b = std::nullopt)
{
    GSConstant result;
    if (!FoldConstant(op, a, b ? &*b : nullptr, result))
        return "unfolded";
    return Show(result);
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(FoldTest, IntegerArithmeticWrapsAt32Bits)
{
    EXPECT_EQ(Fold(kOpAdd, I(0x7FFFFFFF), I(1)), "int -2147483648");
    // 65536 × 65536 = 2^32, which wraps to 0 in 32 bits.
    EXPECT_EQ(Fold(kOpMul, I(65536), I(65536)), "int 0");
    EXPECT_EQ(Fold(kOpMinus, I(kMin)), "int -2147483648");
    // Integer division truncates toward zero: -7 / 2 is -3, and the remainder takes the sign of
    // the dividend, -1.
    EXPECT_EQ(Fold(kOpDiv, I(-7), I(2)), "int -3");
    EXPECT_EQ(Fold(kOpMod, I(-7), I(2)), "int -1");
    EXPECT_EQ(Fold(kOpShl, I(1), I(33)), "int 2");        // low 5 bits of the count
    EXPECT_EQ(Fold(kOpShr, I(-16), I(2)), "int -4");      // arithmetic
    EXPECT_EQ(Fold(kOpComplement, I(0)), "int -1");
    EXPECT_EQ(Fold(kOpXor, I(6), I(3)), "int 5");
}

TEST(FoldTest, RiskyAndStringOperationsStayUnfolded)
{
    EXPECT_EQ(Fold(kOpDiv, I(1), I(0)), "unfolded");
    EXPECT_EQ(Fold(kOpMod, I(1), I(0)), "unfolded");
    // kMin / -1 would be 2^31, which no int32 holds, so it is left for run time like division by
    // zero.
    EXPECT_EQ(Fold(kOpDiv, I(kMin), I(-1)), "unfolded");
    EXPECT_EQ(Fold(kOpMod, I(kMin), I(-1)), "unfolded");
    EXPECT_EQ(Fold(kOpAdd, S(), I(1)), "unfolded");
    EXPECT_EQ(Fold(kOpEqual, S(), S()), "unfolded");
    EXPECT_EQ(Fold(kOpNot, S()), "unfolded");
    EXPECT_EQ(Fold(kOpShl, F(1), I(1)), "unfolded");
    EXPECT_EQ(Fold(kOpMinus, B(true)), "unfolded");
    EXPECT_EQ(Fold(kOpAssign, I(1), I(2)), "unfolded");
}

TEST(FoldTest, FloatsAreSinglePrecision)
{
    EXPECT_EQ(Fold(kOpAdd, I(1), F(0.5f)), "float 1.5 (3FC00000)");
    // 16777217 is 2^24 + 1, which a float cannot hold. It rounds to 2^24 = 16777216, whose bits
    // are 4B800000.
    EXPECT_EQ(Fold(kOpAdd, I(16777217), F(0.0f)), "float 1.67772e+07 (4B800000)");  // rounded to single
    EXPECT_EQ(Fold(kOpDiv, F(1), I(0)), "float inf (7F800000)");
    // 0 / 0 in floats gives a NaN with its sign bit set.
    EXPECT_EQ(Fold(kOpDiv, F(0), F(0)), "float nan (FFC00000)");
    // Float modulo is the C fmod: 7.5 - 3 × 2 = 1.5.
    EXPECT_EQ(Fold(kOpMod, F(7.5f), I(2)), "float 1.5 (3FC00000)");
    EXPECT_EQ(Fold(kOpMinus, F(0)), "float -0 (80000000)");
}

TEST(FoldTest, ComparisonsAndLogicGiveBool)
{
    EXPECT_EQ(Fold(kOpLess, I(1), F(1.5f)), "bool 1");
    EXPECT_EQ(Fold(kOpEqual, B(true), I(1)), "bool 1");
    EXPECT_EQ(Fold(kOpGreaterEqual, I(-1), I(0)), "bool 0");
    // 0 and -0 compare equal as floats, so != folds to false.
    EXPECT_EQ(Fold(kOpNotEqual, F(0), F(-0.0f)), "bool 0");
    EXPECT_EQ(Fold(kOpNot, F(0.0f)), "bool 1");
    // Any nonzero int or float counts as true for the logical operators.
    EXPECT_EQ(Fold(kOpLogicalAnd, I(2), F(0.5f)), "bool 1");
    EXPECT_EQ(Fold(kOpLogicalOr, B(false), I(0)), "bool 0");
}

}  // namespace

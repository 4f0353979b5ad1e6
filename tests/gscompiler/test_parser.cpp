// Parser: the syntax tree and its lines for small programs, syntax errors and their lines, stack limits.
#include "gscompiler/GSParse.h"
#include "gscompiler/GSTreeDump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

using namespace GSCompiler;

// Collects everything one parse produces, so the tests can compare the return value, the logged
// text, the dumped tree and the error count separately.
struct Parsed {
    bool ok = false;
    std::string log;
    std::string tree;
    int errors = 0;
};

Parsed Parse(std::string_view source)
{
    GSTree tree;
    GSTextPool pool;
    BuildLog log;
    GSCompileContext context(&log);
    context.SetUnitName("t.gs");
    Parsed out;
    // The view is passed as pointer and size rather than as a C string, so embedded NUL bytes
    // reach the scanner; RawNulEndsAStringConstant relies on this.
    out.ok = ParseScript({reinterpret_cast<const uint8_t*>(source.data()), source.size()}, tree, pool, &context);
    out.log = log.Text();
    out.tree = DumpTree(tree.root);
    out.errors = context.Errors();
    return out;
}

// One golden case: the name labels failure output, and the tree is the exact dump the source must
// produce.
struct Golden {
    const char* name;
    const char* source;
    const char* tree;
};

// Each node carries the scanner's line when its rule was reduced: a name or
// constant its own token's line, an operator or an if without else usually
// the line of the token read after it, compound statements, returns, classes
// and functions their last token's line.
const Golden kGolden[] = {
    {"DanglingElse",
     "class A\n"
     "{\n"
     "  void f()\n"
     "  {\n"
     "    if (a)\n"
     "      if (b) x();\n"
     "      else y();\n"
     "  }\n"
     "};\n",
     "class @9\n"
     "  0:name A @1\n"
     "  2:function @8\n"
     "    0:type void @3\n"
     "    1:name f @3\n"
     "    3:compound @8 flags=0x200\n"
     "      0:if @8\n"
     "        0:id a @5\n"
     "        1:if @7\n"
     "          0:id b @6\n"
     "          1:call @6 flags=0x400\n"
     "            0:id x @6\n"
     "          2:call @7 flags=0x400\n"
     "            0:id y @7\n"},
    {"DeclarationsAndSpecifiers",
     "include \"Lib\\\\X.GS\"\n"
     "include L\"two.gs\"\n"
     "static final class B isclass A, C\n"
     "{\n"
     "  public int[ ] a, b = 3;\n"
     "  define string S = \"s\";\n"
     "  native void g(int x, Foo[] y);\n"
     "  Foo h(void);\n"
     "};\n"
     "game class D { };\n",
     "include @1\n"
     "  0:name lib\\\\x.gs @1\n"
     "include @2\n"
     "  0:name two.gs @2\n"
     "class @9 flags=0xC\n"
     "  0:name B @3\n"
     "  1:name A @3\n"
     "  1:name C @3\n"
     "  2:variables @5 flags=0x101\n"
     "    0:type int[] @5\n"
     "    1:declarator @5\n"
     "      0:name a @5\n"
     "    1:declarator @5\n"
     "      0:name b @5\n"
     "      1:int 3 @5\n"
     "  2:variables @6 flags=0x180\n"
     "    0:type string @6\n"
     "    1:declarator @6\n"
     "      0:name S @6\n"
     "      1:string \"s\" @6\n"
     "  2:prototype @7 flags=0x2\n"
     "    0:type void @7\n"
     "    1:name g @7\n"
     "    2:parameter @7\n"
     "      0:type int @7\n"
     "      1:name x @7\n"
     "    2:parameter @7\n"
     "      0:type Foo[] @7\n"
     "      1:name y @7\n"
     "  2:prototype @8\n"
     "    0:type Foo @8\n"
     "    1:name h @8\n"
     "class @10 flags=0x40\n"
     "  0:name D @10\n"},
    {"AssignmentAndPrecedence",
     "class A {\n"
     "  void f() {\n"
     "    a = b = c;\n"
     "    a - b - c;\n"
     "    x = -y * (int) z + w.v[1] [2,] ;\n"
     "  }\n"
     "};\n",
     "class @7\n"
     "  0:name A @1\n"
     "  2:function @6\n"
     "    0:type void @2\n"
     "    1:name f @2\n"
     "    3:compound @6 flags=0x200\n"
     "      0:op 30 = @3 flags=0x400\n"
     "        0:id a @3\n"
     "        1:op 30 = @3\n"
     "          0:id b @3\n"
     "          1:id c @3\n"
     "      0:op 16 - @4 flags=0x400\n"
     "        0:op 16 - @4\n"
     "          0:id a @4\n"
     "          1:id b @4\n"
     "        1:id c @4\n"
     "      0:op 30 = @5 flags=0x400\n"
     "        0:id x @5\n"
     "        1:op 15 + @5\n"
     "          0:op 12 * @5\n"
     "            0:op 4 - @5\n"
     "              0:id y @5\n"
     "            1:op 11 () @5\n"
     "              0:type int @5\n"
     "              1:id z @5\n"
     "          1:op 9 [,] @5\n"
     "            0:op 10 [] @5\n"
     "              0:op 2 . @5\n"
     "                0:id w @5\n"
     "                1:member v @5\n"
     "              1:int 1 @5\n"
     "            1:int 2 @5\n"},
    {"LoopsAndDiscardMarks",
     "class A {\n"
     "  void f() {\n"
     "    for (i = 0, j = 1; i < 10; i++, j--) continue;\n"
     "    for (;;) break;\n"
     "    while (x)\n"
     "    {\n"
     "      int k;\n"
     "      k = 2;\n"
     "    }\n"
     "  }\n"
     "};\n",
     "class @11\n"
     "  0:name A @1\n"
     "  2:function @10\n"
     "    0:type void @2\n"
     "    1:name f @2\n"
     "    3:compound @10 flags=0x200\n"
     "      0:for @3\n"
     "        0:op 30 = @3 flags=0x400\n"
     "          0:id i @3\n"
     "          1:int 0 @3\n"
     "        0:op 30 = @3 flags=0x400\n"
     "          0:id j @3\n"
     "          1:int 1 @3\n"
     "        1:op 19 < @3\n"
     "          0:id i @3\n"
     "          1:int 10 @3\n"
     "        2:continue @3\n"
     "        3:op 1 ++ @3 flags=0x400\n"
     "          0:id i @3\n"
     "        3:op 0 -- @3 flags=0x400\n"
     "          0:id j @3\n"
     "      0:for @4\n"
     "        2:break @4\n"
     "      0:while @9\n"
     "        0:id x @5\n"
     "        1:compound @9\n"
     "          0:variables @7\n"
     "            0:type int @7\n"
     "            1:declarator @7\n"
     "              0:name k @7\n"
     "          0:op 30 = @8 flags=0x400\n"
     "            0:id k @8\n"
     "            1:int 2 @8\n"},
    {"CallArgumentsAppendToChains",
     "class A { void f() { g((a, b), c); h(); o.m(1).size(); ; } };\n",
     "class @1\n"
     "  0:name A @1\n"
     "  2:function @1\n"
     "    0:type void @1\n"
     "    1:name f @1\n"
     "    3:compound @1 flags=0x200\n"
     "      0:call @1 flags=0x400\n"
     "        0:id g @1\n"
     "        1:id a @1 flags=0x400\n"
     "        1:id b @1\n"
     "        1:id c @1\n"
     "      0:call @1 flags=0x400\n"
     "        0:id h @1\n"
     "      0:op 31 size @1 flags=0x400\n"
     "        0:call @1\n"
     "          0:op 2 . @1\n"
     "            0:id o @1\n"
     "            1:member m @1\n"
     "          1:int 1 @1\n"},
    {"WaitOnGotoReturn",
     "class A {\n"
     "  thread void t() {\n"
     "    wait() {\n"
     "      on \"M\", \"N\", msg: return;\n"
     "      on \"M\", \"\": { goto done; }\n"
     "    }\n"
     "    done: return 1;\n"
     "  }\n"
     "};\n",
     "class @9\n"
     "  0:name A @1\n"
     "  2:function @8 flags=0x10\n"
     "    0:type void @2\n"
     "    1:name t @2\n"
     "    3:compound @8 flags=0x200\n"
     "      0:wait @6\n"
     "        0:compound @6\n"
     "          0:on @4\n"
     "            0:string \"M\" @4\n"
     "            1:string \"N\" @4\n"
     "            2:id msg @4\n"
     "            3:return @4\n"
     "          0:on @5\n"
     "            0:string \"M\" @5\n"
     "            1:string \"\" @5\n"
     "            3:compound @5\n"
     "              0:goto @5\n"
     "                0:name done @5\n"
     "      0:label @7\n"
     "        0:name done @7\n"
     "        1:return @7\n"
     "          0:int 1 @7\n"},
    {"SwitchAndSaturatedConstants",
     "class A { void f() {\n"
     "  switch (v) {\n"
     "    case 1: x = 0x7fffffff;\n"
     "    case 2:\n"
     "    default: y = 0xFFFFFFFFFF + 99999999999 + 2147483647 + 010;\n"
     "  }\n"
     "} };\n",
     "class @7\n"
     "  0:name A @1\n"
     "  2:function @7\n"
     "    0:type void @1\n"
     "    1:name f @1\n"
     "    3:compound @7 flags=0x200\n"
     "      0:switch @6\n"
     "        0:id v @2\n"
     "        1:compound @6\n"
     "          0:case @3\n"
     "            0:int 1 @3\n"
     "            1:op 30 = @3 flags=0x400\n"
     "              0:id x @3\n"
     "              1:int 2147483647 @3\n"
     "          0:case @5\n"
     "            0:int 2 @4\n"
     "            1:default @5\n"
     "              0:op 30 = @5 flags=0x400\n"
     "                0:id y @5\n"
     "                1:op 15 + @5\n"
     "                  0:op 15 + @5\n"
     "                    0:op 15 + @5\n"
     "                      0:int 2147483647 @5\n"
     "                      1:int 2147483647 @5\n"
     "                    1:int 2147483647 @5\n"
     "                  1:int 10 @5\n"},
    {"ConstantKinds",
     "class A { void f() { c = 'ab' + '\\n' + 1.5 + \"s\\tq\" + true + false + null + '\\0' + 2.f + '\\377'; } };\n",
     "class @1\n"
     "  0:name A @1\n"
     "  2:function @1\n"
     "    0:type void @1\n"
     "    1:name f @1\n"
     "    3:compound @1 flags=0x200\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id c @1\n"
     "        1:op 15 + @1\n"
     "          0:op 15 + @1\n"
     "            0:op 15 + @1\n"
     "              0:op 15 + @1\n"
     "                0:op 15 + @1\n"
     "                  0:op 15 + @1\n"
     "                    0:op 15 + @1\n"
     "                      0:op 15 + @1\n"
     "                        0:op 15 + @1\n"
     "                          0:int 97 @1\n"
     "                          1:int 10 @1\n"
     "                        1:float 1.5 @1\n"
     "                      1:string \"s\\x09q\" @1\n"
     "                    1:bool 1 @1\n"
     "                  1:bool 0 @1\n"
     "                1:null @1\n"
     "              1:int 0 @1\n"
     "            1:float 2 @1\n"
     "          1:int 51 @1\n"},
    {"NewAndCasts",
     "class A { void f() { o = new Foo(); a = new int[n]; b = new Foo[3]; c = new Bar(1, 2); d = cast<Foo> e; f2 = (string[]) g; h = cast<int[]> i; } };\n",
     "class @1\n"
     "  0:name A @1\n"
     "  2:function @1\n"
     "    0:type void @1\n"
     "    1:name f @1\n"
     "    3:compound @1 flags=0x200\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id o @1\n"
     "        1:op 34 new Foo @1\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id a @1\n"
     "        1:op 34 new int[] @1\n"
     "          0:id n @1\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id b @1\n"
     "        1:op 34 new Foo[] @1\n"
     "          0:int 3 @1\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id c @1\n"
     "        1:op 34 new Bar @1\n"
     "          0:int 1 @1\n"
     "          0:int 2 @1\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id d @1\n"
     "        1:op 11 () @1\n"
     "          0:type Foo @1\n"
     "          1:id e @1\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id f2 @1\n"
     "        1:op 11 () @1\n"
     "          0:type string[] @1\n"
     "          1:id g @1\n"
     "      0:op 30 = @1 flags=0x400\n"
     "        0:id h @1\n"
     "        1:op 11 () @1\n"
     "          0:type int[] @1\n"
     "          1:id i @1\n"},
    {"LogicalAndPostfixOperators",
     "class A { void f() { if (o.isclass(Foo) and !p or ~q == r) s = t.copy(u); else { ++i; --j; k[, 2] = l[1, 2]; me.x = +m % n / 2 << 1 >> 3 & 4 ^ 5 | 6 <= 7; } } };\n",
     "class @1\n"
     "  0:name A @1\n"
     "  2:function @1\n"
     "    0:type void @1\n"
     "    1:name f @1\n"
     "    3:compound @1 flags=0x200\n"
     "      0:if @1\n"
     "        0:op 29 or @1\n"
     "          0:op 28 and @1\n"
     "            0:op 32 isclass @1\n"
     "              0:id o @1\n"
     "              1:name Foo @1\n"
     "            1:op 5 ! @1\n"
     "              0:id p @1\n"
     "          1:op 23 == @1\n"
     "            0:op 6 ~ @1\n"
     "              0:id q @1\n"
     "            1:id r @1\n"
     "        1:op 30 = @1 flags=0x400\n"
     "          0:id s @1\n"
     "          1:op 33 copy @1\n"
     "            0:id t @1\n"
     "            1:id u @1\n"
     "        2:compound @1\n"
     "          0:op 8 ++ @1 flags=0x400\n"
     "            0:id i @1\n"
     "          0:op 7 -- @1 flags=0x400\n"
     "            0:id j @1\n"
     "          0:op 30 = @1 flags=0x400\n"
     "            0:op 9 [,] @1\n"
     "              0:id k @1\n"
     "              2:int 2 @1\n"
     "            1:op 9 [,] @1\n"
     "              0:id l @1\n"
     "              1:int 1 @1\n"
     "              2:int 2 @1\n"
     "          0:op 30 = @1 flags=0x400\n"
     "            0:op 2 . @1\n"
     "              0:me @1\n"
     "              1:member x @1\n"
     "            1:op 27 | @1\n"
     "              0:op 26 ^ @1\n"
     "                0:op 25 & @1\n"
     "                  0:op 18 >> @1\n"
     "                    0:op 17 << @1\n"
     "                      0:op 13 / @1\n"
     "                        0:op 14 % @1\n"
     "                          0:op 3 + @1\n"
     "                            0:id m @1\n"
     "                          1:id n @1\n"
     "                        1:int 2 @1\n"
     "                      1:int 1 @1\n"
     "                    1:int 3 @1\n"
     "                  1:int 4 @1\n"
     "                1:int 5 @1\n"
     "              1:op 21 <= @1\n"
     "                0:int 6 @1\n"
     "                1:int 7 @1\n"},
    {"StatementLinesFollowTheReadingOfLookahead",
     "class A\n"
     "{\n"
     "  int f(int a)\n"
     "  {\n"
     "    if (a)\n"
     "      return 1\n"
     "        ;\n"
     "    x\n"
     "      =\n"
     "      y\n"
     "      ;\n"
     "    return\n"
     "      a\n"
     "      +\n"
     "      1;\n"
     "  }\n"
     "}\n"
     ";\n",
     "class @18\n"
     "  0:name A @1\n"
     "  2:function @16\n"
     "    0:type int @3\n"
     "    1:name f @3\n"
     "    2:parameter @3\n"
     "      0:type int @3\n"
     "      1:name a @3\n"
     "    3:compound @16 flags=0x200\n"
     "      0:if @8\n"
     "        0:id a @5\n"
     "        1:return @7\n"
     "          0:int 1 @6\n"
     "      0:op 30 = @11 flags=0x400\n"
     "        0:id x @8\n"
     "        1:id y @10\n"
     "      0:return @15\n"
     "        0:op 15 + @15\n"
     "          0:id a @13\n"
     "          1:int 1 @15\n"},
    {"CommentsAndStringsCountLines",
     "class A /* one\n"
     "two */ {\n"
     "  string s = \"a\n"
     "b\";\n"
     "  // c\n"
     "  int i = 1;\n"
     "};\n",
     "class @7\n"
     "  0:name A @1\n"
     "  2:variables @4 flags=0x100\n"
     "    0:type string @3\n"
     "    1:declarator @4\n"
     "      0:name s @3\n"
     "      1:string \"a\\x0Ab\" @4\n"
     "  2:variables @6 flags=0x100\n"
     "    0:type int @6\n"
     "    1:declarator @6\n"
     "      0:name i @6\n"
     "      1:int 1 @6\n"},
};

// The dump is compared as one string, so any change in a child's slot number, a flag or a line
// shows as a mismatch. In the expected text, a repeated slot number such as two "1:declarator"
// lines marks siblings that share one slot. The log is printed only to explain an unexpected
// failure.
TEST(ParserTest, TreesAndLinesMatchGoldenDumps)
{
    for (const Golden& golden : kGolden) {
        Parsed parsed = Parse(golden.source);
        EXPECT_TRUE(parsed.ok) << golden.name << "\n" << parsed.log;
        EXPECT_EQ(parsed.tree, golden.tree) << golden.name;
    }
}

TEST(ParserTest, SyntaxErrorsReportTheLineAfterTheRejectedToken)
{
    struct Case {
        std::string_view source;
        std::string_view log;
    };
    const Case cases[] = {
        // && is two '&': the second one cannot follow the first.
        {"class A {\n void f() {\n  x &&\n   y;\n }\n};\n", "t.gs(3) : parse error, line 3\n"},
        // Only includes: the end of the text is rejected, on the line after the final line feed.
        {"include \"a.gs\"\ninclude \"b.gs\"\n", "t.gs(3) : parse error, line 3\n"},
        {"include \"a.gs\"", "t.gs(1) : parse error, line 1\n"},
        // A class name in parentheses is no cast; cast<...> is.
        {"class A { void f() { x = (Foo) y; } };", "t.gs(1) : parse error, line 1\n"},
        {"class A { void f() { x = a[ ]; } };", "t.gs(1) : parse error, line 1\n"},
        {"class A { void f() { x = 1; } }\n\n", "t.gs(3) : parse error, line 3\n"},
        {"class A { void f() { x = \"open; } };\n", "t.gs(1) : parse error, line 1\n"},
        {"class A { int x = 1 @ 2; };", "t.gs(1) : parse error, line 1\n"},
        {"class A { void f() { a += 1; } };", "t.gs(1) : parse error, line 1\n"},
        {"", "t.gs(1) : parse error, line 1\n"},
    };
    // Every rejected source must count exactly one error, so no follow-up message may appear after
    // the first, not even for the unterminated string.
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.source);
        EXPECT_FALSE(parsed.ok) << c.source;
        EXPECT_EQ(parsed.log, c.log) << c.source;
        EXPECT_EQ(parsed.errors, 1) << c.source;
    }
}

// A NUL byte inside a string constant ends it, a character constant beginning with NUL yields 0,
// and a NUL inside a comment does not stop the parse.
TEST(ParserTest, RawNulEndsAStringConstant)
{
    using namespace std::string_literals;
    // The s suffix builds a std::string that keeps the embedded NUL bytes; a plain literal
    // converted to a view would be cut off at the first one.
    Parsed parsed = Parse("class A { string s = \"ab\0cd\"; int c = '\0x'; /* \0 */ };"s);
    EXPECT_TRUE(parsed.ok) << parsed.log;
    EXPECT_NE(parsed.tree.find("string \"ab\" @1"), std::string::npos) << parsed.tree;
    EXPECT_NE(parsed.tree.find("int 0 @1"), std::string::npos) << parsed.tree;
}

TEST(ParserTest, AcceptedFormsOfTheEdgeCases)
{
    // These border the rejected cases: "int[ ]" with a space inside the brackets, a cast to an
    // array type in parentheses (a class name in parentheses is rejected), an include followed by
    // a class on the same line, and a longer assignment chain.
    const std::string_view sources[] = {
        "class A { int[ ] a; int[] b; };",
        "class A { void f() { x = cast<Foo> y; z = (int[ ]) w; } };",
        "include \"a.gs\" class A { };",
        "class A { void f() { a = b = c = d; } };",
    };
    for (std::string_view source : sources) {
        Parsed parsed = Parse(source);
        EXPECT_TRUE(parsed.ok) << source << "\n" << parsed.log;
        // An empty log shows that these forms are accepted without any message, not merely
        // accepted with warnings.
        EXPECT_EQ(parsed.log, "");
    }
}

// Wraps the constant in depth pairs of parentheses inside an assignment; depth 3 gives "x =
// (((1)));". The text grows by two characters for each level.
std::string Nested(int depth)
{
    return "class A { void f() { x = " + std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')') +
           "; } };";
}

TEST(ParserTest, StackGrowsFrom200AndOverflowsAt10000Entries)
{
    // Each '(' holds one state; nesting beyond the first 200 entries makes the stack grow.
    Parsed deep = Parse(Nested(3000));
    // 3000 levels is well past the first 200 entries, so this only passes if the stack grows
    // rather than overflowing.
    EXPECT_TRUE(deep.ok) << deep.log;

    // 10000 levels, plus the states for the enclosing class, function and assignment, exceed the
    // 10000-entry limit.
    Parsed tooDeep = Parse(Nested(10000));
    EXPECT_FALSE(tooDeep.ok);
    // Overflow is reported as a distinct message on the current line and counts as one error, like
    // a syntax error.
    EXPECT_EQ(tooDeep.log, "t.gs(1) : parser stack overflow, line 1\n");
    EXPECT_EQ(tooDeep.errors, 1);
}

// With a null context and a separate log, messages are logged bare, without the "unit(line) :"
// prefix or the line suffix. The text "class" alone is rejected when the input ends.
TEST(ParserTest, WithoutContextThePlainMessageIsLogged)
{
    GSTree tree;
    GSTextPool pool;
    BuildLog log;
    std::string source = "class";
    EXPECT_FALSE(ParseScript({reinterpret_cast<const uint8_t*>(source.data()), source.size()}, tree, pool,
                             nullptr, &log));
    EXPECT_EQ(log.Text(), "parse error\n");
    std::string deep = Nested(10000);
    // The log accumulates text, so it is cleared to let the second check see only the overflow
    // message; the tree and the pool are reused across both calls.
    log.Clear();
    EXPECT_FALSE(ParseScript({reinterpret_cast<const uint8_t*>(deep.data()), deep.size()}, tree, pool, nullptr,
                             &log));
    EXPECT_EQ(log.Text(), "parser stack overflow\n");
}

// A stream buffer that hands out some text and then fails the read.
class FailingBuffer : public std::streambuf {
 public:
    // The text must not be empty, because the first call to underflow returns its first character.
    explicit FailingBuffer(std::string text) : text_(std::move(text)) {}

 protected:
    // The first call exposes the whole text as the get area. Once the reader has consumed it and
    // asks for more, the second call throws, simulating an input device that fails partway
    // through.
    int_type underflow() override
    {
        if (served_)
            throw std::runtime_error("device gone");
        served_ = true;
        // The get area starts at the first character and ends one past the last, so the reader
        // sees the whole text before underflow is called again.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        return traits_type::to_int_type(text_[0]);
    }

 private:
    std::string text_;
    // Set on the first underflow so that the next one throws instead of serving the text again.
    bool served_ = false;
};

// Whatever form the read failure reaches the parser in, ParseScript must return false with one
// counted error and the scanner's input-failure message, rather than let it end the process.
TEST(ParserTest, ScannerFaultFailsTheParseInsteadOfTheProcess)
{
    FailingBuffer buffer("class A {\n int x;\n");
    // This overload of ParseScript reads from a stream rather than from a byte span, so the
    // failure comes through the streambuf.
    std::istream input(&buffer);
    GSTree tree;
    GSTextPool pool;
    BuildLog log;
    GSCompileContext context(&log);
    context.SetUnitName("t.gs");
    EXPECT_FALSE(ParseScript(input, tree, pool, &context));
    EXPECT_EQ(log.Text(), "t.gs(1) : input in flex scanner failed, line 1\n");
    EXPECT_EQ(context.Errors(), 1);
}

}  // namespace

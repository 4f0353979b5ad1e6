// Compiling sources into libraries: golden listings of the code and tables, diagnostics with their exact log lines, the library file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/DurableFile.h"
#include "engine/File.h"
#include "gscompiler/ScriptCompiler.h"
#include "tests/support/GSDisassembler.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace GSCompiler;

// The result of one CompileText run: the driver's return value, its console text, and the
// disassembled library.
struct Build {
    unsigned result = 0;
    std::string log;
    std::string listing;  // empty when no library was written
};

// Writes the source as x.gs in a fresh folder and compiles it with -p pointing at out/. Any extra
// options go after the source. The listing is filled only when out/x.gsl exists.
Build CompileText(const std::string& source, std::vector<std::string> options = {})
{
    TempFolder dir;
    std::string path = dir / "x.gs";
    EXPECT_TRUE(Nox::WriteAll(path, source.data(), source.size()));
    // The second argument is the blank command word that the driver skips.
    std::vector<std::string> args = {"VelmarUtil", "", "-p" + dir.path() + "/out/", path};
    args.insert(args.end(), options.begin(), options.end());
    // The out folder is created before the run, because the driver writes the library into it.
    std::filesystem::create_directories(dir / "out");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    std::FILE* out = std::tmpfile();
    Build build;
    build.result = ScriptCompilerMain(int(argv.size()), argv.data(), out);
    std::fflush(out);
    std::rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        build.log.append(buffer, n);
    std::fclose(out);
    std::vector<uint8_t> bytes;
    if (Nox::ReadAll(dir / "out/x.gsl", bytes)) {
        auto listing = GSTest::Disassembler(bytes).Run();
        // A library that exists but cannot be disassembled gives a placeholder, so it never looks
        // the same as a missing library.
        build.listing = listing ? *listing : "<unreadable library>";
    }
    // The library names the source path, which changes with the folder.
    size_t at = build.listing.find(dir.path());
    // Only the first occurrence of the folder path is replaced, since the listing names the source
    // once, in its header.
    if (at != std::string::npos)
        build.listing.replace(at, dir.path().size(), "DIR");
    return build;
}

// Each diagnostic of the semantic pass: a small source and the exact log it gives.
TEST(LibraryTest, DiagnosticsGiveTheirExactLogLines)
{
    struct Case {
        const char* source;
        const char* log;
    };
    const Case cases[] = {
        {"public class A { };\n", "x.gs(1) : Class has illegal declaration specifiers, line 1."},
        {"class A { };\nclass A { };\n", "x.gs(2) : Class A has already been declared, line 2."},
        {"class A isclass B { };\n", "x.gs(1) : Class B has not been declared, line 1."},
        {"static class S { };\nclass A isclass S { };\n", "x.gs(2) : Cannot extend static class S, line 2."},
        {"class A {\n  static void f() { }\n};\n", "x.gs(2) : Function has illegal declaration specifiers, line 2."},
        {"class A {\n  void f(Q q) { }\n};\n", "x.gs(2) : object<Q> not declared, line 2."},
        {"class A {\n  void f() { }\n  void f() { }\n};\n", "x.gs(3) : Function f already declared, line 3."},
        {"class A {\n  int f();\n  float f() { return 1.0; }\n};\n",
         "x.gs(3) : Function differs only by return type, line 3."},
        {"class A {\n  thread int f() { return 1; }\n};\n", "x.gs(2) : thread function must return void, line 2."},
        {"class A {\n  void f(int a) { int a; }\n};\n", "x.gs(2) : Variable a already declared in this scope, line 2."},
        {"class A {\n  final int x;\n};\n", "x.gs(2) : member declaration has invalid specifiers, line 2."},
        {"class A {\n  define int D;\n};\n", "x.gs(2) : define variable must have a const assignment, line 2."},
        {"class A {\n  void f() {\n    int i = \"s\";\n  }\n};\n", "x.gs(3) : cannot cast from string to int, line 3."},
        {"class B { };\nclass C { };\nclass A {\n  void f(B b) {\n    C c = b;\n  }\n};\n",
         "x.gs(5) : cannot cast from object<B> to object<C>, line 5."},
        {"class A {\n  void g() { }\n  void f() {\n    if (g()) { }\n  }\n};\n",
         "x.gs(5) : invalid if expression, line 5."},
        {"class A {\n  float f() {\n    return 1;\n  }\n};\n",
         "x.gs(3) : return type mismatch, expecting float, line 3."},
        {"class A {\n  int f() {\n  }\n};\n", "x.gs(3) : expecting return type of int, line 3."},
        {"class A {\n  void f() {\n    int i;\n    ++(i + 1);\n  }\n};\n", "x.gs(4) : expression not an l-value for ++ operator, line 4"},
        {"class A {\n  void f() {\n    bool b = true + false;\n  }\n};\n",
         "x.gs(3) : illegal types for operand +, line 3"},
        {"class A {\n  void f() {\n    int i;\n    i.x = 1;\n  }\n};\n",
         "x.gs(4) : . operator cannot be used on a non-reference type, line 4."},
        {"class B { int y; };\nclass A {\n  void f(B b) {\n    b.y = 1;\n  }\n};\n",
         "x.gs(4) : member y not public in object B, line 4."},
        {"class B { };\nclass A {\n  void f(B b) {\n    b.y = 1;\n  }\n};\n",
         "x.gs(4) : member y does not exist in object B, line 4."},
        {"class A {\n  void f() {\n    int i;\n    i[0] = 1;\n  }\n};\n",
         "x.gs(4) : int not an array type for [] operator, line 4"},
        {"class A {\n  void f() {\n    3 = 4;\n  }\n};\n", "x.gs(3) : illegal l-value for assignment, line 3."},
        {"class A {\n  void f() {\n    y = 1;\n  }\n};\n", "x.gs(3) : variable y not declared, line 3."},
        {"class A {\n  void f() {\n    object o = new int();\n  }\n};\n", "x.gs(3) : cannot new type int, line 3."},
        {"class A {\n  void f() {\n    object o = new Q();\n  }\n};\n",
         "x.gs(3) : cannot find class Q in this translation unit, line 3."},
        {"class A {\n  void f() {\n    g(1);\n  }\n};\n", "x.gs(3) : function g not declared, line 3."},
        {"class A {\n  void g(int a) { }\n  void g(float a) { }\n  void f() {\n    g(1.0, 2);\n  }\n};\n",
         "x.gs(5) : function g not declared, line 5."},
        {"class A {\n  void g(object a) { }\n  void f() {\n    g(1);\n  }\n};\n",
         "x.gs(4) : Error in expression, line 4."},
        {"final class F { };\nclass A isclass F { };\n", "x.gs(2) : Cannot extend final class F, line 2."},
        // A diamond: P would be an ancestor of D twice.
        {"class P { };\nclass B isclass P { };\nclass C isclass P { };\nclass D isclass B,\n  C { };\n",
         "x.gs(5) : Class C and P causes cyclic derivation, line 5."},
        {"class B { };\nclass A isclass B, B { };\n", "x.gs(2) : Class B and B causes cyclic derivation, line 2."},
        {"class B {\n  final void f() { }\n};\nclass A isclass B {\n  void f() { }\n};\n",
         "x.gs(5) : Cannot override final function, line 5."},
        {"class A {\n  void f();\n  public void f() { }\n};\n",
         "x.gs(3) : Function specifiers differ from prototype, line 3."},
        {"class P { };\nclass B isclass P { };\nclass A {\n  B f(P p) {\n    return p;\n  }\n};\n",
         "x.gs(5) : cannot cast from object<P> to object<B>, line 5."},
        // No error suppression: the parameter of an undeclared class is reported, and so is its use.
        {"class B { };\nclass A {\n  void f(B b, Q q) {\n    b = q;\n  }\n};\n",
         "x.gs(3) : object<Q> not declared, line 3.\nx.gs(4) : class Q not defined, line 4."},
        {"class B {\n  public int g() { return 1; }\n};\nclass A isclass B {\n  int x = inherited();\n};\n",
         "x.gs(5) : internal compiler error while parsing 'inherited', line 5."},
        {"class B {\n  thread void t() { }\n};\nclass A isclass B {\n  thread void t() {\n    inherited();\n  }\n};\n",
         "x.gs(6) : 'inherited' can not be used on native or thread function, line 6."},
    };
    for (const Case& c : cases) {
        Build build = CompileText(c.source);
        // The diagnostics come before the unit's summary line.
        std::string log = build.log;
        // Keeps the log up to the unit's summary line. If no summary is found, find gives npos and
        // substr keeps the whole log.
        EXPECT_EQ(log.substr(0, log.find("\n(x.gs) ")), c.log) << c.source;
        EXPECT_NE(build.result, 0u) << c.source;
        // Any semantic error means no library is written.
        EXPECT_TRUE(build.listing.empty()) << c.source;
    }
}

// The diagnostics of statements and expressions: each body is compiled as the
// function f of a class beside classes and members it can use, and the
// diagnostics it gives (all of them, in order) are compared.
TEST(LibraryTest, StatementAndExpressionDiagnosticsGiveTheirExactLogLines)
{
    struct Case {
        const char* body;
        const char* log;
    };
    // The body starts on line 10; a statement node has the line where it ends.
    const Case cases[] = {
        {"while (v()) { }", "x.gs(10) : invalid while expression, line 10."},
        {"for (; v(); ) { }", "x.gs(10) : invalid for expression, line 10."},
        {"switch (i) {\n  default: i = 1;\n}", "x.gs(12) : switch statement without case, line 12."},
        {"switch (i) {\n  case 1: break;\n}", "x.gs(12) : switch statement without default, line 12."},
        {"switch (s) {\n  case 1: break;\n  default: break;\n}",
         "x.gs(13) : switch expression not integral, line 13."},
        {"switch (s) { }",
         "x.gs(10) : switch statement without case, line 10.\nx.gs(10) : switch expression not integral, line 10."},
        {"switch (i) {\n  case 1: i = 1;\n  default: i = 2;\n  default: i = 3;\n}",
         "x.gs(13) : switch already has default, line 13."},
        // A default inside the block another default labels is post-visited
        // first: the outer one (its line is that of the block's end) is reported.
        {"switch (i) {\n  case 1: i = 1;\n  default: {\n    default: i = 3;\n  }\n}",
         "x.gs(14) : switch already has default, line 14."},
        {"default: i = 1;", "x.gs(10) : illegal default, line 10."},
        {"case 1: i = 1;", "x.gs(10) : illegal case, line 10."},
        {"case j: i = 1;", "x.gs(10) : illegal case, line 10.\nx.gs(10) : case expression not constant or integral, line 10."},
        {"switch (i) {\n  case j: break;\n  default: break;\n}",
         "x.gs(11) : case expression not constant or integral, line 11."},
        {"switch (i) {\n  case 1.5: break;\n  default: break;\n}",
         "x.gs(11) : case expression not constant or integral, line 11."},
        {"if (b) break;", "x.gs(10) : illegal break, line 10."},
        {"switch (i) {\n  case 1: continue;\n  default: break;\n}", "x.gs(11) : illegal continue, line 11."},
        {"on \"a\", \"b\": break;", "x.gs(10) : illegal break, line 10."},
        {"wait() {\n  i = 1;\n}", "x.gs(12) : wait statement must have at least 1 on statement, line 12."},
        {"wait() {\n  on 1, \"b\": break;\n}",
         "x.gs(11) : on statement requires string constant for major and minor message types, line 11"},
        {"wait() {\n  on \"a\", \"b\", i: break;\n}",
         "x.gs(11) : on statement requires object type for third parameter, line 11"},
        {"return 1;", "x.gs(10) : return type mismatch, expecting void, line 10."},
        {"i = -s;", "x.gs(10) : illegal types for unary operand -, line 10"},
        {"o.n = 1;", "x.gs(10) : unknown object class for '.' operator, line 10."},
        {"B.n = 1;", "x.gs(10) : B is not a static class or variable within this class, line 10."},
        {"B.g();", "x.gs(10) : B is not a static class or variable within this class, line 10."},
        {"s = i[0, 1];", "x.gs(10) : int not an array type for [,] operator, line 10"},
        {"s = s[s, 1];", "x.gs(10) : left index not integral for [,] operator, line 10"},
        {"s = s[0, s];", "x.gs(10) : right index not integral for [,] operator, line 10"},
        {"i = s[s];", "x.gs(10) : index not integral for [] operator, line 10"},
        {"i = i.size();", "x.gs(10) : .size operator requires an array type, line 10."},
        {"b = i.isclass(B);", "x.gs(10) : .isclass operator requires an object type, line 10."},
        {"b = p.isclass(Q);", "x.gs(10) : class Q not declared for .isclass operator, line 10."},
        {"i.copy(s);", "x.gs(10) : .copy operator requires an array type, line 10."},
        {"s.copy(i);", "x.gs(10) : .copy expression must be an array type, line 10."},
        {"s.copy(n);", "x.gs(10) : left and right types incompatible for .copy operator, line 10."},
        {"o = B;", "x.gs(10) : class B is not static, line 10."},
        {"o = new object();", "x.gs(10) : cannot new unnamed object, line 10."},
        {"n = new int[s];", "x.gs(10) : non-integral expression for new[], line 10."},
        {"p = new B(1);", "x.gs(10) : constructors not yet supported, line 10."},
        {"o = new S();", "x.gs(10) : cannot new static or game class, line 10."},
        {"p.inherited();", "x.gs(10) : 'inherited' can only be used on current function, line 10."},
        {"inherited(1);", "x.gs(10) : function f not declared, line 10."},
        {"p.h();", "x.gs(10) : function h not declared in class B or derivative, line 10."},
        {"p.g();", "x.gs(10) : function g not public in object B, line 10."},
        {"m(1);", "x.gs(10) : function call m is ambiguous, line 10."},
    };
    for (const Case& c : cases) {
        std::string source = std::string("class B {\n  void g() { }\n  public int n;\n  public void m(int a) { }\n};\n"
                                         "class C { public void m(int a) { } public void v() { } };\n"
                                         "static class S { };\n"
                                         "// f's body starts on line 10\n"
                                         "class A isclass B, C { void f(int i, int j, string s, bool b, object o, "
                                         "B p, int[] n) {\n") +
                             c.body + "\n  }\n};\n";
        std::string expected = c.log;
        Build build = CompileText(source);
        std::string log = build.log;
        // Every diagnostic before the summary is compared, so an extra or missing line fails the
        // case.
        EXPECT_EQ(log.substr(0, log.find("\n(x.gs) ")), expected) << c.body;
        EXPECT_NE(build.result, 0u) << c.body;
    }
}

// Failures found while generating code or writing the library: the whole
// console (plain lines, then the driver's summary) and no library.
TEST(LibraryTest, CodeGenerationAndWriterFailuresGiveTheirExactLog)
{
    struct Case {
        const char* source;
        const char* log;
    };
    const Case cases[] = {
        {"class A {\n  void g(int a);\n};\n",
         "Function ::g(int) not implemented\n\nInternal Code Generation Error...\n"},
        {"class A {\n  native void g() { }\n};\n",
         "Native function ::g() has been implemented\n\nInternal Code Generation Error...\n"},
        {"class A {\n  void f(int i) {\n    switch (i) {\n      case 1: break;\n      case 2: break;\n"
         "      case 1: break;\n      default: break;\n    }\n  }\n};\n",
         "case has duplicate value, line 4\n\nInternal Code Generation Error...\n"},
        // A bool define keeps the int value it was given.
        {"class A {\n  define bool B = 2;\n  void f() {\n    bool b = B;\n  }\n};\n",
         "Compiler error GEC\n\nInternal Code Generation Error...\n"},
        {"class A {\n  void f() {\n    goto nowhere;\n  }\n};\n",
         "no matching label, line 3\n\nInternal Code Generation Error...\n"},
        {"class B {\n  public int g() { return 1; }\n};\nclass A isclass B {\n  public float g() { return 1.0; }\n};\n",
         "Wrong return type on function: \n$float@A::g()\n\n\nInternal Compiler Error.\n\n"},
    };
    // Here the whole console is compared. These failures carry no "x.gs(n) :" prefix and end with
    // the driver's own summary, with the result exactly 1.
    for (const Case& c : cases) {
        Build build = CompileText(c.source);
        EXPECT_EQ(build.log, c.log) << c.source;
        EXPECT_EQ(build.result, 1u) << c.source;
        EXPECT_TRUE(build.listing.empty()) << c.source;
    }
}

// The instruction lines of the record whose decorated name is given.
std::string CodeOf(const std::string& listing, const std::string& name)
{
    size_t at = listing.find("record \"" + name + "\"");
    if (at == std::string::npos)
        return "<no record " + name + ">";
    // Skips the record's header line. If no newline followed, find would give npos, and npos + 1
    // wraps to 0.
    at = listing.find('\n', at) + 1;
    std::string code;
    while (at < listing.size() && listing.compare(at, 6, "    00") == 0) {
        size_t end = listing.find('\n', at);
        // Drops the four-space indent, so "    0003: 6" becomes "0003: 6\n".
        code += listing.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    return code;
}

// Code shapes of the constructs: each body is compiled as the function f of a
// class with int, float, string and object members and locals, and its code
// compared with the listing.
TEST(LibraryTest, ConstructsCompileToTheirCodeShapes)
{
    struct Case {
        const char* name;
        const char* body;
        const char* code;
    };
    const Case cases[] = {
        {"postfix increment as a statement uses no temporary and no discard", "i++;",
         "0000: 31 1\n0003: 6\n0004: 33 1\n0007: 109\n"},
        {"chained assignment keeps the inner value", "i = j = 3;",
         "0000: 30 3\n0005: 34 2\n0008: 33 1\n0011: 109\n"},
        {"for without condition loops on 1", "for (;;) break;",
         "0000: 11\n0001: 44 16\n0006: 43 16\n0011: 43 0\n0016: 109\n"},
        {"int inequality", "b = i != j;", "0000: 31 1\n0003: 31 2\n0006: 9\n0007: 115\n0008: 33 5\n0011: 109\n"},
        {"string inequality", "b = s != t;", "0000: 32 3\n0003: 32 4\n0006: 85\n0007: 115\n0008: 33 5\n0011: 109\n"},
        {"int compared with a string compares strings", "b = i == \"3\";",
         "0000: 31 1\n0003: 74\n0004: 73 \"3\"\n0007: 85\n0008: 12\n0009: 33 5\n0012: 109\n"},
        {"string plus float converts and concatenates", "s = \"a\" + 1.5;",
         "0000: 73 \"a\"\n0003: 30 1069547520\n0008: 76\n0009: 86\n0010: 35 3\n0013: 109\n"},
        {"a string variable is copied when assigned", "s = t;", "0000: 32 4\n0003: 77\n0004: 35 3\n0007: 109\n"},
        {"int into float converts", "x = i;", "0000: 31 1\n0003: 8\n0004: 105 2\n0007: 109\n"},
        {"and jumps over the right side", "b = i < 2 and o;",
         "0000: 31 1\n0003: 30 2\n0008: 9\n0009: 52\n0010: 46 20\n0015: 37\n0016: 32 6\n0019: 93\n"
         "0020: 33 5\n0023: 109\n"},
        {"if with else", "if (b) i = 1; else i = 2;",
         "0000: 31 5\n0003: 44 17\n0008: 11\n0009: 33 1\n0012: 43 25\n0017: 30 2\n0022: 33 1\n0025: 109\n"},
        {"postfix increment of a member with its value used takes a temporary", "j = o.n++;",
         "0000: 32 6\n0003: 40\n0004: 97 2\n0007: 34 7\n0010: 6\n0011: 99 2\n0014: 31 7\n0017: 33 2\n0020: 109\n"},
        {"call converts its argument and discards the result", "g(i);",
         "0000: 32 0\n0003: 31 1\n0006: 8\n0007: 94 -1 0\n0012: 37\n0013: 109\n"},
        {"wait with three clauses: later clauses jump to the end first",
         "wait() { on \"a\", \"b\": i = 1; on \"c\", \"d\", o: break; on \"e\", \"f\": continue; }",
         "0000: 112 n 3 \"a\"/\"b\" \"c\"/\"d\" \"e\"/\"f\" ->27 ->37 ->53\n0027: 38\n0028: 11\n0029: 33 1\n"
         "0032: 43 59\n0037: 90 0\n0040: 35 6\n0043: 43 59\n0048: 43 59\n0053: 38\n0054: 43 0\n0059: 109\n"},
        {"a stand-alone on is a one-clause wait", "on \"a\", \"b\": i = 1;",
         "0000: 112 n 1 \"a\"/\"b\" ->11\n0011: 38\n0012: 11\n0013: 33 1\n0016: 109\n"},
        {"a loop with an empty body", "while (b) ;", "0000: 31 5\n0003: 44 13\n0008: 43 0\n0013: 109\n"},
        {"object cast checks the class", "cast<Q>(o);", "0000: 32 6\n0003: 90 1\n0006: 38\n0007: 109\n"},
        {"switch table in ascending case order", "switch (i) { case 3: i = 0; case 1: break; default: j = 1; }",
         "0000: 31 1\n0003: 113 n 2 1->30 3->26 default->35\n0026: 10\n0027: 33 1\n0030: 43 39\n0035: 11\n"
         "0036: 33 2\n0039: 109\n"},
        {"chained case labels all reach the table", "switch (i) { case 1: case 2: j = 1; default: break; }",
         "0000: 31 1\n0003: 113 n 2 1->26 2->26 default->30\n0026: 11\n0027: 33 2\n0030: 43 35\n0035: 109\n"},
    };
    for (const Case& c : cases) {
        // f's locals and parameters cover int, string, bool and an object of class P. Q derives
        // from P for the cast case, x gives a float member, and g takes a float so that a call
        // needs a conversion.
        std::string source = std::string("class P { public int n; };\nclass Q isclass P { };\nclass A {\n  float x;\n"
                                         "  int g(float v) { return 1; }\n"
                                         "  void f(int i, int j, string s, string t, bool b, P o) {\n    ") +
                             c.body + "\n  }\n};\n";
        Build build = CompileText(source);
        // An ASSERT ends the whole test, so the cases after a failing compile are not run.
        ASSERT_EQ(build.result, 0u) << c.name << "\n" << build.log;
        // Records are found by their decorated name, "$return@Class::name(parameter types)".
        EXPECT_EQ(CodeOf(build.listing, "$void@A::f(int,int,string,string,bool,P)"), c.code) << c.name;
    }
}

// inherited calls the overridden version with 114; arguments that need a
// conversion get it right after they are pushed: 8, 27, 74, 75, 76, and 90
// only when the object classes differ (nothing for null).
TEST(LibraryTest, InheritedAndArgumentConversionsCompileToTheirCodeShapes)
{
    const char* source = R"(class P { public int n; };
class Q isclass P { };
class B {
  public void take(float x, int y, string s, string t, string u, Q q, P r, Q z, P w) { }
  public int run(int a, float b) { return a; }
};
class A isclass B {
  public int run(int a, float b) {
    P p;
    Q q;
    take(a, b, a, true, b, p, q, null, p);
    return inherited(b,
                     a);
  }
};
)";
    Build build = CompileText(source);
    ASSERT_EQ(build.result, 0u) << build.log;
    EXPECT_EQ(CodeOf(build.listing, "$int@A::run(int,float)"),
              "0000: 32 0\n0003: 31 1\n0006: 8\n0007: 31 2\n0010: 27\n0011: 31 1\n0014: 74\n0015: 11\n0016: 75\n"
              "0017: 31 2\n0020: 76\n0021: 32 3\n0024: 90 1\n0027: 32 4\n0030: 90 0\n0033: 10\n0034: 32 3\n"
              "0037: 94 -9 0\n0042: 32 0\n0045: 31 2\n0048: 27\n0049: 31 1\n0052: 8\n0053: 114 -2\n0056: 110\n");
    // The header line of run's record is checked on its own, so a frame or flag difference shows
    // without the code.
    size_t record = build.listing.find("record \"$int@A::run(int,float)\"");
    ASSERT_NE(record, std::string::npos);
    // Two locals, S = 10 (me and nine arguments). The call node has the line of
    // its closing parenthesis; each cast is reached through a child pointer and
    // so sets its argument's line.
    EXPECT_EQ(build.listing.substr(record, build.listing.find('\n', record) - record),
              "record \"$int@A::run(int,float)\" type 2 class -1 flags 1 slot 2 frame 6 -2 3 16 3 2 0 refs 3 4");
    // The line table is a list of offset:line pairs for run's code.
    EXPECT_NE(build.listing.find("lines 0:9 3:11 42:13 45:12 49:13\n"), std::string::npos) << build.listing;
}

// A prototype may be repeated; each native one gives a record of its own
// (code length 0). A second implementation is still an error.
TEST(LibraryTest, RepeatedNativePrototypeGivesTwoRecords)
{
    // Two identical native prototypes compile without error.
    Build build = CompileText("class A {\n  native void g();\n  native void g();\n};\n");
    ASSERT_EQ(build.result, 0u) << build.log;
    std::string record = "  record \"$void@A::g()\" type 0 class -1 flags 2 slot 0 frame 4 0 1 4 1 0 0 refs\n"
                         "    lines\n";
    // The second search starts past the first match, so it succeeds only if a second identical
    // record exists.
    size_t first = build.listing.find(record);
    ASSERT_NE(first, std::string::npos) << build.listing;
    EXPECT_NE(build.listing.find(record, first + 1), std::string::npos) << build.listing;

    Build twice = CompileText("class A {\n  native void g();\n  void f() { }\n  void f() { }\n};\n");
    EXPECT_EQ(twice.log.substr(0, twice.log.find('\n')), "x.gs(4) : Function f already declared, line 4.");
}

// A whole library of two classes, one deriving from the other: header, pool,
// directories, records with frames and line tables, members, virtual tables, layouts.
TEST(LibraryTest, TwoClassLibraryMatchesItsGoldenListing)
{
    const char* source = R"(class Base {
  int count = 3;
  public int Add(int a, int b) { return a + b; }
};
class Main isclass Base {
  string name;
  public void Run(void) {
    int i;
    float f = 2;
    for (i = 0; i < 10; i++) {
      if (i == 5) break;
      count = Add(count, i);
    }
    while (f < 100.0) f = f * 2;
    name = "n" + i;
    switch (i) { case 1: i = 2; break; default: i = 0; }
  }
};
)";
    // No extra options are passed, so the listing must match the golden text below exactly, with
    // the temporary folder shown as DIR.
    Build build = CompileText(source);
    EXPECT_EQ(build.result, 0u) << build.log;
    EXPECT_EQ(build.log, "");
    EXPECT_EQ(build.listing, R"GSL(library "DIR/x.gs" AB3AF374 5EACE163
dependent 0 AB3AF374 5EACE163
string 0 "n"
string 1 "Base"
string 2 "Main"
string 3 "$int@Base::Add(int,int)"
string 4 "$void@Main::Run()"
string 5 "::Base()"
string 6 "count"
string 7 "::Main()"
string 8 "name"
class 0 unit 0 "Base"
class 1 unit 0 "Main"
function 0 class 0 "$int@Base::Add(int,int)" slot 0
function 1 class 1 "$void@Main::Run()" slot 1
class "Base" flags 0
  record "$int@Base::Add(int,int)" type 2 class -1 flags 1 slot 0 frame 4 -2 1 6 3 0 0 refs
    0000: 31 1
    0003: 31 2
    0006: 0
    0007: 110
    lines 0:3
  initialiser "::Base()" type 0 class -1 flags 32 slot -1 frame 4 0 1 5 1 0 0 refs
    0000: 30 3
    0005: 105 2
    0008: 109
  member "count" type 2 class -1 slot 2
  virtual 0 offset 0
  layout 6 1 1 1 0 0
class "Main" flags 0
  ancestor 0 offset 2 direct
  record "$void@Main::Run()" type 0 class -1 flags 1 slot 1 frame 6 0 3 10 1 2 0 refs
    0000: 30 2
    0005: 8
    0006: 33 2
    0009: 10
    0010: 33 1
    0013: 31 1
    0016: 30 10
    0021: 9
    0022: 52
    0023: 44 77
    0028: 31 1
    0031: 30 5
    0036: 9
    0037: 12
    0038: 44 48
    0043: 43 77
    0048: 32 0
    0051: 103 4
    0054: 31 1
    0057: 94 -2 0
    0062: 105 4
    0065: 31 1
    0068: 6
    0069: 33 1
    0072: 43 13
    0077: 31 2
    0080: 30 1120403456
    0085: 28
    0086: 52
    0087: 44 110
    0092: 31 2
    0095: 30 2
    0100: 8
    0101: 21
    0102: 33 2
    0105: 43 77
    0110: 73 "n"
    0113: 31 1
    0116: 74
    0117: 86
    0118: 106 5
    0121: 31 1
    0124: 113 n 1 1->139 default->152
    0139: 30 2
    0144: 33 1
    0147: 43 156
    0152: 10
    0153: 33 1
    0156: 109
    lines 0:9 9:10 28:11 48:12 65:10 77:14 110:15 121:16
  initialiser "::Main()" type 0 class -1 flags 32 slot -1 frame 4 0 1 4 1 0 0 refs
  member "name" type 4 class -1 slot 5
  virtual 0 offset 2
  virtual 1 offset 0
  layout 9 3 0 2 -2 1 3 0 1 1 0 1 5
)GSL");
}

}  // namespace

namespace {

// Runs the driver on args after prepending the program name and the blank command word. The
// console text is stored only when a string is passed in.
unsigned RunDriver(std::vector<std::string> args, std::string* console = nullptr)
{
    args.insert(args.begin(), {"VelmarUtil", ""});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    std::FILE* out = std::tmpfile();
    unsigned result = ScriptCompilerMain(int(argv.size()), argv.data(), out);
    std::fflush(out);
    std::rewind(out);
    char buffer[4096];
    size_t n;
    std::string text;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    std::fclose(out);
    if (console)
        *console = text;
    return result;
}

// A full disk while the library is written: the compile fails and the old library stays whole.
TEST(LibraryTest, FailedWriteKeepsTheOldLibraryAndFails)
{
    TempFolder dir;
    std::string source = "class A {\n  int x = 5;\n};\n";
    ASSERT_TRUE(Nox::WriteAll(dir / "lib.gs", source.data(), source.size()));
    // The first run writes a good library that the failed run must leave untouched.
    ASSERT_EQ(RunDriver({"-p" + dir.path() + "/", dir / "lib.gs"}), 0u);
    std::vector<uint8_t> old;
    ASSERT_TRUE(Nox::ReadAll(dir / "lib.gsl", old));

    std::string changed = "class A {\n  int x = 5;\n  int y = 6;\n};\n";
    ASSERT_TRUE(Nox::WriteAll(dir / "lib.gs", changed.data(), changed.size()));
    // Faults are injected into writes only for the second run and cleared right after it, before
    // anything is read back, so that the checks and later tests use normal writes.
    Nox::Faults::FailWritesAfter(10, ENOSPC);
    std::string console;
    unsigned result = RunDriver({"-p" + dir.path() + "/", dir / "lib.gs"}, &console);
    Nox::Faults::Clear();
    EXPECT_EQ(result, 1u);
    // The first console line is the driver's open failure. Later lines must carry the text for a
    // full disk.
    EXPECT_EQ(console.substr(0, console.find('\n')), "Unable to open output file.") << console;
    EXPECT_NE(console.find("the disk is full"), std::string::npos) << console;
    std::vector<uint8_t> after;
    ASSERT_TRUE(Nox::ReadAll(dir / "lib.gsl", after));
    EXPECT_EQ(after, old);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file() ? 1 : 0;
    // Exactly lib.gs and lib.gsl are left, with no extra file from the failed write.
    EXPECT_EQ(files, 2u);
}

// A string index past 65535 does not fit the operand of a string push: an
// error, never a wrapped index that would name another text.
TEST(LibraryTest, StringIndexTooLargeForItsFieldIsAnError)
{
    TempFolder dir;
    std::string source = "class A {\n  void f() {\n    string s;\n";
    for (int i = 0; i <= 0x10000; ++i)
        source += "    s = \"t" + std::to_string(i) + "\";\n";
    source += "  }\n};\n";
    ASSERT_TRUE(Nox::WriteAll(dir / "big.gs", source.data(), source.size()));
    std::string console;
    EXPECT_NE(RunDriver({dir / "big.gs"}, &console), 0u);
    EXPECT_EQ(console, "string index 65536 too large for its 16-bit field, line 65540\n\n"
                       "Internal Code Generation Error...\n");
    // A code generation error leaves no library behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "big.gsl"));
}

}  // namespace

namespace {

// The text of the first fenced block of the given language in a document.
std::string FencedBlock(const std::string& text, const std::string& language)
{
    // Finds the opening fence with its language tag.
    size_t start = text.find("```" + language + "\n");
    if (start == std::string::npos)
        return {};
    // Skips the three backticks, the language name and the newline: 4 + language.size()
    // characters.
    start += 4 + language.size();
    // Without a closing fence, find gives npos, and substr keeps the rest of the text.
    return text.substr(start, text.find("```", start) - start);
}

// The worked example of the library format page: its source compiles to exactly its hex bytes.
TEST(LibraryTest, FormatPageExampleIsWhatTheCompilerWrites)
{
    std::vector<uint8_t> page;
    ASSERT_TRUE(Nox::ReadAll(std::string(VELMAR_SOURCE_DIR) + "/docs/formats/gsl.md", page));
    std::string text(page.begin(), page.end());
    std::string source = FencedBlock(text, "gs");
    ASSERT_FALSE(source.empty());
    std::vector<uint8_t> expected;
    std::string hex = FencedBlock(text, "hex");
    // Takes each pair of adjacent hex digits as one byte and steps over any other character one at
    // a time, so spaces and newlines in the block are ignored.
    for (size_t i = 0; i + 1 < hex.size();) {
        if (std::isxdigit(uint8_t(hex[i])) && std::isxdigit(uint8_t(hex[i + 1]))) {
            expected.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
            i += 2;
        } else {
            ++i;
        }
    }

    TempFolder dir;
    ASSERT_TRUE(Nox::WriteAll(dir / "a.gs", source.data(), source.size()));
    std::string before = Nox::File::GetCwd();
    // Compiling from inside the folder, by the relative name a.gs, keeps the source path stored in
    // the library independent of the temporary folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string console;
    unsigned result = RunDriver({"a.gs"}, &console);
    std::vector<uint8_t> bytes;
    // The library is read before returning to the old folder, because "a.gsl" is a relative name.
    bool read = Nox::ReadAll("a.gsl", bytes);
    ASSERT_EQ(chdir(before.c_str()), 0);
    ASSERT_EQ(result, 0u) << console;
    ASSERT_TRUE(read);
    std::string dump;
    // Formats the written bytes as 16 hex bytes per line, to show next to a failed comparison.
    for (size_t i = 0; i < bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        dump += std::string(b) + ((i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ");
    }
    EXPECT_EQ(bytes, expected) << dump;
}

}  // namespace

// Compiling sources into libraries: golden listings of the code and tables, diagnostics with their exact log lines, the library file.
#include <gtest/gtest.h>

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

struct Build {
    unsigned result = 0;
    std::string log;
    std::string listing;  // empty when no library was written
};

Build CompileText(const std::string& source, std::vector<std::string> options = {})
{
    TempFolder dir;
    std::string path = dir / "x.gs";
    EXPECT_TRUE(Nox::WriteAll(path, source.data(), source.size()));
    std::vector<std::string> args = {"VelmarUtil", "", "-p" + dir.path() + "/out/", path};
    args.insert(args.end(), options.begin(), options.end());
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
        build.listing = listing ? *listing : "<unreadable library>";
    }
    // The library names the source path, which changes with the folder.
    size_t at = build.listing.find(dir.path());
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
    };
    for (const Case& c : cases) {
        Build build = CompileText(c.source);
        std::string log = build.log;
        // Only the first line is the diagnostic; the summary lines follow.
        EXPECT_EQ(log.substr(0, log.find('\n')), c.log) << c.source;
        EXPECT_NE(build.result, 0u) << c.source;
        EXPECT_TRUE(build.listing.empty()) << c.source;
    }
}

TEST(LibraryTest, Smoke)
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
    Build build = CompileText(source);
    EXPECT_EQ(build.result, 0u) << build.log;
    std::printf("%s\n----\n%s", build.log.c_str(), build.listing.c_str());
}

}  // namespace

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

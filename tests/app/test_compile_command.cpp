// The compile command: it runs the compiler driver in the start directory and fails on compile errors.
#include "app/CommandTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/File.h"
#include "tests/support/TempFolder.h"

namespace {

struct Outcome {
    bool failed = false;
    std::string console;
};

Outcome RunCompileCommand(const std::string& startDirectory, std::vector<std::string> words)
{
    std::vector<char*> argv;
    std::string program = "VelmarUtil";
    argv.push_back(program.data());
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    FILE* console = tmpfile();
    AppContext context;
    context.console = console;
    context.startDirectory = startDirectory;
    ResultsLog log;
    Outcome out;
    out.failed = DispatchCommand(log, context, int(argv.size() - 1), argv.data());
    fflush(console);
    rewind(console);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, console)) > 0)
        out.console.append(buffer, n);
    fclose(console);
    return out;
}

TEST(CompileCommandTest, RelativeSourceIsReadFromTheStartDirectory)
{
    TempFolder dir;
    std::string text = "class A\n{\n  int x\n};\n";
    ASSERT_TRUE(Nox::WriteAll(dir / "unit.gs", text.data(), text.size()));
    std::string before = Nox::File::GetCwd();

    Outcome broken = RunCompileCommand(dir.path(), {"compile", "unit.gs"});
    EXPECT_TRUE(broken.failed);
    EXPECT_EQ(broken.console, "unit.gs(4) : parse error, line 4\n\nBuild Failed...\n");
    EXPECT_EQ(Nox::File::GetCwd(), before);

    Outcome missing = RunCompileCommand(dir.path(), {"compile", "-s", "other.gs"});
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.console, "");
}

}  // namespace

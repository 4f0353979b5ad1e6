// The compile command: it runs the compiler driver in the start directory and fails on compile errors.
#include "app/CommandTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/File.h"
#include "tests/app/DispatchRun.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(CompileCommandTest, RelativeSourceIsReadFromTheStartDirectory)
{
    TempFolder dir;
    std::string text = "class A\n{\n  int x\n};\n";
    ASSERT_TRUE(Nox::WriteAll(dir / "unit.gs", text.data(), text.size()));
    std::string before = Nox::File::GetCwd();

    DispatchOutcome broken = Dispatch({"compile", "unit.gs"}, dir.path());
    EXPECT_TRUE(broken.failed);
    EXPECT_EQ(broken.console, "unit.gs(4) : parse error, line 4\n\nBuild Failed...\n");
    EXPECT_EQ(Nox::File::GetCwd(), before);

    DispatchOutcome missing = Dispatch({"compile", "-s", "other.gs"}, dir.path());
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.console, "");
}

}  // namespace

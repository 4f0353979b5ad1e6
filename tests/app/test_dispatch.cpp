// Command dispatcher: command words, argument checks and their messages, console output.
#include "app/CommandTable.h"
#include "app/WorkingDirectory.h"
#include "tests/app/DispatchRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Outcome = DispatchOutcome;

std::string ErrorReport(std::string_view message)
{
    // The report for a single error with no asset: the "<NULL>" item line, then the totals line.
    return "- <NULL> : " + std::string(message) + "\nOK (1 Errors, 0 Warnings)\n";
}

TEST(DispatchTest, ArgumentChecksReportTheirMessage)
{
    struct Case {
        std::vector<std::string> args;
        std::string_view message;
    };
    const std::string_view asset = "Missing AssetID parameter.";
    // An empty argument counts as missing, and command words and flags match in any case ("EDIT",
    // "-A"). Each case must fail with exactly this one message and print nothing to the console.
    const Case cases[] = {
        {{}, kInvalidArgumentMessage},
        {{""}, kInvalidArgumentMessage},
        {{"help"}, kInvalidArgumentMessage},
        {{"norender"}, kInvalidArgumentMessage},
        {{"editx", "<kuid:1:2>"}, kInvalidArgumentMessage},
        {{"setlanguage"}, "Missing input langauge id parameter."},
        {{"setlanguage", ""}, "Missing input langauge id parameter."},
        {{"setlanguage", "xx"}, "Unknown language code."},
        {{"setlanguage", "usa"}, "Unknown language code."},
        {{"installcdp"}, "Missing input filepath parameter."},
        {{"installcdp", "", "/My Files/a.cdp"}, "Missing input filepath parameter."},
        {{"installfrompath"}, "Missing input path parameter."},
        {{"installfrompath", "/no/such/folder/anywhere"}, "Invalid input path."},
        {{"importconsists"}, "Missing input path parameter."},
        {{"edit"}, asset},
        {{"EDIT", ""}, asset},
        {{"printconfig"}, asset},
        {{"commit"}, asset},
        {{"revert"}, asset},
        {{"delete"}, asset},
        {{"status"}, asset},
        {{"validate"}, asset},
        {{"compresstexture"}, asset},
        {{"compile"}, "Invalid file path."},
        {{"compile", ""}, "Invalid file path."},
        {{"encrypt"}, "Invalid file path."},
        {{"encrypt", "script.txt"}, "Invalid file path."},
        {{"searchbycategory", "-a"}, "Missing category parameter."},
        {{"searchbycategory", "-A", ""}, "Missing category parameter."},
        {{"createcdp"}, "Missing output path parameter."},
        {{"createcdp", "out.zip", "<kuid:1:2>"}, "The output filename must have a .cdp extension."},
        {{"createcdp", "out", "<kuid:1:2>"}, "The output filename must have a .cdp extension."},
        {{"createcdp", "pack.cdp/out", "<kuid:1:2>"}, "The output filename must have a .cdp extension."},
        {{"createcdp", "out.cdp", "junk"}, "Invalid AssetID."},
        {{"createcdp", "out.cdp", "kuid 1 2"}, "Invalid AssetID."},
        {{"dlsparse"}, "Missing CDP filepath."},
        {{"importconsists", "/nonexistent/Consists.txt"}, "Invalid input path."},
    };
    for (const Case& c : cases) {
        // The command word labels each failure; a case without arguments is labelled "(none)".
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        Outcome out = Dispatch(c.args);
        EXPECT_TRUE(out.failed) << label;
        EXPECT_EQ(out.report, ErrorReport(c.message)) << label;
        EXPECT_EQ(out.console, "") << label;
    }
}

TEST(DispatchTest, ArgumentsThatPassTheChecksReachTheOperation)
{
    // These pass every check; whatever the operation then reports, it is none of the check messages.
    // (encrypt is left out: its operation reports a failed copy with the check's own message.)
    const std::vector<std::string> cases[] = {
        {"setlanguage", "De"},
        {"setlanguage", "hu"},
        {"installcdp", "/My Files/Pack.cdp"},
        {"edit", "<kuid:1:2>"},
        {"edit", "not a kuid"},
        {"compile", "-s"},
        {"searchbycategory"},
        {"searchbycategory", "-a", "cmp"},
        {"createcdp", "Out.CDP", "1:2"},
        {"createcdp", "/tmp/" + std::string(300, 'p') + ".cdp", "1:2"},
        {"backupkeywords"},
        {"repairdatabase", "PATCHER"},
    };
    // Leading fragments of the check messages; finding any of them in a report means an argument
    // check rejected the call.
    const std::string_view checks[] = {"Missing", "Unknown language", "Invalid file path.", "Invalid input path.",
                                       "must have a .cdp", "Invalid AssetID.", "Invalid argument"};
    // Operations may write files (a keyword backup, a package) relative to the working directory.
    auto scratch = std::filesystem::temp_directory_path() / ("VelmarDispatchRun" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    ScopedWorkingDirectory inScratch(scratch.string());
    for (const auto& args : cases) {
        Outcome out = Dispatch(args);
        // Only the absence of check messages is tested, so operations that fail for other reasons
        // still pass.
        for (std::string_view check : checks)
            EXPECT_EQ(out.report.find(check), std::string::npos) << args[0] << ": " << out.report;
    }
    std::filesystem::remove_all(scratch);
}

TEST(DispatchTest, FolderPathsKeepTheirCase)
{
    // Lower-casing would miss a folder with capitals on a case-sensitive file system.
    auto folder = std::filesystem::temp_directory_path() / ("VelmarDispatch" + std::to_string(getpid())) / "MixedCase";
    std::filesystem::create_directories(folder);
    Outcome out = Dispatch({"installfrompath", folder.string()});
    EXPECT_EQ(out.report.find("Invalid input path."), std::string::npos) << out.report;
    // Removing the parent also removes the pid-named folder made for this test.
    std::filesystem::remove_all(folder.parent_path());
}

TEST(DispatchTest, ConsoleCommands)
{
    struct Case {
        std::vector<std::string> args;
        std::string console;
    };
    // version ignores extra words. echo prints each argument followed by a space and then a
    // newline, so "a" and "b c" give "a b c \n", and an empty argument leaves a leading space.
    const Case cases[] = {
        {{"version"}, "Build 39979\n"},
        {{"VERSION", "extra"}, "Build 39979\n"},
        {{"echo"}, "\n"},
        {{"echo", "a", "b c"}, "a b c \n"},
        {{"Echo", "", "X"}, " X \n"},
    };
    for (const Case& c : cases) {
        Outcome out = Dispatch(c.args);
        EXPECT_FALSE(out.failed) << c.args[0];
        EXPECT_EQ(out.console, c.console) << c.args[0];
        EXPECT_EQ(out.report, "OK (0 Errors, 0 Warnings)\n") << c.args[0];
    }
}

TEST(DispatchTest, InvalidArgumentLeavesABlankLine)
{
    // The message for an unknown word is followed by an extra blank line in the report, which the
    // other check errors do not have.
    EXPECT_EQ(Dispatch({"nonsense"}).report,
              "- <NULL> : Invalid argument, please check the help for the list of valid argument\n\n"
              "OK (1 Errors, 0 Warnings)\n");
}

TEST(DispatchTest, TexturePathResolution)
{
    struct Case {
        const char* parameter;
        const char* want;
    };
    // Absolute paths come back untouched, even with ".." and "//". Relative ones are joined to the
    // working folder and normalised, with backslashes taken as separators: "./a\\b.texture.txt"
    // becomes "/work/dir/a/b.texture.txt".
    const Case cases[] = {
        {"/abs/Loco.texture.txt", "/abs/Loco.texture.txt"},
        {"/abs/../x//y.texture.txt", "/abs/../x//y.texture.txt"},
        {"Loco.texture.txt", "/work/dir/Loco.texture.txt"},
        {"sub/../Other/t.texture.txt", "/work/dir/Other/t.texture.txt"},
        {"./a\\b.texture.txt", "/work/dir/a/b.texture.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveTexturePath(c.parameter, "/work/dir"), c.want) << c.parameter;
    // Longer than a path object holds: still absolute, still unchanged.
    const std::string longAbsolute = "/abs/" + std::string(300, 'd') + "/t.texture.txt";
    EXPECT_EQ(ResolveTexturePath(longAbsolute, "/work/dir"), longAbsolute);
}

} // namespace

// repairdatabase from the command line: the progress line on a terminal, nothing extra elsewhere, Ctrl-C as cancel.
#include "app/ConsoleTask.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "tests/support/Shell.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kErase = "\r\x1b[K";

class RepairConsole : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path program = fs::path(VELMAR_BINARY_DIR) / "app/VelmarUtil";
        if (!fs::exists(program))
            GTEST_SKIP() << "VelmarUtil is not built";
        root_ = temp_.path();
        fs::create_directories(root_ + "/bin/KMXData");
        fs::create_directories(root_ + "/data");
        fs::copy_file(program, root_ + "/bin/VelmarUtil");
        fs::copy_file(fs::path(VELMAR_BINARY_DIR) / "data/interfacetext.chump", root_ + "/data/interfacetext.chump");
        fs::copy(fs::path(VELMAR_TEST_DATA) / "rebuild_install", root_, fs::copy_options::recursive);
    }

    // Runs a shell command in bin/ and returns what it wrote to its standard output.
    std::string Shell(const std::string& command, int* status = nullptr)
    {
        // No input: the test may run without any standard input at all.
        return RunShell("cd '" + root_ + "/bin' && (" + command + ") </dev/null", status);
    }

    // The program run on a pseudo-terminal (script from util-linux): what the terminal received.
    std::string OnTerminal(const std::string& arguments)
    {
        return Shell("script -qec \"./VelmarUtil " + arguments + "\" /dev/null");
    }

    std::string Read(const std::string& relative)
    {
        std::ifstream file(root_ + "/" + relative, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder temp_;
    std::string root_;
};

TEST_F(RepairConsole, NothingExtraWhenStandardErrorIsAFile)
{
    struct Case {
        const char* arguments;
        const char* change;  // a file to add before the run, relative to the root
        int status;
        const char* out;
    } cases[] = {
        {"repairdatabase", nullptr, 0, "Repairing asset database (this may take some time)\nOK (0 Errors, 0 Warnings)\n"},
        {"repairdatabase", "base/scenery/shed/more.txt", 255,
         "Repairing asset database (this may take some time)\n"
         "- <kuid:-3:1002> : <kuid:-3:1002> was changed outside the database and has been re-read.\n"
         "OK (1 Errors, 0 Warnings)\n"},
        {"repairdatabase patcher", "base/scenery/shed/again.txt", 0,
         "; <NULL> : 1 built-in assets were refreshed.\nOK (0 Errors, 0 Warnings)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        if (c.change)
            std::ofstream(root_ + "/" + c.change) << "x";
        int status = -1;
        Shell(std::string("./VelmarUtil ") + c.arguments + " >out.txt 2>err.txt", &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Read("bin/out.txt"), c.out);
        EXPECT_EQ(Read("bin/err.txt"), "");
    }
}

TEST_F(RepairConsole, TerminalShowsOneUpdatingLineErasedBeforeTheResults)
{
    if (Shell("command -v script").empty())
        GTEST_SKIP() << "script (util-linux) is not installed";
    // Results to a file, progress to the terminal: the results are exactly those of a script.
    const std::string terminal = OnTerminal("repairdatabase > out.txt");
    EXPECT_EQ(Read("bin/out.txt"), "Repairing asset database (this may take some time)\nOK (0 Errors, 0 Warnings)\n");
    ASSERT_TRUE(terminal.starts_with("\rRepairing the asset database")) << terminal;
    ASSERT_TRUE(terminal.ends_with(kErase)) << terminal;
    for (const char* status : {": Erasing cached data", ": Looking for removed assets", ": Looking for new assets",
                               ": Looking for changed assets", ": Working out dependencies"})
        EXPECT_NE(terminal.find(std::string("Repairing the asset database") + status), std::string::npos) << status;
    // One line, redrawn in place: no line feed, and never "100%" while the work runs.
    EXPECT_EQ(terminal.find('\n'), std::string::npos);
    EXPECT_EQ(terminal.find("100%"), std::string::npos);

    // Both on the terminal: the line is gone before the first result line is printed.
    std::ofstream(root_ + "/base/scenery/shed/more.txt") << "x";
    const std::string both = OnTerminal("repairdatabase");
    const size_t results = both.find("- <kuid:-3:1002>");
    ASSERT_NE(results, std::string::npos) << both;
    EXPECT_EQ(both.rfind(kErase, results), results - kErase.size()) << both;
    EXPECT_EQ(both.find("\x1b", results), std::string::npos);
    EXPECT_TRUE(both.starts_with("Repairing asset database (this may take some time)\r\n\r")) << both;
}

TEST_F(RepairConsole, CtrlCStopsTheRepairWhichFailsAndLeavesAReadableIndex)
{
    // Enough assets, all changed after the index was written, that the repair is still re-reading
    // them when the signal comes.
    for (int n = 0; n < 1000; ++n) {
        const std::string folder = root_ + "/local/hash-" + std::to_string(10 + n % 80) + "/asset " + std::to_string(n);
        fs::create_directories(folder);
        std::ofstream(folder + "/config.txt") << "kuid <kuid:700:" << n << ">\nkind scenery\nusername \"Asset " << n
                                              << "\"\n";
    }
    int status = -1;
    Shell("./VelmarUtil authors >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    for (int n = 0; n < 1000; ++n)
        std::ofstream(root_ + "/local/hash-" + std::to_string(10 + n % 80) + "/asset " + std::to_string(n) + "/more.txt")
            << n;

    const std::string out = root_ + "/bin/out.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        (void)!chdir((root_ + "/bin").c_str());
        execl("./VelmarUtil", "VelmarUtil", "repairdatabase", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The first line is printed once Ctrl-C already means cancel.
    for (int waited = 0; Read("bin/out.txt").empty() && waited < 30000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);
    int wait = 0;
    ASSERT_EQ(waitpid(pid, &wait, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait)) << "ended by signal " << WTERMSIG(wait);
    EXPECT_EQ(WEXITSTATUS(wait), 255);
    const std::string text = Read("bin/out.txt");
    EXPECT_NE(text.find("- <NULL> : The database repair was cancelled; the remaining steps were skipped.\n"),
              std::string::npos)
        << text;

    // The index written on the way out loads, and a full repair afterwards finishes the work.
    Shell("./VelmarUtil repairdatabase >/dev/null 2>&1", &status);
    EXPECT_EQ(Shell("./VelmarUtil repairdatabase 2>/dev/null", &status),
              "Repairing asset database (this may take some time)\nOK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
}

TEST(ConsoleTask, CtrlCCancelsTheTaskAndAFileGetsNoProgress)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    {
        ConsoleTask task(file);
        EXPECT_FALSE(task.ShowsProgress());
        task.SetTitle("title");
        task.SetStatus("status");
        task.SetItem(1, 2, "<kuid:1:2>");
        task.Finished();
        raise(SIGINT);
        EXPECT_TRUE(task.IsCancelled());
    }
    EXPECT_EQ(ftell(file), 0);
    fclose(file);
}

} // namespace

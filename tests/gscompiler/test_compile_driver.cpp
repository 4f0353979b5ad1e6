// Compiler driver: options, the build log and its file, source search with includes and scrambled sources, unit CRCs.
#include "gscompiler/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/File.h"
#include "soup/ScriptFile.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace GSCompiler;

// ASSERT_TRUE here can only return from Write, not from the calling test, so a failed write is
// recorded as a failure and the test goes on with the missing file.
void Write(const std::string& path, std::string_view text)
{
    ASSERT_TRUE(Nox::WriteAll(path, text.data(), text.size())) << path;
}

// Copies the file's bytes into a string one char per byte, so a log file can be compared directly
// with captured console text. The result of Nox::ReadAll is not checked.
std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes;
    Nox::ReadAll(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Holds one driver run: the value ScriptCompilerMain returned and everything it wrote to its
// output stream.
struct DriverRun {
    // The number of compile errors the driver reports: one per failing unit, so two broken units
    // give 2.
    unsigned result = 0;
    std::string console;
};

// Builds the argument vector the driver expects and captures what it prints. args is taken by
// value because argv holds pointers into its strings, and into program and blank, which all
// outlive the call.
DriverRun Compile(std::vector<std::string> args)
{
    std::vector<char*> argv;
    std::string program = "/opt/sim/bin/VelmarUtil";
    std::string blank;
    // Since C++17, std::string::data() on a non-const string gives the char* that argv needs.
    argv.push_back(program.data());
    argv.push_back(blank.data());  // the command word, blanked by the dispatcher
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The driver writes to an anonymous temporary file instead of stdout, so each run's console
    // text can be read back on its own.
    std::FILE* out = std::tmpfile();
    DriverRun run;
    run.result = ScriptCompilerMain(int(argv.size()), argv.data(), out);
    // The stream is flushed and then rewound before it is read, so buffered output is in the file
    // and reading starts at its first byte.
    std::fflush(out);
    std::rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        run.console.append(buffer, n);
    std::fclose(out);
    return run;
}

// A source that compiles with no diagnostics. Tests use it wherever a library should be written
// and the console should stay empty.
const char* const kClean = "class A\n{\n  int x;\n};\n";

TEST(CompileDriverTest, DiagnosticsOfEveryUnitReachTheLog)
{
    TempFolder dir;
    std::string lib = dir / "lib";
    std::filesystem::create_directories(lib);
    struct Case {
        const char* name;
        std::string main;
        // An empty include text means that no lib/inc.gs exists for the case.
        std::string include;  // written as lib/inc.gs when not empty
        std::vector<std::string> options;
        unsigned result;
        std::string console;
    };
    const Case cases[] = {
        {"syntax error", "class A {\n  void f() {\n    x && y;\n  }\n};\n", "", {}, 1,
         "main.gs(3) : parse error, line 3\n\nBuild Failed...\n"},
        {"missing include", "include \"missing.gs\"\nclass A { };\n", "", {}, 1,
         "missing.gs(0) : Could not read file  missing.gs.\n\nBuild Failed...\n"},
        {"include found through -i", "include \"INC.GS\"\nclass A { };\n", "class B\n{\n  int y\n};\n",
         {"-i" + lib + "/"}, 1, "inc.gs(4) : parse error, line 4\n\nBuild Failed...\n"},
        {"include folder without separator", "include \"inc.gs\"\nclass A { };\n", "class B {\n",
         {"-i" + lib}, 1, "inc.gs(2) : parse error, line 2\n\nBuild Failed...\n"},
        {"clean source", kClean, "", {}, 0, ""},
        {"clean include", "include \"inc.gs\"\nclass A { };\n", "class B { };\n", {"-i" + lib + "/"}, 0, ""},
    };
    // The same folder is reused by every case, so main.gs is overwritten each time.
    for (const Case& c : cases) {
        Write(dir / "main.gs", c.main);
        // Removes the previous case's include so that a case without one really has none.
        // std::filesystem::remove returns false, without throwing, when the file is absent.
        std::filesystem::remove(lib + "/inc.gs");
        if (!c.include.empty())
            Write(lib + "/inc.gs", c.include);
        // Options go before the source path, as the driver reads its arguments in order.
        std::vector<std::string> args = c.options;
        args.push_back(dir / "main.gs");
        DriverRun run = Compile(args);
        EXPECT_EQ(run.result, c.result) << c.name;
        EXPECT_EQ(run.console, c.console) << c.name;
    }
}

TEST(CompileDriverTest, MissingSourceAndSeveralErrorsAreCounted)
{
    TempFolder dir;
    DriverRun missing = Compile({dir / "nothing.gs"});
    EXPECT_EQ(missing.result, 1u);
    EXPECT_EQ(missing.console, "nothing.gs(0) : Could not read file  nothing.gs.\n\nBuild Failed...\n");

    // Two units with errors: each counts.
    Write(dir / "main.gs", "include \"a.gs\"\ninclude \"b.gs\"\nclass A { };\n");
    // b.gs is never written. main.gs then has two failing units, a parse error in a.gs and the
    // unreadable b.gs. Each counts, so the result is 2, and they are logged in include order.
    Write(dir / "a.gs", "class A {");
    DriverRun two = Compile({dir / "main.gs"});
    EXPECT_EQ(two.result, 2u);
    EXPECT_EQ(two.console, "a.gs(1) : parse error, line 1\nb.gs(0) : Could not read file  b.gs.\n\nBuild Failed...\n");
}

TEST(CompileDriverTest, ScrambledSourceIsCompiledAsItsPlainUnit)
{
    TempFolder dir;
    // ScriptFile writes the text in its scrambled .gse form. The driver must then read it back as
    // the plain unit x.gs.
    ScriptFile script;
    std::string text = "class A {\n  int;\n};\n";
    script.SetText({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(script.Save({}, dir / "x.gse"));
    DriverRun run = Compile({dir / "x.gse"});
    EXPECT_EQ(run.console, "x.gs(2) : parse error, line 2\n\nBuild Failed...\n");

    // The path is typed in capitals while x.gse is on disk. It is still found, and the unit name
    // stays lower-case.
    EXPECT_EQ(Compile({dir / "X.GSE"}).console, "x.gs(2) : parse error, line 2\n\nBuild Failed...\n");

    // A plain x.gs beside it is the one read.
    Write(dir / "x.gs", kClean);
    // The plain x.gs is clean. An empty console shows that it was read in place of the broken
    // scrambled text, and the library is written beside the source because no -p was given.
    EXPECT_EQ(Compile({dir / "x.gse"}).console, "");
    EXPECT_TRUE(std::filesystem::exists(dir / "x.gsl"));
}

// Unit names are looked up lower-cased; files whose names carry capitals are still found, the
// library keeps the typed name, and includes named in another case than on disk are read too.
TEST(CompileDriverTest, SourcesAreFoundWithoutRegardToCase)
{
    TempFolder dir;
    Write(dir / "Signal.gs", "include \"Parts.GS\"\nclass A { };\n");
    Write(dir / "parts.gs", "class B {");
    // The parse error in the include is reported under the on-disk, lower-case name parts.gs,
    // although main names it "Parts.GS".
    EXPECT_EQ(Compile({dir / "Signal.gs"}).console, "parts.gs(1) : parse error, line 1\n\nBuild Failed...\n");

    Write(dir / "parts.gs", "class B { };\n");
    EXPECT_EQ(Compile({dir / "Signal.gs"}).console, "");
    // The library name keeps the capital S of the typed Signal.gs.
    EXPECT_TRUE(std::filesystem::exists(dir / "Signal.gsl"));
}

TEST(CompileDriverTest, LongIncludePathIsReportedNotCut)
{
    TempFolder dir;
    // A folder path of 255 characters: "<folder>inc.gs" is 261 long, and cut to
    // the old 260-byte buffer it would name "<folder>inc." instead.
    std::string folder = dir.path() + "/";
    // Pads the folder to exactly 255 characters. If dir.path() plus "/" is L characters long, L +
    // (255 - L - 1) d's + "/" = 255. This needs the temporary path to be shorter than 254
    // characters.
    folder += std::string(255 - folder.size() - 1, 'd') + "/";
    ASSERT_EQ(folder.size(), 255u);
    std::filesystem::create_directories(folder);
    Write(folder + "inc.gs", "class B { };\n");
    // Both the full name and its shortened form exist. The expected "Could not read" line and
    // result 1 show that the long path is rejected, not read under either name.
    Write(folder + "inc.", "class B { };\n");
    Write(dir / "main.gs", "include \"inc.gs\"\nclass A { };\n");
    DriverRun run = Compile({"-i" + folder, dir / "main.gs"});
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(run.console, "inc.gs(0) : Could not read file  inc.gs.\n\nBuild Failed...\n");
}

TEST(CompileDriverTest, SilentLogFileIsAppendedTo)
{
    TempFolder dir;
    Write(dir / "main.gs", "class A {");
    std::string logFile = dir / "build.log";
    // With -s the console stays empty, but -b still writes the diagnostics to the log file.
    DriverRun first = Compile({"-s", "-b" + logFile, dir / "main.gs"});
    EXPECT_EQ(first.result, 1u);
    EXPECT_EQ(first.console, "");
    // The extra options change nothing on the console: -o takes no value from the "-c" that
    // follows it, and -c, -t, -l, - and -x add no output of their own.
    DriverRun second = Compile({"-b" + logFile, "-o", "-c", "-t", "-l", "-", "-x", dir / "main.gs"});
    EXPECT_EQ(second.console, "main.gs(1) : parse error, line 1\n\nBuild Failed...\n");
    // The log holds both runs' lines. This shows that the silent run wrote the same text it would
    // have printed, and that -b appends instead of truncating.
    EXPECT_EQ(ReadText(logFile), second.console + second.console);
    // A log file that cannot be opened is skipped; the console still gets the lines.
    DriverRun unwritable = Compile({"-b" + dir.path() + "/no/such/folder/x.log", dir / "main.gs"});
    EXPECT_EQ(unwritable.console, second.console);
}

// -b, -p, -i and -o take their value attached ("-pout/") or as the next
// argument ("-p out/"); either way the library lands in the -p folder, the
// include is found, the log file is written and -o names nothing.
TEST(CompileDriverTest, OptionValuesAttachedOrSpaced)
{
    // Each pass gets a fresh TempFolder, so build.log only ever holds that pass's output.
    for (bool spaced : {false, true}) {
        TempFolder dir;
        std::filesystem::create_directories(dir / "out");
        std::filesystem::create_directories(dir / "inc");
        Write(dir / "x.gs", "include \"b.gs\"\nclass A isclass B {\n  int y\n};\n");
        Write(dir / "inc/b.gs", "class B { };\n");
        std::vector<std::string> args;
        // The -p value ends in a separator, and the -i value deliberately does not.
        for (auto [letter, value] : {std::pair<std::string, std::string>{"-p", dir / "out/"},
                                     {"-i", dir / "inc"},
                                     {"-b", dir / "build.log"},
                                     {"-o", "other.gsl"}}) {
            if (spaced) {
                args.push_back(letter);
                args.push_back(value);
            } else {
                args.push_back(letter + value);
            }
        }
        args.push_back(dir / "x.gs");
        std::string name = spaced ? "spaced" : "attached";
        DriverRun failed = Compile(args);
        EXPECT_EQ(failed.result, 1u) << name;
        EXPECT_EQ(failed.console, "x.gs(4) : parse error, line 4\n\nBuild Failed...\n") << name;
        // The log file receives exactly the console text of this failed run.
        EXPECT_EQ(ReadText(dir / "build.log"), failed.console) << name;

        // The same source with the semicolon restored. This second run must succeed with the same
        // arguments.
        Write(dir / "x.gs", "include \"b.gs\"\nclass A isclass B {\n  int y;\n};\n");
        DriverRun run = Compile(args);
        EXPECT_EQ(run.result, 0u) << name << run.console;
        // The library goes to the -p folder and nowhere else. The -o value "other.gsl" is not used
        // as a name, either there or in the current folder.
        EXPECT_TRUE(std::filesystem::exists(dir / "out/x.gsl")) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.gsl")) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out/other.gsl")) << name;
        EXPECT_FALSE(std::filesystem::exists("other.gsl")) << name;
    }

    // A value is never taken from an option: "-p -s" is an empty -p (the
    // current folder) followed by -s; a spaced -o value is not the source.
    TempFolder dir;
    Write(dir / "x.gs", kClean);
    // The current folder is saved and switched to dir, so that the relative names x.gs, out and
    // x.gsl resolve inside the temporary folder.
    std::string before = Nox::File::GetCwd();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Had y.gs been taken as a second source, the last source would win and the run would fail,
    // since y.gs does not exist. A result of 0 shows it was consumed as the -o value.
    DriverRun run = Compile({"x.gs", "-p", "-s", "-o", "y.gs"});
    // Results are stored in plain bools and checked only after the working folder is restored.
    // That way, no failing check runs while the process still sits in the temporary folder.
    bool written = std::filesystem::exists("x.gsl");
    // A spaced value without a final separator loses its last name too.
    std::filesystem::remove("x.gsl");
    std::filesystem::create_directories("out");
    // A spaced "-p out" with no trailing separator leaves only the current folder, so x.gsl is
    // written there and not in out.
    DriverRun cut = Compile({"-p", "out", "x.gs"});
    bool cutHere = std::filesystem::exists("x.gsl") && !std::filesystem::exists("out/x.gsl");
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(run.result, 0u) << run.console;
    EXPECT_EQ(run.console, "");
    EXPECT_TRUE(written);
    EXPECT_EQ(cut.result, 0u) << cut.console;
    EXPECT_TRUE(cutHere);
}

TEST(CompileDriverTest, LastSourceWinsUsageAndReference)
{
    TempFolder dir;
    Write(dir / "bad.gs", "class");
    Write(dir / "good.gs", kClean);
    // Only the last source named is compiled. bad.gs, which would fail, is never read, so no
    // diagnostics appear and no bad.gsl exists.
    EXPECT_EQ(Compile({dir / "bad.gs", dir / "good.gs"}).console, "");
    EXPECT_TRUE(std::filesystem::exists(dir / "good.gsl"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.gsl"));

    // With no source at all, the usage text is printed even under -s, and the run counts as one
    // error.
    DriverRun usage = Compile({"-s"});
    EXPECT_EQ(usage.result, 1u);
    EXPECT_EQ(usage.console,
              "OSKEL ZevaViruri Compiler V1.02\n\n"
              "VelmarUtil returns number of compile errors\n"
              "VelmarUtil <option> <option>..\n"
              "where <option> is one of the following\n\n"
              "<-d> print documentation, u might wanna pipe it to a text document =)\n"
              "<-s> silent\n"
              "<-bfilename> dump the build info (compile log) to file\n"
              "<-ppathname> output path\n"
              "<-ofilename> output library filename\n"
              "<filename> input source file\n"
              "<-ipathname> additional include path\n");

    // -d prints the language reference and returns 0 wherever it stands. The other sources,
    // including a broken one and a missing one, are then not compiled.
    for (std::vector<std::string> args : {std::vector<std::string>{"-d"},
                                          std::vector<std::string>{dir / "bad.gs", "-d", dir / "nope.gs"}}) {
        DriverRun reference = Compile(args);
        EXPECT_EQ(reference.result, 0u);
        EXPECT_EQ(reference.console, std::string(kLanguageReference) + "\n");
    }
}

TEST(CompileDriverTest, UnitsCarryTheirCrcIdentitiesAndAreCompiledOnce)
{
    // "123456789" maps to the standard CRC-32 check value, so both CRCs use that algorithm.
    EXPECT_EQ(ScriptNameCrc("123456789"), 0xCBF43926u);
    // The name CRC ignores letter case, which keeps a unit's identity the same however its name is
    // typed.
    EXPECT_EQ(ScriptNameCrc("Player.GS"), ScriptNameCrc("player.gs"));
    std::string_view check = "123456789";
    EXPECT_EQ(ScriptContentCrc({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);

    TempFolder dir;
    std::string mainText = "include \"b.gs\"\ninclude \"c.gs\"\nclass A { };\n";
    std::string bText = "class B { };\n";
    Write(dir / "main.gs", mainText);
    Write(dir / "b.gs", bText);
    Write(dir / "c.gs", "include \"B.gs\"\nclass C { };\n");
    // Uses the compilation object directly instead of the driver, so the unit symbols can be
    // inspected after the compile.
    BuildLog log;
    GSCompilation compilation(&log);
    // The include folder carries its trailing separator.
    compilation.includePaths.push_back({dir.path() + "/", {}});
    // The main unit is named in capitals. The lookups below use lower-case names, which shows that
    // unit names are stored lower-cased.
    EXPECT_EQ(compilation.CompileUnit("MAIN.gs", true), 0);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(compilation.dependentCount, 3);  // b.gs once, although c.gs includes it too
    auto* main = static_cast<GSDependentSymbol*>(compilation.symbols.Lookup("main.gs", nullptr, true));
    auto* b = static_cast<GSDependentSymbol*>(compilation.symbols.Lookup("b.gs", nullptr, true));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(b, nullptr);
    // Indices follow the order in which units are first read: main is 0, and b.gs, reached from
    // main before c.gs, is 1.
    EXPECT_EQ(main->index, 0);
    EXPECT_EQ(b->index, 1);
    // The content CRC covers the exact bytes of the file, and the name CRC covers the lower-cased
    // unit name.
    EXPECT_EQ(main->contentCrc, ScriptContentCrc({reinterpret_cast<const uint8_t*>(mainText.data()), mainText.size()}));
    EXPECT_EQ(main->fileNameCrc, ScriptNameCrc("main.gs"));
    EXPECT_EQ(b->contentCrc, ScriptContentCrc({reinterpret_cast<const uint8_t*>(bText.data()), bText.size()}));
    ASSERT_NE(compilation.mainTree.root, nullptr);
}

}  // namespace

// The manual page and the bash completion against the command table, and the completion in bash.
#include "app/CommandTable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both paths point into the source tree, so the tests check the files there rather than an
// installed copy.
const std::string kManPage = std::string(VELMAR_SOURCE_DIR) + "/app/man/VelmarUtil.1";
const std::string kCompletion = std::string(VELMAR_SOURCE_DIR) + "/app/completion/VelmarUtil.bash";

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as empty text, which the callers then report as a
    // failure.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; returns its standard output and error, and sets `status`.
std::string Shell(const std::string& command, int& status)
{
    return RunShell(command + " 2>&1", &status);
}

// Wraps text in single quotes for the shell; an embedded quote closes the quoting, adds an escaped
// quote and reopens, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command words the completion script offers.
std::set<std::string> CompletionWords()
{
    const std::string script = ReadText(kCompletion);
    const std::string start = "_velmarutil_commands=\"";
    // The list is the text between the opening quote of the _velmarutil_commands assignment and
    // the next quote, split on whitespace.
    const size_t from = script.find(start);
    EXPECT_NE(from, std::string::npos) << "no command list in " << kCompletion;
    if (from == std::string::npos)
        return {};
    const size_t end = script.find('"', from + start.size());
    std::istringstream words(script.substr(from + start.size(), end - from - start.size()));
    std::set<std::string> out;
    for (std::string word; words >> word;)
        out.insert(word);
    return out;
}

// True when the page has an entry for `word` in its COMMANDS section: a tagged paragraph whose
// tag line names it in bold.
bool HasEntry(const std::string& page, std::string_view word)
{
    // Any of the three bold macros may carry the tag, and the word must be followed by a space or
    // a line end, so an entry for "installcdpx" does not count as "installcdp". A match looks like
    // "\n.TP\n.B status\n".
    for (const char* macro : {".B ", ".BI ", ".BR "})
        for (const char* after : {" ", "\n"}) {
            const std::string tag = "\n.TP\n" + std::string(macro) + std::string(word) + after;
            if (page.find(tag) != std::string::npos)
                return true;
        }
    return false;
}

TEST(CommandLineDocs, ManPageAndCompletionNameEveryCommandAndNothingElse)
{
    std::vector<std::string_view> commands = CommandWords();
    ASSERT_FALSE(commands.empty());
    // help must appear in the page and the completion just like every word from the table.
    commands.push_back("help");
    const std::string page = ReadText(kManPage);
    ASSERT_FALSE(page.empty()) << kManPage;
    const std::set<std::string> offered = CompletionWords();
    for (std::string_view word : commands) {
        SCOPED_TRACE(std::string(word));
        EXPECT_TRUE(HasEntry(page, word)) << "no manual entry";
        EXPECT_TRUE(offered.count(std::string(word))) << "not completed";
    }
    // The reverse check: the completion offers no word that is not a command or help.
    for (const std::string& word : offered)
        EXPECT_NE(std::find(commands.begin(), commands.end(), word), commands.end()) << word << " is no command";
}

TEST(CommandLineDocs, ManPageRendersWithoutWarnings)
{
    int status = 0;
    // -ww turns on every warning and -z discards the formatted output, so any text printed is a
    // warning or error.
    const std::string out = Shell("groff -man -Tutf8 -ww -z " + Quoted(kManPage), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    // The plain ASCII rendering, without overstriking or underlining, lets the section names be
    // found as ordinary text.
    const std::string text = Shell("groff -man -Tascii -P-cbou " + Quoted(kManPage), status);
    EXPECT_NE(text.find("EXIT STATUS"), std::string::npos);
    EXPECT_NE(text.find("VELMAR_LOG"), std::string::npos);
}

// Completes the words `line` (the last one being completed) with the script sourced in bash and
// returns the candidates, sorted.
std::vector<std::string> Complete(const std::vector<std::string>& line, const std::string& folder)
{
    std::string words;
    for (const std::string& w : line)
        words += Quoted(w) + " ";
    // Sets COMP_WORDS and COMP_CWORD as bash would when completing the last word, calls
    // _VelmarUtil and prints each candidate on its own line; the cd makes `folder` the shell's
    // folder.
    const std::string script = "cd " + Quoted(folder) + " && source " + Quoted(kCompletion) +
                               " && COMP_WORDS=(" + words + ") && COMP_CWORD=" + std::to_string(line.size() - 1) +
                               " && _VelmarUtil && printf '%s\\n' \"${COMPREPLY[@]}\"";
    int status = 0;
    std::istringstream out(Shell("bash -c " + Quoted(script), status));
    EXPECT_EQ(status, 0);
    std::vector<std::string> candidates;
    for (std::string c; std::getline(out, c);)
        if (!c.empty())
            candidates.push_back(c);
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

TEST(CommandLineDocs, BashCompletion)
{
    TempFolder temp;
    const std::string root = temp.path();
    const std::string bin = root + "/bin";
    const std::string elsewhere = root + "/elsewhere";
    // bin plays the folder holding the program, with a subfolder and files of several extensions;
    // elsewhere plays the shell's current folder.
    fs::create_directories(bin + "/KMXData");
    fs::create_directories(elsewhere);
    for (const std::string& file : {bin + "/VelmarUtil", bin + "/gen.txt", bin + "/a.cdp", bin + "/B.CDP",
                                    bin + "/notes.txt", elsewhere + "/here.cdp", elsewhere + "/x.gs"})
        std::ofstream(file) << "";
    // Makes the program an executable file at the path the completion takes from the first word.
    fs::permissions(bin + "/VelmarUtil", fs::perms::owner_all);
    const std::string program = bin + "/VelmarUtil";

    using Words = std::vector<std::string>;
    struct Case {
        const char* name;
        Words line;
        Words expected;
    };
    // Batch files after "@" and packages for installcdp come from the program's folder, named in
    // the first word, while encrypt looks in the shell's folder. Extensions match in any case, so
    // B.CDP is offered, and capitals sort first.
    const Case cases[] = {
        {"command words", {"VelmarUtil", "ins"}, {"installcdp", "installfrompath"}},
        {"command words in any case", {"VelmarUtil", "INS"}, {"installcdp", "installfrompath"}},
        {"one command", {"VelmarUtil", "generatek"}, {"generatekuid"}},
        {"batch files beside the program",
         {program, "@"},
         {"@B.CDP", "@KMXData/", "@VelmarUtil", "@a.cdp", "@gen.txt", "@notes.txt"}},
        {"batch file by prefix", {program, "@ge"}, {"@gen.txt"}},
        {"batch file by absolute path", {program, "@" + elsewhere + "/he"}, {"@" + elsewhere + "/here.cdp"}},
        {"packages beside the program, not in the shell's folder", {program, "installcdp", ""}, {"B.CDP", "KMXData/", "a.cdp"}},
        {"folders only", {program, "installfrompath", ""}, {"KMXData/"}},
        {"scripts in the shell's folder", {program, "encrypt", ""}, {"x.gs"}},
        {"language codes", {"VelmarUtil", "setlanguage", "F"}, {"fr"}},
        {"repair modes", {"VelmarUtil", "repairdatabase", ""}, {"extended", "patcher"}},
        {"nothing after a KUID command", {"VelmarUtil", "status", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs with elsewhere as the shell's folder.
        EXPECT_EQ(Complete(c.line, elsewhere), c.expected);
    }
}

}  // namespace

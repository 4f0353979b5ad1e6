// Text soup format: how values are classified on reading, and the exact form written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "SoupTestUtil.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "soup/ChunkedSoup.h"
#include "soup/Stream.h"
#include "soup/TDBContainerTag.h"
#include "soup/TextSoup.h"
#include "tests/support/WorkedExample.h"

namespace {

// Reads the text into a fresh, empty SoupRef, so each case starts without tags left over from
// another read.
SoupRef ReadText(std::string_view text)
{
    SoupRef soup;
    ReadTextSoup(soup, text);
    return soup;
}

// Puts the UTF-8 byte order mark and a CRLF in front of a line. The writer opens its output with
// the same five bytes, as the expected text of WritesTheExactForm shows.
std::string Line(std::string_view line) { return std::string("\xEF\xBB\xBF\r\n") + std::string(line); }

TEST(TextSoup, ClassifiesValues)
{
    struct {
        const char* line;
        const char* dump;  // the tag as Dump shows it
    } cases[] = {
        {"count 5", "count 6 05000000\n"},
        {"count -5   ", "count 6 FBFFFFFF\n"},
        {"scale 1.5", "scale 3 0000C03F\n"},
        {"size 2 3", "size 3 0000004000004040\n"},
        {"size 2,3", "size 3 0000004000004040\n"},
        {"size 1-2, -, 3", "size 3 0000803F00004040\n"},
        {"size 1\t2", "size 3 0000803F\n"},
        {"size 1\nsize - ,", ""},  // nothing read: the earlier tag is removed
        {"name 5a", "name 4 356100\n"},
        {"flag", "flag 0 \n"},
        {"flag   \t", "flag 0 \n"},
        {"dash -", "dash 6 00000000\n"},
        {"dot .", "dot 3 00000000\n"},
        {"big 99999999999", "big 6 FFE77648\n"},
        {"big 37000000000000000000", "big 6 FFFFFFFF\n"},  // %d saturates before keeping 32 bits
        {"kuid <kuid:123:456>", "kuid 7 7B000000C8010000\n"},
        {"kuid <KUID:123:456>", "kuid 7 7B000000C8010000\n"},
        {"kuid <kuid2:1:2:3>", "kuid 7 0100000602000000\n"},
        {"kuid \"<NULL>\"", "kuid 7 FFFFFFFFFFFFFFFF\n"},
        {"obsolete-table <kuid:1:2>,<kuid:1:3>", "obsolete-table 4 3C6B7569643A313A323E2C3C6B7569643A313A333E00\n"},
        {"Big-Name 1", "big-name 6 01000000\n"},
        {"q \"a b\"", "q 4 61206200\n"},
        {"q \"\"", "q 4 \n"},
        {"q \"a\r\nb\nc\rd\n\re\"", "q 4 610D0A620D0A630D0A640D0A6500\n"},
        {"u a\\nb \"x\"", "u 4 610D0A622022782200\n"},
        {"u value}", "u 4 76616C756500\n"},
        {"u 5 }", "u 4 352000\n"},
        {"u 1e+10", "u 4 31652B313000\n"},
        {"q \"unterminated\nline", "q 4 756E7465726D696E617465640D0A6C696E6500\n"},
        {"q \"x\" next 1", "q 4 7800\nnext 6 01000000\n"},
        {"a 1\na 2", "a 6 02000000\n"},
        {"a 1\nb 2\na 3", "b 6 02000000\na 6 03000000\n"},
        {"c {\n x 1\n}", "c 1\n  x 6 01000000\n"},
        {"c\n\n  {\n x 1\n}", "c 1\n  x 6 01000000\n"},
        {"c { x 1 }", "c 1\n  x 4 312000\n"},
        {"c {\n d {\n  x 1", "c 1\n  d 1\n    x 6 01000000\n"},
        {"c\n}\nd 1", "c 0 \nd 6 01000000\n"},
        {"", ""},
    };
    // Each line is read twice, once bare and once behind the mark from Line. The cases are plain
    // ASCII, so the two results must be identical; the mark decides only how bytes above 0x7F are
    // decoded.
    for (const auto& c : cases) {
        EXPECT_EQ(Dump(ReadText(c.line)), c.dump) << c.line;
        EXPECT_EQ(Dump(ReadText(Line(c.line))), c.dump) << "with mark: " << c.line;
    }
}

TEST(TextSoup, NamesAreLoweredAndCut)
{
    // The second name is 600 'x' characters. The reader keeps only the first 511 of them, and it
    // lowers every name, so lookups must use the lowered, cut form.
    SoupRef soup = ReadText("Velmar-Build 3.5\n" + std::string(600, 'x') + " 1\n");
    EXPECT_TRUE(soup.HasTag("velmar-build"));
    EXPECT_FALSE(soup.HasTag("Velmar-Build"));
    EXPECT_EQ(soup.GetInt(std::string(511, 'x'), 0), 1);
}

TEST(TextSoup, TextWithoutMarkIsWindows1252)
{
    // Without the mark, each byte is taken as Windows-1252 and converted to UTF-8. Both a letter
    // byte and a byte with no Windows-1252 character become multi-byte UTF-8 sequences.
    EXPECT_EQ(ReadText("d caf\xE9\n").GetString("d"), "caf\xC3\xA9");
    EXPECT_EQ(ReadText("d \"\x80 \x81\"\n").GetString("d"), "\xE2\x82\xAC \xC2\x81");
    // With the mark in front, the same bytes are taken as UTF-8 already and stay unchanged.
    EXPECT_EQ(ReadText(Line("d caf\xC3\xA9\n")).GetString("d"), "caf\xC3\xA9");
}

TEST(TextSoup, StrayClosingBraceAtTopLevelKeepsTheRest)
{
    // The reader skips the unmatched '}' at the top level and goes on reading, so "b" is not lost.
    SoupRef soup = ReadText("a 1\n}\nb 2\n");
    EXPECT_EQ(soup.GetInt("a", 0), 1);
    EXPECT_EQ(soup.GetInt("b", 0), 2);
}

TEST(TextSoup, DeepNestingIsCutOff)
{
    std::string text;
    // Opens ten more containers than kMaxSoupDepth allows, and closes none of them.
    for (int i = 0; i < kMaxSoupDepth + 10; ++i) text += "c {\n";
    text += "leaf 1\n";
    SoupRef soup = ReadText(text);
    int depth = 0;
    // Walks down through the "c" containers and counts them. Everything below the depth limit is
    // dropped.
    for (SoupRef s = soup; s.GetContainer("c"); s = s.GetContainer("c")) ++depth;
    EXPECT_EQ(depth, kMaxSoupDepth);
    // The cut tree must still survive a write and read through the chunked format as a real chunk,
    // not the null chunk.
    EXPECT_FALSE(ReadChunkedSoup(WriteChunkedSoup(*soup.Get()))->IsNullChunk());
}

// The worked example of docs/formats/text-soup.md.
TEST(TextSoup, WorkedExampleReadsAndWritesBackByteForByte)
{
    const std::vector<uint8_t> bytes = worked_example::Bytes("text-soup.md");
    // The example file is expected to be exactly 106 bytes, so a changed example fails here before
    // the content checks run.
    ASSERT_EQ(bytes.size(), 106u);
    SoupRef soup;
    ReadTextSoup(soup, std::span<const uint8_t>(bytes));
    ASSERT_EQ(soup.GetTagCount(), 2u);
    EXPECT_EQ(soup.GetInt("n", 0), 1);
    EXPECT_EQ(soup.GetContainer("x").GetString("s"), "a b");
    // Writing the parsed soup must reproduce the example byte for byte, mark and line endings
    // included.
    EXPECT_EQ(WriteTextSoup(soup), std::string(bytes.begin(), bytes.end()));
}

TEST(TextSoup, WritesTheExactForm)
{
    SoupRef soup;
    soup.SetInt("count", 5);
    soup.SetString("label", "a b");
    soup.SetString("quote", "say \"hi\"");
    soup.SetString("word", "plain");
    soup.SetString("empty", "");
    soup.SetNull("flag");
    soup.SetKUID("kuid", KUID(5, 7, 0));
    float list[] = {1.0f, 2.5f};
    soup.SetFloatList("list", list);
    soup.SetFloat("big", 1e10f);
    soup.SetString("Has Space", "x");
    soup.SetString(std::string(45, 'n'), "v");
    SoupRef inner;
    inner.SetInt("x", 1);
    SoupRef deeper;
    deeper.SetString("y", "z");
    inner.SetContainer("deeper", deeper);
    soup.SetContainer("first", inner);

    // Values start at column 40, counting the indent: "count" is followed by 35 spaces, and the
    // nested "  x" and "    y" are padded the same way. A name too long for the column, like the
    // 45 'n' characters, gets one space. Double quotes inside a string become apostrophes. An
    // empty string and a null are both written as the bare name. A space in a name becomes an
    // underscore and the name is lowered. Each container is written as its name on a line, then
    // "{" on the next, indented two spaces per level, with a blank line (carrying the indent)
    // before it.
    std::string expected = "\xEF\xBB\xBF\r\n"
                           "count                                   5\r\n"
                           "label                                   \"a b\"\r\n"
                           "quote                                   \"say 'hi'\"\r\n"
                           "word                                    \"plain\"\r\n"
                           "empty\r\n"
                           "flag\r\n"
                           "kuid                                    <kuid:5:7>\r\n"
                           "list                                    1,2.5\r\n"
                           "big                                     1e+10\r\n"
                           "has_space                               \"x\"\r\n" +
                           std::string(45, 'n') + " \"v\"\r\n"
                           "\r\n"
                           "first\r\n"
                           "{\r\n"
                           "  x                                     1\r\n"
                           "  \r\n"
                           "  deeper\r\n"
                           "  {\r\n"
                           "    y                                   \"z\"\r\n"
                           "  }\r\n"
                           "}\r\n";
    EXPECT_EQ(WriteTextSoup(soup), expected);

    // What changes on the way back: the empty string becomes a null tag, the name is lowered and
    // the float 1e+10 becomes a string that is no longer a number.
    SoupRef back = ReadText(expected);
    EXPECT_EQ(back.GetTag("empty")->GetKind(), ChunkKind::Null);
    EXPECT_EQ(back.GetString("quote"), "say 'hi'");
    // The writer gives the float 1e10 as "1e+10", which the reader classifies as text, so GetFloat
    // falls back to its default.
    EXPECT_EQ(back.GetTag("big")->GetKind(), ChunkKind::Text);
    EXPECT_EQ(back.GetFloat("big", -1), -1);
    EXPECT_EQ(back.GetKUID("kuid"), KUID(5, 7, 0));
    // After one round trip the text no longer changes: writing, reading and writing again gives
    // the same text.
    EXPECT_EQ(WriteTextSoup(ReadText(WriteTextSoup(back))), WriteTextSoup(back));
}

TEST(TextSoup, NamesTheReaderTakesForStructureAreWrittenAsUnderscores)
{
    // Each name follows a tag without value, where a leading '{' would open a container for it.
    SoupRef soup;
    // Each odd name follows a null tag. If it were written as it stands, a leading '{' would turn
    // the null tag into a container.
    soup.SetNull("flag1");
    soup.SetString("{open", "v");
    soup.SetNull("flag2");
    soup.SetInt("a}b", 1);
    soup.SetNull("flag3");
    // An empty name is written as a single underscore.
    soup.SetInt("", 2);
    soup.SetNull("flag4");
    SoupRef inner;
    inner.SetInt("x", 1);
    soup.SetContainer("{c", inner);
    soup.SetInt("after", 3);

    std::string text = WriteTextSoup(soup);
    SoupRef back = ReadText(text);
    EXPECT_EQ(Dump(back), "flag1 0 \n"
                          "_open 4 7600\n"
                          "flag2 0 \n"
                          "a_b 6 01000000\n"
                          "flag3 0 \n"
                          "_ 6 02000000\n"
                          "flag4 0 \n"
                          "_c 1\n"
                          "  x 6 01000000\n"
                          "after 6 03000000\n");
    // Writing back the read soup reproduces the same text, so the underscore forms are stable.
    EXPECT_EQ(WriteTextSoup(back), text);
}

TEST(TextSoup, NumbersChangeKindOnTheWayBack)
{
    SoupRef soup;
    soup.SetFloat("f", 2.0f);
    soup.EnsureContainer();
    int32_t ints[] = {1, 2, 3};
    // Adds a three-element integer list directly, because the SoupRef setters used here take only
    // single integers.
    soup->AddChild("l", CreateMemoryChunk(ChunkKind::Integer, ACSRawDataCore::Copy(ints, sizeof ints)));
    SoupRef back = ReadText(WriteTextSoup(soup));
    // The float 2.0 is written as "2", which reads back as an integer.
    EXPECT_EQ(back.GetTag("f")->GetKind(), ChunkKind::Integer);
    // The integer list is written as "1,2,3" and reads back as a float list, whose string form is
    // still "1,2,3".
    EXPECT_EQ(back.GetTag("l")->GetKind(), ChunkKind::Float);
    EXPECT_EQ(back.GetString("l"), "1,2,3");
}

TEST(TextSoup, StreamsAndPrint)
{
    SoupRef soup;
    soup.SetInt("count", 5);
    TBuffer text;
    ASSERT_TRUE(WriteTextSoup(soup, text));
    // Rewinds the buffer so the reader starts at the text the writer just put there.
    text.Seek(0);
    SoupRef back;
    ReadTextSoup(back, text);
    EXPECT_EQ(back.GetInt("count", 0), 5);

    TBuffer chunked;
    ASSERT_TRUE(WriteChunkedSoup(*soup.Get(), chunked));
    std::vector<uint8_t> bytes = chunked.Take();
    TBuffer reader(bytes);
    CountedRef<TDBBinaryFile> file(new TDBBinaryFile());
    ASSERT_TRUE(file->ReadFromStream(reader));
    EXPECT_EQ(SoupRef(file->GetRoot()).GetInt("count", 0), 5);
    // Dropping the last byte leaves the chunked body incomplete.
    bytes.pop_back();  // the body is one byte short
    TBuffer shortReader(bytes);
    EXPECT_FALSE(file->ReadFromStream(shortReader));
    // A failed ReadFromStream leaves the file's root as the null chunk, not the soup read before.
    EXPECT_TRUE(file->GetRoot()->IsNullChunk());

    ::testing::internal::CaptureStdout();
    soup.Print();
    // Print writes the same text as WriteTextSoup, followed by one newline.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), WriteTextSoup(soup) + "\n");
}

class SoupFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory name includes the process id, so test processes running at the same time
        // do not share files.
        dir = std::filesystem::temp_directory_path() / ("soup_files_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    // Removes the whole directory, including any file that a failing case left behind.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(SoupFiles, LoadAndSaveChooseTheFormatByExtension)
{
    SoupRef soup;
    soup.SetInt("count", 5);
    struct {
        const char* name;
        const char* extension;
        bool saved;
        const char* magic;
    } cases[] = {
        {"a.txt", "", true, "\xEF\xBB\xBF"},
        {"CONFIG.TXT", "", true, "\xEF\xBB\xBF"},
        {"a.chump", "", true, "ACS$"},
        {"a.CDP", "", true, "ACS$"},
        {"a.cdp2", "", true, "ACS$"},
        {"a.dat", "", false, nullptr},
        {"noext", "", false, nullptr},
        {"a.dat", ".txt", true, "\xEF\xBB\xBF"},
        {"a.txt", "chump", true, "ACS$"},
    };
    for (const auto& c : cases) {
        std::string path = Path(c.name);
        // Removes any file from an earlier case, so the existence check below reflects only this
        // Save.
        std::filesystem::remove(path);
        // An empty extension argument lets the file name decide the format. A non-empty one
        // overrides it and may be given with or without the dot. The match ignores case, and
        // unknown or missing extensions make both Save and Load fail without creating a file.
        EXPECT_EQ(soup.Save({}, path, c.extension), c.saved) << c.name;
        EXPECT_EQ(std::filesystem::exists(path), c.saved) << c.name;
        SoupRef back;
        EXPECT_EQ(back.Load({}, path, c.extension), c.saved) << c.name;
        if (!c.saved) continue;
        std::ifstream in(path, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        // Compares only as many leading bytes as the magic has: three for the text mark, four for
        // "ACS$".
        EXPECT_EQ(head.substr(0, std::strlen(c.magic)), c.magic) << c.name;
        EXPECT_EQ(back.GetInt("count", 0), 5) << c.name;
    }
    SoupRef missing;
    EXPECT_FALSE(missing.Load({}, Path("none.txt")));
    // A chunked file without root loads as an empty soup, successfully.
    std::ofstream(Path("bad.chump"), std::ios::binary) << "ACS$garbage";
    SoupRef bad = SoupRef::NewContainer();
    // Load succeeds, but it replaces the container made by NewContainer with an empty soup, so the
    // SoupRef tests false.
    EXPECT_TRUE(bad.Load({}, Path("bad.chump")));
    EXPECT_FALSE(bad);
    // A dot in a folder name counts when the file name has none.
    std::filesystem::create_directories(dir / "d.txt");
    std::ofstream(Path("d.txt/plain")) << "x 1\n";
    SoupRef dotted;
    // The extension is taken from the last dot in the whole path, here inside the folder name, and
    // "txt/plain" matches no format.
    EXPECT_FALSE(dotted.Load({}, Path("d.txt/plain")));  // the extension is "txt/plain"
}

TEST_F(SoupFiles, FailedSaveKeepsTheOldFileWhole)
{
    SoupRef old;
    old.SetKUID("base-kuid", KUID(-2, 1001, 127));
    SoupRef bigger;
    bigger.SetString("text", std::string(5000, 'x'));
    struct {
        const char* name;
        // Each file type is tried with both faults: a failing sync and a full disk.
        bool syncFails;  // else the disk fills up after 100 bytes
    } cases[] = {{"a.txt", false}, {"a.chump", false}, {"a.txt", true}, {"a.chump", true}};
    for (const auto& c : cases) {
        // Starts every case from an empty directory, so the entry count below sees only the saved
        // file.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Writes the small file that the failed Save must leave untouched.
        ASSERT_TRUE(old.Save(Path(c.name)));
        if (c.syncFails)
            Nox::Faults::FailSyncs(EIO);
        else
            Nox::Faults::FailWritesAfter(100, ENOSPC);
        EXPECT_FALSE(bigger.Save(Path(c.name))) << c.name;
        // Clears the injected faults before loading, so the check reads the real file.
        Nox::Faults::Clear();
        SoupRef back;
        ASSERT_TRUE(back.Load(Path(c.name))) << c.name;
        EXPECT_EQ(back.GetKUID("base-kuid"), KUID(-2, 1001, 127)) << c.name;
        // Exactly one entry must remain: the old file, with no temporary file left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << c.name << ": no temporary left";
    }
}

}  // namespace

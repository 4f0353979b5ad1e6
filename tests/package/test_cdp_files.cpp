// Files into and out of packages: folder walks, bounded extraction, empty files and the dsid.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <filesystem>

#include "CdpTestUtil.h"
#include "core/results/ResultsLog.h"
#include "engine/DurableFile.h"
#include "package/CdpPackage.h"
#include "package/lzss/Lzss.h"
#include "soup/TDBContainerTag.h"
#include "soup/TDBDataTag.h"
#include "tests/support/TempFolder.h"

using namespace cdptest;
namespace fs = std::filesystem;

namespace {

// Renders each log entry as its severity prefix and message, one per line, so that a test can
// compare a whole log with one string.
std::string Messages(const ResultsLog& log)
{
    std::string out;
    for (const ResultEntry& e : log.Entries())
        out += std::string(ResultsLog::SeverityPrefix(e.severity)) + e.message + "\n";
    return out;
}

// Wraps bytes in a binary data chunk, the form the file children of a package take.
ChunkRef Binary(std::string_view bytes)
{
    return ChunkRef(new TDBDataTag(ChunkKind::Binary,
                                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

// A compressed package value: the 4-byte size, then the stream.
std::string Packed(uint32_t declared, std::string_view stream)
{
    // Four zero bytes hold the size. The loop writes it low byte first, so a declared 50 becomes
    // the bytes 50, 0, 0, 0.
    std::string value(4, '\0');
    for (int i = 0; i < 4; ++i) value[size_t(i)] = char(declared >> (8 * i));
    return value + std::string(stream);
}

std::string Compressed(std::string_view data)
{
    // The stream comes from the same LZSS code, and its declared size is the real length, so the
    // result is a sound value to set damaged ones against.
    const auto stream = LzssCompress(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 9);
    return Packed(uint32_t(data.size()), std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
}

TEST(CdpFolderWalk, KnownIgnoredUnknownAndSubFolders)
{
    // Loads the shipped message texts once, so the log can be compared with readable messages.
    UseShippedTexts();
    TempFolder dir;
    WriteBytes(dir / "asset/Readme.TXT", "read me");
    WriteBytes(dir / "asset/thumbs.db", "x");
    WriteBytes(dir / "asset/notes.doc", "x");
    WriteBytes(dir / "asset/Sub/Mesh.IM", "mesh");
    // An empty file is kept as a binary child of size 0.
    WriteBytes(dir / "asset/b.texture", "");

    ResultsLog log;
    SoupRef files;
    // Names are lowered and sorted, and the sub-folder becomes a container. notes.doc is skipped
    // with one message; thumbs.db is skipped without one.
    EXPECT_TRUE(ReadPackageFolder({}, dir / "asset", {}, 0, &log, files));
    EXPECT_EQ(TagNames(files), "b.texture readme.txt sub");
    EXPECT_EQ(TagNames(files.GetContainer("sub")), "mesh.im");
    EXPECT_EQ(files->GetChild("readme.txt")->GetKind(), ChunkKind::Binary);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(files->GetChild("readme.txt")->GetData()), 7), "read me");
    EXPECT_EQ(files->GetChild("b.texture")->GetDataSize(), 0u);
    EXPECT_EQ(Messages(log), "! Ignoring '" + (dir / "asset/notes.doc") + "': files of this type are not packaged.\n");

    ResultsLog quiet;
    // The quiet flag keeps the check walk of the same folder from logging anything.
    EXPECT_TRUE(CheckPackageFolder({}, dir / "asset", kPackageFolderQuiet, &quiet));
    EXPECT_EQ(quiet.EntryCount(), 0u);
}

TEST(CdpFolderWalk, RefusedNamesFailTheWalk)
{
    UseShippedTexts();
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* kept;
        const char* message;
    };
    const Case cases[] = {
        {"hidden file", {".hidden", "a.txt"}, "a.txt", "- The file name '%/.hidden' is not allowed in a content package.\n"},
        {"trailing space", {"b.txt ", "a.txt"}, "a.txt", "- The file name '%/b.txt ' is not allowed in a content package.\n"},
        {"names equal once lowered", {"A.txt", "a.txt"}, "a.txt",
         "- The files '%/A.txt' and '%/a.txt' have the same name once lowered; one of them would be lost.\n"},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        for (const char* f : c.files) WriteBytes(dir / f, "x");
        std::string expected = c.message;
        // Each '%' in the expected message is replaced with the temporary folder until none is
        // left, which fills both names in the last case.
        for (size_t at; (at = expected.find('%')) != std::string::npos;) expected.replace(at, 1, dir.path());
        // The reading walk and the checking walk must both fail with the same message; only the
        // reading walk is checked for the files it kept.
        for (bool read : {true, false}) {
            ResultsLog log;
            SoupRef files;
            EXPECT_FALSE(read ? ReadPackageFolder({}, dir.path(), {}, 0, &log, files) : CheckPackageFolder({}, dir.path(), 0, &log)) << c.name;
            EXPECT_EQ(Messages(log), expected) << c.name;
            if (read) {
                // Of A.txt and a.txt, a single lowered a.txt child remains.
                EXPECT_EQ(TagNames(files), c.kept) << c.name;
            }
        }
    }
}

TEST(CdpFolderWalk, UnreadableFilesAndFoldersFailAndLinksAreNotFollowed)
{
    UseShippedTexts();
    TempFolder dir;
    WriteBytes(dir / "outside/secret.txt", "secret");
    WriteBytes(dir / "asset/a.txt", "a");
    // Links to a folder and to a file outside the asset are not followed. Each gives one warning,
    // and the walk still succeeds with a.txt alone.
    fs::create_symlink(dir / "outside", dir / "asset/linked");
    fs::create_symlink(dir / "outside/secret.txt", dir / "asset/s.txt");
    ResultsLog log;
    SoupRef files;
    EXPECT_TRUE(ReadPackageFolder({}, dir / "asset", {}, 0, &log, files));
    EXPECT_EQ(TagNames(files), "a.txt");
    EXPECT_EQ(log.WarningCount(), 2);

    ResultsLog missing;
    EXPECT_FALSE(ReadPackageFolder({}, dir / "nothing", {}, 0, &missing, files));
    EXPECT_EQ(Messages(missing), "- Unable to list the folder '" + (dir / "nothing") + "'.\n");

    // Root can read a file whatever its permissions, so this case runs only for other users.
    if (geteuid() != 0) {
        fs::permissions(dir / "asset/a.txt", fs::perms::none);
        ResultsLog unreadable;
        SoupRef none;
        // One unreadable file fails the whole walk and leaves files empty rather than partly
        // filled.
        EXPECT_FALSE(ReadPackageFolder({}, dir / "asset", {}, 0, &unreadable, none));
        EXPECT_EQ(unreadable.ErrorCount(), 1);
        EXPECT_EQ(TagNames(none), "");
    }
}

TEST(CdpFolderWalk, UnknownCompressionIsReported)
{
    UseShippedTexts();
    TempFolder dir;
    WriteBytes(dir / "a.txt", "a");
    ResultsLog log;
    RawValue value;
    // Only the name of the compression is wrong here; the file itself is readable.
    EXPECT_FALSE(ReadPackageFile({}, dir / "a.txt", "zip", &log, value));
    EXPECT_EQ(Messages(log), "- The file '" + (dir / "a.txt") + "' asks for the unknown compression 'zip'.\n");
}

TEST(CdpPackageEntry, AssetFilenameForOldBuildsAndTagOrder)
{
    TempFolder dir;
    WriteBytes(dir / "My Asset/config.txt", "kuid <kuid:1:2>\r\n");
    WriteBytes(dir / "My Asset/a.txt", "a");
    struct Case {
        const char* name;
        std::function<void(SoupRef&)> fill;
        const char* tags;
    };
    const Case cases[] = {
        {"build 2.4", [](SoupRef& c) { c.SetFloat("velmar-build", 2.4f); }, "kuid velmar-build asset-filename compression files"},
        {"no build", [](SoupRef&) {}, "kuid asset-filename compression files"},
        {"build 2.5", [](SoupRef& c) { c.SetFloat("velmar-build", 2.5f); }, "kuid velmar-build compression files"},
        {"own asset-filename", [](SoupRef& c) { c.SetString("asset-filename", "x"); }, "kuid asset-filename compression files"},
    };
    // asset-filename is added when velmar-build is missing or 2.4 and the config has none of its
    // own; at 2.5 it is not. compression and files always come last.
    for (const Case& c : cases) {
        SoupRef config = SoupRef::NewContainer();
        config.SetKUID("kuid", KUID(1, 2, 0));
        c.fill(config);
        SoupRef entry;
        EXPECT_TRUE(MakePackageEntry(config, dir / "My Asset/", "LZSS", 0, nullptr, entry)) << c.name;
        EXPECT_EQ(TagNames(entry), c.tags) << c.name;
        // config.txt is not packed as a file; files holds only a.txt.
        EXPECT_EQ(TagNames(entry.GetContainer("files")), "a.txt") << c.name;
        EXPECT_EQ(entry.GetString("compression"), "LZSS") << c.name;
    }
    SoupRef config = SoupRef::NewContainer();
    SoupRef entry;
    // Without a trailing slash, the folder's own name still becomes asset-filename.
    MakePackageEntry(config, dir / "My Asset", "", 0, nullptr, entry);
    EXPECT_EQ(entry.GetString("asset-filename"), "My Asset");
}

// A whole package of an asset holding an empty file, compressed and stored: written, read back
// and extracted, the empty file comes back empty and the others byte for byte.
TEST(CdpExtract, WholePackageRoundTripKeepsEmptyFiles)
{
    TempFolder dir;
    std::string binary;
    // Bytes that vary give LZSS work to do, so the byte-for-byte check below covers real
    // back-references.
    for (int i = 0; i < 5000; ++i) binary += char(i * 7 % 251);
    WriteBytes(dir / "asset/empty.txt", "");
    WriteBytes(dir / "asset/mesh.im", binary);
    WriteBytes(dir / "asset/sub/deeper/x.gs", "include \"y.gs\"\n");
    // Once compressed with LZSS and once stored, since an empty name means no compression.
    for (const char* compression : {"LZSS", ""}) {
        SoupRef config = SoupRef::NewContainer();
        config.SetKUID("kuid", KUID(1, 2, 0));
        SoupRef entry;
        ASSERT_TRUE(MakePackageEntry(config, dir / "asset", compression, 0, nullptr, entry));
        CdpPackage package;
        ASSERT_EQ(package.AddAsset(entry), "");
        ASSERT_EQ(package.Write(dir / "p.cdp"), "");

        CdpPackage back;
        ASSERT_EQ(back.Read(dir / "p.cdp"), "");
        SoupRef read = back.GetAsset(0);
        // A separate output folder for each compression keeps the second pass from seeing files of
        // the first.
        const std::string out = dir / (std::string("out-") + compression);
        EXPECT_EQ(ExtractPackageFiles(read.GetContainer("files"), out, read.GetString("compression")), "") << compression;
        // The empty file is created as a regular file, not skipped.
        EXPECT_TRUE(fs::is_regular_file(out + "/empty.txt")) << compression;
        EXPECT_EQ(ReadBytes(out + "/empty.txt"), "") << compression;
        EXPECT_EQ(ReadBytes(out + "/mesh.im"), binary) << compression;
        EXPECT_EQ(ReadBytes(out + "/sub/deeper/x.gs"), "include \"y.gs\"\n") << compression;
    }
}

TEST(CdpExtract, NothingIsWrittenOutsideTheDestination)
{
    TempFolder dir;
    SoupRef files = SoupRef::NewContainer();
    // Names that climb out or are absolute, a '..' folder and a file of a type not packed must all
    // be passed over.
    files->AddChild("../x.txt", Binary("up"));
    files->AddChild("/tmp/abs.txt", Binary("abs"));
    files->AddChild("..", ChunkRef(new TDBContainerTag()));
    files->AddChild("a.txt", Binary("fine"));
    files->AddChild("notes.doc", Binary("other type"));
    files->AddChild("link.txt", Binary("replaced"));
    ChunkRef linkedFolder(new TDBContainerTag());
    linkedFolder->AddChild("y.txt", Binary("inside"));
    files->AddChild("linked", linkedFolder);

    const std::string out = dir / "out";
    fs::create_directories(out);
    WriteBytes(dir / "victim.txt", "victim");
    fs::create_directories(dir / "victim-folder");
    // Links already in the destination point at a file and a folder outside it.
    fs::create_symlink(dir / "victim.txt", out + "/link.txt");
    fs::create_symlink(dir / "victim-folder", out + "/linked");

    // No error is returned, yet the unsafe names are skipped; link.txt and linked are replaced by
    // a real file and folder, so the targets outside keep their content.
    EXPECT_EQ(ExtractPackageFiles(files, out, ""), "");
    EXPECT_EQ(ReadBytes(out + "/a.txt"), "fine");
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
    EXPECT_FALSE(fs::exists(out + "/notes.doc"));
    EXPECT_EQ(ReadBytes(dir / "victim.txt"), "victim");
    EXPECT_FALSE(fs::is_symlink(out + "/link.txt"));
    EXPECT_EQ(ReadBytes(out + "/link.txt"), "replaced");
    EXPECT_TRUE(fs::is_empty(dir / "victim-folder"));
    EXPECT_EQ(ReadBytes(out + "/linked/y.txt"), "inside");
    // Only a.txt, link.txt and linked are left in the destination.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST(CdpExtract, DamagedFilesAreReportedAndNotWritten)
{
    const std::string good = Compressed("hello hello hello");
    const std::string longer = Compressed("0123456789");
    struct Case {
        const char* name;
        std::string value;
        std::string_view compression;
        std::string_view error;
    };
    // good packs 17 bytes and longer 10. The first case declares 4 for the 10-byte stream, the
    // second 50 for the 17-byte one, and "ab" is shorter than the 4-byte size itself.
    const Case cases[] = {
        {"stream gives more than declared", Packed(4, longer.substr(4)), "LZSS", CdpText::kDecompress},
        {"stream gives less than declared", Packed(50, good.substr(4)), "LZSS", CdpText::kDecompress},
        {"shorter than the size", "ab", "LZSS", CdpText::kDecompress},
        {"broken stream", Packed(3, "\x7f\x01"), "LZSS", CdpText::kDecompress},
        {"unknown compression", "abc", "zip", CdpText::kUnknownCompression},
        {"sound compressed", good, "lzss", ""},
        {"size 0 without stream", Packed(0, ""), "LZSS", ""},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        SoupRef files = SoupRef::NewContainer();
        files->AddChild("f.txt", Binary(c.value));
        // With "zip" the good file is stored raw, since it is never decompressed.
        const bool compressed = c.compression != "zip";
        files->AddChild("g.txt", Binary(compressed ? Compressed("kept") : "kept"));
        EXPECT_EQ(ExtractPackageFiles(files, dir / "out", c.compression), c.error) << c.name;
        // The damaged file is written only when the call reports no error.
        EXPECT_EQ(fs::exists(dir / "out/f.txt"), c.error.empty()) << c.name;
        // A damaged file does not stop a good one from being written, but an unknown compression
        // writes nothing, not even g.txt.
        EXPECT_EQ(ReadBytes(dir / "out/g.txt"), compressed ? "kept" : "") << c.name;
    }

    TempFolder dir;
    SoupRef files = SoupRef::NewContainer();
    // A file child that is not binary data, here an integer, is refused.
    files->AddChild("n.txt", ChunkRef(new TDBDataTag(ChunkKind::Integer, std::span<const uint8_t>())));
    EXPECT_EQ(ExtractPackageFiles(files, dir / "out", ""), CdpText::kUnknownDataType);
}

TEST(CdpExtract, DeclaredTotalBeyondFreeSpaceWritesNothing)
{
    TempFolder dir;
    SoupRef files = SoupRef::NewContainer();
    files->AddChild("a.txt", Binary("small"));
    ChunkRef sub(new TDBContainerTag());
    // Each claims 4 GiB; together far more than any test machine has free.
    for (int i = 0; i < 4096; ++i) sub->AddChild(Nox::PString(std::to_string(i) + ".txt"), Binary(Packed(0xFFFFFFFFu, "\0")));
    files->AddChild("big", sub);
    // The total is summed from the declared sizes before anything is written, with 4096 times
    // 0xFFFFFFFF from the sub-folder and the rest from a.txt.
    EXPECT_EQ(DeclaredExtractSize(files, "LZSS"), 4096ull * 0xFFFFFFFFull + 0x6c616d73ull);
    // Since the check comes before any write, not even the small a.txt is created.
    EXPECT_EQ(ExtractPackageFiles(files, dir / "out", "LZSS"), CdpText::kNoSpace);
    EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/big"));
}

TEST(CdpDsid, ChecksumsAndMatching)
{
    // Each case lists files as name and bytes, with the expected dsid text as sum and size.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        const char* dsid;
    };
    const Case cases[] = {
        {"empty container", {}, "0:1"},
        {"3-byte file counts nothing", {{"a.txt", "abc"}}, "0:1"},
        {"4-byte file counts nothing", {{"a.txt", "abcd"}}, "0:1"},
        // Words 1 and 2: x = (0+1)<<1 = 2, then (2+2)<<1 = 8.
        {"one 8-byte file", {{"a.txt", std::string("\1\0\0\0\2\0\0\0", 8)}}, "8:8"},
        {"two 8-byte files", {{"a.txt", std::string("\1\0\0\0\2\0\0\0", 8)}, {"b.txt", std::string("\1\0\0\0\2\0\0\0", 8)}}, "16:16"},
        // 0x80000000: x = 0x80000000 << 1 | 0x80000000 >> 30 = 2; the tail of 3 bytes is left out.
        {"shift by 30 and tail", {{"a.txt", std::string("\0\0\0\x80xyz", 7)}}, "4:2"},
        // A value whose checksum is 0 counts 1.
        {"zero becomes one", {{"a.txt", std::string(8, '\0')}}, "8:1"},
    };
    for (const Case& c : cases) {
        SoupRef files = SoupRef::NewContainer();
        // Files are added straight to the container, so each case checks only how file checksums
        // and sizes combine.
        for (const auto& [name, bytes] : c.files) files->AddChild(name, Binary(bytes));
        EXPECT_EQ(DsidText(files), c.dsid) << c.name;
    }

    // Containers add their children's sums; a total of 0 becomes 1 at the container's end.
    // Checksums 0x7FFFFFFE twice (in a sub-folder) and 4 add up to 2^32.
    SoupRef files = SoupRef::NewContainer();
    ChunkRef sub(new TDBContainerTag());
    sub->AddChild("a.txt", Binary(std::string("\0\0\0\0\xff\xff\xff\x3f", 8)));
    sub->AddChild("b.txt", Binary(std::string("\0\0\0\0\xff\xff\xff\x3f", 8)));
    files->AddChild("sub", sub);
    // Each sub-folder file gives (0 + 0x3FFFFFFF) << 1 = 0x7FFFFFFE, so the two sum to 0xFFFFFFFC
    // over 16 bytes.
    EXPECT_EQ(ComputeDsid(files), std::make_pair(0xFFFFFFFCu, 16u));
    files->AddChild("c.txt", Binary(std::string("\0\0\0\0\2\0\0\0", 8)));
    // Adding c.txt's checksum 4 wraps the sum to 0, which becomes 1; the size grows to 24.
    EXPECT_EQ(ComputeDsid(files), std::make_pair(1u, 24u));
    // A null SoupRef gives the same text as an empty container.
    EXPECT_EQ(DsidText(SoupRef()), "0:1");

    SoupRef entry = SoupRef::NewContainer();
    // An entry with neither files nor dsid does not match.
    EXPECT_FALSE(MatchesDsid(entry));
    entry.SetContainer("files", files);
    entry.SetString("dsid", DsidText(files));
    EXPECT_TRUE(MatchesDsid(entry));
    // The dsid is compared as exact text, so one extra space breaks the match.
    entry.SetString("dsid", DsidText(files) + " ");
    EXPECT_FALSE(MatchesDsid(entry));
}

}  // namespace

namespace {

// A write that fails half way (a full disk) is reported, and what was there before stays whole.
TEST(CdpWriteFaults, FailedWritesAreReportedAndLeaveNoHalfFiles)
{
    TempFolder dir;
    CdpPackage package;
    SoupRef entry = Entry(KUID(1, 2, 0));
    SoupRef files = SoupRef::NewContainer();
    files->AddChild("big.txt", Binary(std::string(100000, 'x')));
    entry.SetContainer("files", files);
    ASSERT_EQ(package.AddAsset(entry), "");
    ASSERT_EQ(package.Write(dir / "p.cdp"), "");
    const std::string before = ReadBytes(dir / "p.cdp");

    // A second asset makes the next write differ from the saved file, so the comparison below
    // would show any change to p.cdp.
    ASSERT_EQ(package.AddAsset(Entry(KUID(1, 3, 0))), "");
    // From here on, writes fail with ENOSPC as on a full disk, as the test's own comment puts it.
    Nox::Faults::FailWritesAfter(5000, ENOSPC);
    EXPECT_EQ(package.Write(dir / "p.cdp"), CdpText::kWriteFailed);
    // Cleared right away, so only the write under test meets the fault.
    Nox::Faults::Clear();
    EXPECT_EQ(ReadBytes(dir / "p.cdp"), before);

    Nox::Faults::FailWritesAfter(5000, ENOSPC);
    // With the same fault, extraction reports a write failure and big.txt is not left behind.
    EXPECT_EQ(ExtractPackageFiles(files, dir / "out", ""), CdpText::kDiskWrite);
    Nox::Faults::Clear();
    EXPECT_FALSE(fs::exists(dir / "out/big.txt"));
    // Only the package and the extraction folder: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace

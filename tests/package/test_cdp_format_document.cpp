// The worked example of the package format page, read from the page, written and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CdpTestUtil.h"
#include "package/CdpPackage.h"
#include "tests/support/TempFolder.h"

using namespace cdptest;

namespace {

// The bytes of the first ```hex block of the page: each line an offset, then hex bytes.
std::string HexBlock(const std::string& page)
{
    // The search for the closing fence starts 7 characters on, past the opening fence and its
    // newline, so the substring holds only the dump lines between the two fences.
    const size_t start = page.find("```hex\n");
    const size_t end = page.find("```", start + 7);
    std::istringstream lines(page.substr(start + 7, end - start - 7));
    std::string bytes;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;  // offset
        while (words >> word) bytes += char(std::stoi(word, nullptr, 16));
    }
    // Each byte is appended as one char, so the string may hold zero bytes and its size is the
    // byte count.
    return bytes;
}

TEST(CdpFormatDocument, WorkedExampleIsWhatTheCodeWritesAndReads)
{
    const std::string page = ReadBytes(std::string(VELMAR_SOURCE_DIR) + "/docs/formats/cdp.md");
    const std::string expected = HexBlock(page);
    // Checking the size first makes a missing or altered block fail here, before the byte
    // comparison below.
    ASSERT_EQ(expected.size(), 229u);

    TempFolder dir;
    WriteBytes(dir / "asset/a.txt", "hi");
    SoupRef config = SoupRef::NewContainer();
    config.SetKUID("kuid", KUID(1, 2, 0));
    config.SetFloat("velmar-build", 3.0f);
    SoupRef entry;
    ASSERT_TRUE(MakePackageEntry(config, dir / "asset", "", 0, nullptr, entry));
    // With velmar-build removed from the entry, the package written from it must equal the 229
    // bytes of the page.
    entry.RemoveTag("velmar-build");
    CdpPackage package;
    ASSERT_EQ(package.AddAsset(entry), "");
    ASSERT_EQ(package.Write(dir / "example.cdp"), "");
    EXPECT_EQ(ReadBytes(dir / "example.cdp"), expected);

    // The other direction: the page's own bytes are read as a package, unpacked, and must give
    // back the file "hi".
    WriteBytes(dir / "from-page.cdp", expected);
    CdpPackage read;
    ASSERT_EQ(read.Read(dir / "from-page.cdp"), "");
    ASSERT_EQ(read.AssetCount(), 1u);
    SoupRef asset = read.GetAsset(0);
    EXPECT_EQ(asset.GetKUID("kuid"), KUID(1, 2, 0));
    EXPECT_EQ(DsidText(asset.GetContainer("files")), "0:1");
    EXPECT_EQ(ExtractPackageFiles(asset.GetContainer("files"), dir / "out", asset.GetString("compression")), "");
    EXPECT_EQ(ReadBytes(dir / "out/a.txt"), "hi");

    // The compressed value the page gives for the same file.
    RawValue value;
    ASSERT_TRUE(ReadPackageFile({}, dir / "asset/a.txt", "LZSS", nullptr, value));
    // A two-byte file comes out as seven bytes: a five-byte prefix, then "hi" unchanged.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->Data()), value->Size()), std::string("\2\0\0\0\0hi", 7));
    RawValue empty;
    WriteBytes(dir / "empty.txt", "");
    ASSERT_TRUE(ReadPackageFile({}, dir / "empty.txt", "LZSS", nullptr, empty));
    // An empty file still gets the five-byte prefix, all zero, rather than an empty value.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(empty->Data()), empty->Size()), std::string(5, '\0'));
}

}  // namespace

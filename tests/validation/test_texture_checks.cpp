// The texture checks of an asset folder: descriptions of compiled textures, leftovers of an
// interrupted compression, the images a description names, and a walk that follows no link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/validation/ValidationHarness.h"
#include "validation/TextureChecks.h"

using namespace KMXLib;
using kmxtest::WriteFile;

namespace {

// An uncompressed 24-bit TGA of that size.
std::string Tga(int width, int height)
{
    // This is the standard 18-byte TGA header, zero-filled. Byte 2 set to 2 marks an uncompressed
    // true-colour image, bytes 12–15 hold width and height low byte first, and byte 16 gives the
    // bits per pixel. For example, a width of 100 stores 100 and 0.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    // Three bytes per pixel follow the header, so Tga(8, 4) is 18 + 96 = 114 bytes.
    bytes += std::string(size_t(width) * size_t(height) * 3, '\x40');
    return bytes;
}

// The files are written first, then CheckTextures must return passes and produce exactly these
// findings, in this order, at this build and archive setting.
struct TextureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path in the asset folder, contents
    float build;
    bool inArchive;
    bool passes;
    std::vector<std::string> findings;
};

// Google Test prints only the case name for a failing parameter.
void PrintTo(const TextureCase& c, std::ostream* os) { *os << c.name; }

class TextureChecks : public ::testing::TestWithParam<TextureCase> {};

TEST_P(TextureChecks, FindingsOfTheFolder)
{
    const TextureCase& c = GetParam();
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    const std::string folder = library.AssetFolder();
    for (const auto& [path, contents] : c.files) {
        // Parent folders are created for nested paths; for example, "lod/roof.texture" creates
        // "lod" first.
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos)
            Nox::File::Md(folder + "/" + path.substr(0, slash));
        WriteFile(folder + "/" + path, contents);
    }
    library.Manager().SetConfigurationBuild(c.build);
    library.Manager().SetInArchive(c.inArchive);
    EXPECT_EQ(CheckTextures(folder, folder), c.passes);
    EXPECT_EQ(kmxtest::Findings(), c.findings);
    // The same walk over what the folder's fingerprint listed gives the same findings.
    Handler().Reset();
    FolderListings listings;
    // FolderContentHash fills the listings, and the second walk reads those listings instead of
    // the disk. It must match the first walk in both result and findings.
    FolderContentHash({}, folder, &listings);
    EXPECT_EQ(CheckTextures(folder, folder, &listings), c.passes);
    EXPECT_EQ(kmxtest::Findings(), c.findings);
}

const std::string kJunk = "not an image";

// A finding is a severity letter, a number and a path relative to the asset folder. As these cases
// show, a named image is matched without regard to case ("Shed.tga" finds shed.tga), has trailing
// spaces ignored, is reported in lower case, and is resolved in the description's own folder. So
// lod/b.texture.txt expects lod/b.tga even though b.tga exists at the top level.
const TextureCase kTextureCases[] = {
    {"DescribedTextureWithGoodImage",
     {{"shed.texture", kJunk}, {"shed.texture.txt", "Primary=Shed.tga\r\nAlpha=shed_a.tga  \r\n"},
      {"shed.tga", Tga(8, 4)}, {"shed_a.tga", Tga(8, 4)}},
     3.0f, false, true, {}},
    {"MissingDescriptionIsErrorFrom290", {{"shed.texture", kJunk}}, 3.0f, false, false, {"E 186 shed.texture"}},
    {"MissingDescriptionIsWarningBefore290", {{"shed.texture", kJunk}}, 2.8f, false, false, {"W 186 shed.texture"}},
    {"MissingDescriptionInArchiveIsFine", {{"shed.texture", kJunk}}, 3.0f, true, true, {}},
    {"MissingDescriptionInSubFolder", {{"lod/roof.texture", kJunk}}, 3.0f, false, false, {"E 186 lod/roof.texture"}},
    {"LeftoversOfCompression", {{"roof.convert-tex", kJunk}, {"wall.convert-tex.txt", kJunk}}, 3.0f, false, false,
     {"E 191 roof.convert-tex", "E 191 wall.convert-tex.txt"}},
    {"ImageMissing", {{"a.texture.txt", "Primary=Gone.TGA\r\n"}}, 3.0f, false, false, {"E 133 gone.tga"}},
    {"ImageNotABitmap", {{"a.texture.txt", "Primary=bad.tga\r\n"}, {"bad.tga", kJunk}}, 3.0f, false, false,
     {"E 191 bad.tga"}},
    {"ImageNotPowerOfTwo", {{"a.texture.txt", "Primary=wide.tga\r\n"}, {"wide.tga", Tga(100, 128)}}, 3.0f, false,
     false, {"E 190 wide.tga"}},
    {"AlphaOfAnotherSize",
     {{"a.texture.txt", "Primary=p.tga\r\nAlpha=a.tga\r\n"}, {"p.tga", Tga(16, 16)}, {"a.tga", Tga(8, 8)}}, 3.0f,
     false, false, {"E 189 a.texture.txt"}},
    {"DescriptionInSubFolderNamesImagesThere",
     {{"lod/b.texture.txt", "Primary=b.tga\r\n"}, {"b.tga", Tga(8, 8)}}, 3.0f, false, false, {"E 133 lod/b.tga"}},
};

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Folders, TextureChecks, ::testing::ValuesIn(kTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureCheckWalk, FollowsNoLink)
{
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    const std::string folder = library.AssetFolder();
    // A faulty texture outside the asset, reachable through a link, and a link to the asset
    // folder itself: neither is walked.
    const std::string outside = library.Root() + "/outside";
    Nox::File::Md(outside);
    WriteFile(outside + "/stray.texture", kJunk);
    // This creates a link to an outside folder holding a bad texture, a link back to the asset
    // folder, and a link to the bad texture file itself.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/elsewhere").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (folder + "/loop").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/stray.texture").c_str(), (folder + "/linked.texture").c_str()), 0);
    library.Manager().SetConfigurationBuild(3.0f);
    // No finding at all shows that none of the three links was followed, neither in the disk walk
    // nor in the listing walk.
    EXPECT_TRUE(CheckTextures(folder, folder));
    EXPECT_TRUE(kmxtest::Findings().empty());
    FolderListings listings;
    FolderContentHash({}, folder, &listings);
    EXPECT_TRUE(CheckTextures(folder, folder, &listings));
    EXPECT_TRUE(kmxtest::Findings().empty());
}

// Folders the caller listed are not listed again: a texture only the listing names is checked.
TEST(TextureCheckWalk, TakesTheFoldersGivenListed)
{
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    const std::string folder = library.AssetFolder();
    Nox::File::Md(folder + "/lod");
    FolderListings listings;
    FolderContentHash({}, folder, &listings);
    // This entry exists only in the listing and not on disk. Its finding shows that a folder
    // already present in the listings is not read again.
    listings["lod"].push_back({"roof.texture", 0, 0, 0});
    library.Manager().SetConfigurationBuild(3.0f);
    EXPECT_FALSE(CheckTextures(folder, folder, &listings));
    EXPECT_EQ(kmxtest::Findings(), std::vector<std::string>{"E 186 lod/roof.texture"});
}

} // namespace

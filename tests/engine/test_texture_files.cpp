// Texture descriptions, image loading, the compiled texture layout, and renaming without replacing.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/File.h"
#include "engine/FileMove.h"
#include "engine/TextureDescription.h"
#include "engine/TextureResource.h"
#include "tests/support/TempFolder.h"

namespace {

// Covers parsing of texture description text, loading of bmp, tga, jpg and png images into
// Nox::Bitmap as BGRA bytes, and the alpha kind AsciiTextureResource picks from a description. It
// also covers the compiled texture layout written by SerialiseLocked and read by
// ReadCompiledTexture, and RenameWithoutReplace. Images are made in a TempFolder with
// stb_image_write, so each test knows the exact pixels it expects back. FixedTexture is a
// TextureResource whose format, size, mip count and levels a test sets directly, driving the
// writer with no image loading. kWorkedExample holds the expected bytes of one 4x4 DXT1 texture:
// the writer must produce it exactly, and the reader tests corrupt copies of it one field at a
// time.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  // Returns "<missing>" on failure, so an absent file differs from an empty one.
  if (!Nox::ReadAll(path, bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, std::string_view text) {
  ASSERT_TRUE(Nox::WriteAll(path, text.data(), text.size()));
}

// RGBA pixels, 4 bytes each.
void WritePng(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels) {
  // The row stride passed is width * channels bytes, so rows are packed with no padding.
  ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels));
}

// A resource whose bitmaps are given directly, to drive the writer.
class FixedTexture : public Nox::TextureResource {
 public:
  // The defaults describe one 4x4 DXT1 level with one image; tests change only the fields they
  // need.
  int format = Nox::Bitmap::kFormatDXT1;
  uint32_t width = 4, height = 4, mips = 1;
  std::vector<Nox::Bitmap> levels;
  int SaveFormat() override { return format; }
  void SaveSize(uint32_t& w, uint32_t& h) override { w = width, h = height; }
  uint32_t SaveMipCount() override { return mips; }
  uint32_t SaveImageCount() override { return 1; }
  // A level beyond those given returns nullptr, which is how a test makes a level missing; the
  // image index is ignored.
  const Nox::Bitmap* SaveMip(uint32_t level, uint32_t) override {
    return level < levels.size() ? &levels[level] : nullptr;
  }
};

// The worked example of the compiled texture page: a 4x4 DXT1 texture, one level.
const std::vector<uint8_t> kWorkedExample = {
    0x4D, 0x4D, 0x54, 0x46,  // chunk type 0x46544D4D
    0x20, 0x00, 0x00, 0x00,  // 32 bytes follow
    0x0A, 0x00, 0x00, 0x00,  // format 10 (DXT1)
    0x04, 0x00, 0x00, 0x00,  // width 4
    0x04, 0x00, 0x00, 0x00,  // height 4
    0x01, 0x00, 0x00, 0x00,  // 1 mip level
    0x01, 0x00, 0x00, 0x00,  // 1 image
    0x08, 0x00, 0x00, 0x00,  // level 0, image 0: 8 bytes
    0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00,  // red/blue endpoints, every pixel index 0
};

}  // namespace

TEST(TextureDescription, ReadsKeysWithoutRegardToCaseAndIgnoresUnknownOnes) {
  Nox::TextureDescription description;
  std::string error;
  // Keys match regardless of case, spaces around values are trimmed, CRLF ends lines, and an
  // unknown key (Colour) or a line without = is skipped rather than failing the parse.
  ASSERT_TRUE(Nox::ParseTextureDescription(
      "\xEF\xBB\xBFprimary = shed.tga\r\nALPHA=shed_a.bmp \r\nhint=2\r\nAutoMip=none\r\nTile=s\r\n"
      "MagFilter=linear\r\nColour=red\r\nno equals sign here\r\n",
      description, error))
      << error;
  EXPECT_EQ(description.primary, "shed.tga");
  EXPECT_EQ(description.alpha, "shed_a.bmp");
  EXPECT_EQ(description.settings.hint, 2);
  // AutoMip=none turns autoMip off.
  EXPECT_FALSE(description.settings.autoMip);
  // Tile=s gives repeat on U and clamp on V.
  EXPECT_EQ(description.settings.addressU, Nox::TextureSettings::kAddressRepeat);
  EXPECT_EQ(description.settings.addressV, Nox::TextureSettings::kAddressClamp);
  EXPECT_EQ(description.settings.magFilter, "linear");
}

TEST(TextureDescription, KeepsEarlierSettingsItDoesNotNameAndRejectsBadValues) {
  Nox::TextureDescription description;
  description.settings.autoMip = false;
  description.settings.hint = 1;
  std::string error;
  // Parsing into an existing description changes only the keys the text names.
  ASSERT_TRUE(Nox::ParseTextureDescription("Primary=a.png\nHint=3\n", description, error));
  EXPECT_FALSE(description.settings.autoMip);  // not named: stays
  EXPECT_EQ(description.settings.hint, 3);     // named: replaced
  // A fresh description holds kHintNotGiven rather than a numeric default.
  EXPECT_EQ(Nox::TextureDescription().settings.hint, Nox::TextureSettings::kHintNotGiven);

  struct Case {
    const char* text;
    const char* errorPart;
  } cases[] = {
      {"Primary=a.png\nHint=7\n", "line 2"},
      {"Primary=a.png\nTile=diagonal\n", "Tile"},
      {"Primary=a.png\nAnisotropy=x\n", "Anisotropy"},
      {"Alpha=a.png\n", "Primary"},
  };
  // Each error says where parsing went wrong: the line of an out-of-range hint, the key with a bad
  // value, or the missing Primary key when only Alpha is given.
  for (const Case& c : cases) {
    Nox::TextureDescription bad;
    error.clear();
    EXPECT_FALSE(Nox::ParseTextureDescription(c.text, bad, error)) << c.text;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

TEST(TextureDescription, NamesEndInADotAndTextureTxt) {
  // The name needs something before ".texture.txt", and the suffix matches regardless of case.
  EXPECT_TRUE(Nox::IsTextureDescriptionName("shed.texture.txt"));
  EXPECT_TRUE(Nox::IsTextureDescriptionName("Shed.TEXTURE.TXT"));
  EXPECT_FALSE(Nox::IsTextureDescriptionName("texture.txt"));
  EXPECT_FALSE(Nox::IsTextureDescriptionName("shedtexture.txt"));
  EXPECT_FALSE(Nox::IsTextureDescriptionName("shed.texture"));
}

TEST(Bitmap, LoadsImagesAsBgraWithTheFormatOfTheirAlphaChannel) {
  TempFolder dir;
  // One red pixel, one half-transparent green one.
  WritePng(dir / "two.png", 2, 1, 4, {255, 0, 0, 255, 0, 255, 0, 128});
  Nox::Bitmap bitmap;
  std::string error;
  ASSERT_TRUE(bitmap.Load(dir / "two.png", &error)) << error;
  // An image with partial alpha loads as kFormatSourceARGB; the pitch is 2 pixels * 4 bytes = 8.
  EXPECT_EQ(bitmap.Format(), Nox::Bitmap::kFormatSourceARGB);
  EXPECT_EQ(bitmap.Pitch(), 8u);
  // Red and blue swap places: 255,0,0,255 is stored as 0,0,255,255, and alpha 128 is kept.
  const std::vector<uint8_t> bgra = {0, 0, 255, 255, 0, 255, 0, 128};
  EXPECT_EQ(bitmap.Bytes(), bgra);

  const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(stbi_write_tga((dir / "two.tga").c_str(), 2, 1, 3, rgb.data()));
  ASSERT_TRUE(stbi_write_bmp((dir / "two.bmp").c_str(), 2, 1, 3, rgb.data()));
  for (const char* name : {"two.tga", "two.bmp"}) {
    ASSERT_TRUE(bitmap.Load(dir / name, &error)) << error;
    // Three-channel images load as kFormatXRGB with alpha filled to 255: RGB 10,20,30 becomes
    // 30,20,10,255.
    EXPECT_EQ(bitmap.Format(), Nox::Bitmap::kFormatXRGB) << name;
    const std::vector<uint8_t> opaque = {30, 20, 10, 255, 60, 50, 40, 255};
    EXPECT_EQ(bitmap.Bytes(), opaque) << name;
  }
  // JPEG is lossy: only the format and the size are exact.
  ASSERT_TRUE(stbi_write_jpg((dir / "two.JPG").c_str(), 2, 1, 3, rgb.data(), 95));
  ASSERT_TRUE(bitmap.Load(dir / "two.JPG", &error)) << error;
  EXPECT_EQ(bitmap.Format(), Nox::Bitmap::kFormatXRGB);
  EXPECT_EQ(bitmap.Width(), 2u);
  // Size is 2 pixels * 4 bytes = 8, even though the file had 3 channels.
  EXPECT_EQ(bitmap.Size(), 8u);
}

TEST(Bitmap, RefusesOversizedMissingAndBrokenImagesWithAReason) {
  TempFolder dir;
  // A BMP header claiming 9000 x 2 pixels, with no pixel data behind it: refused from the header alone.
  std::vector<uint8_t> header(54, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 9000);
  put32(22, 2);
  header[26] = 1;
  header[28] = 24;
  ASSERT_TRUE(Nox::WriteAll(dir / "huge.bmp", header.data(), header.size()));
  WriteText(dir / "broken.png", "\x89PNG\r\n\x1a\nnot really");
  WriteText(dir / "image.gif", "GIF89a");

  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"huge.bmp", "9000x2 pixels; at most 8192x8192"},
      {"missing.tga", "does not exist"},
      {"broken.png", "cannot be read"},
      {"image.gif", "is not a bmp, tga, jpg or png image"},
  };
  // Every error names the file as well as the reason, and a failed Load leaves the bitmap empty.
  for (const Case& c : cases) {
    Nox::Bitmap bitmap;
    std::string error;
    EXPECT_FALSE(bitmap.Load(dir / c.name, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_TRUE(bitmap.Empty());
  }
}

TEST(AsciiTextureResource, AlphaComesFromTheAlphaImageGreyLevelElseThePrimaryAlpha) {
  TempFolder dir;
  // Fixtures: all 255 (opaque), one 0 among 255s (cutout), one 100 (soft), a grey image of 0 and
  // 255, and a 1x1 image of the wrong size.
  WritePng(dir / "opaque.png", 2, 2, 4, std::vector<uint8_t>(16, 255));
  WritePng(dir / "cutout.png", 2, 2, 4, {9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 255, 9, 9, 9, 255});
  WritePng(dir / "soft.png", 2, 2, 4, {9, 9, 9, 255, 9, 9, 9, 100, 9, 9, 9, 255, 9, 9, 9, 255});
  WritePng(dir / "grey.png", 2, 2, 1, {0, 255, 255, 255});
  WritePng(dir / "small.png", 1, 1, 1, {0});
  struct Case {
    const char* description;
    Nox::AlphaKind kind;
  } cases[] = {
      {"Primary=opaque.png\n", Nox::AlphaKind::None},
      {"Primary=cutout.png\n", Nox::AlphaKind::OneBit},
      {"Primary=soft.png\n", Nox::AlphaKind::Full},
      {"Primary=soft.png\nAlpha=grey.png\n", Nox::AlphaKind::OneBit},
  };
  // Only 0 and 255 give OneBit and any other level gives Full; when Alpha is given, its grey
  // levels decide and the 100 in soft.png is ignored.
  for (const Case& c : cases) {
    WriteText(dir / "t.texture.txt", c.description);
    Nox::AsciiTextureResource resource;
    std::string error;
    ASSERT_TRUE(resource.LoadDescription(dir / "t.texture.txt", error)) << error;
    EXPECT_EQ(resource.GetAlphaKind(), c.kind) << c.description;
    EXPECT_EQ(resource.GetMip(0, 0), nullptr);  // not locked yet
    // Locking makes level 0 available as kFormatSourceARGB whatever alpha kind was chosen.
    ASSERT_TRUE(resource.GetMipLock());
    EXPECT_EQ(resource.GetMip(0, 0)->Format(), Nox::Bitmap::kFormatSourceARGB);
  }

  WriteText(dir / "t.texture.txt", "Primary=soft.png\nAlpha=small.png\n");
  Nox::AsciiTextureResource resource;
  std::string error;
  // The third argument is the name shown in the error text; the size mismatch is reported with
  // both sizes, and nothing stays loaded.
  EXPECT_FALSE(resource.LoadDescription(dir / "t.texture.txt", error, "shown.texture.txt"));
  EXPECT_NE(error.find("'shown.texture.txt': the alpha image 'small.png' is 1x1, the primary image 2x2"),
            std::string::npos)
      << error;
  EXPECT_FALSE(resource.IsLoaded());
}

TEST(CompiledTexture, WorkedExampleIsWrittenAndReadByteForByte) {
  FixedTexture texture;
  texture.levels.resize(1);
  // One 4x4 DXT1 level of 8 bytes, filled with the same block as the level data of kWorkedExample.
  texture.levels[0].Init(4, 4, Nox::Bitmap::kFormatDXT1, 8);
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  std::memcpy(texture.levels[0].Data(), block, 8);
  std::vector<uint8_t> bytes;
  std::string error;
  // SerialiseLocked builds the whole chunk in memory, and it must match kWorkedExample byte for
  // byte.
  ASSERT_TRUE(texture.SerialiseLocked(bytes, error)) << error;
  EXPECT_EQ(bytes, kWorkedExample);

  Nox::CompiledTexture read;
  // Reading the same bytes back gives the format, size, mip count and level data.
  ASSERT_TRUE(Nox::ReadCompiledTexture(kWorkedExample.data(), kWorkedExample.size(), read, error)) << error;
  EXPECT_EQ(read.format, Nox::Bitmap::kFormatDXT1);
  EXPECT_EQ(read.width, 4u);
  EXPECT_EQ(read.mipCount, 1u);
  EXPECT_EQ(read.Level(0, 0), std::vector<uint8_t>(block, block + 8));
}

TEST(CompiledTexture, ReaderRejectsEveryInconsistentLength) {
  struct Case {
    const char* what;
    size_t at;  // byte changed (or the new size when cut)
    int value;  // -1: cut the file at `at`
    const char* reason;
  } cases[] = {
      {"wrong chunk type", 0, 0x4E, "chunk type"},
      {"chunk length", 4, 0x21, "chunk length"},
      {"unknown format", 8, 2, "unknown format"},
      {"zero width", 12, 0, "bad size"},
      {"more mips than the size allows", 20, 4, "bad mip count"},
      {"no image", 24, 0, "bad image count"},
      {"level byte count", 28, 16, "wrong byte count"},
      {"cut in the chunk header", 6, -1, "truncated chunk header"},
  };
  for (const Case& c : cases) {
    // Each case copies kWorkedExample and either sets one byte or cuts it short, and the error
    // must contain the matching reason.
    std::vector<uint8_t> bytes = kWorkedExample;
    if (c.value < 0) {
      bytes.resize(c.at);
    } else {
      bytes[c.at] = uint8_t(c.value);
    }
    Nox::CompiledTexture read;
    std::string error;
    EXPECT_FALSE(Nox::ReadCompiledTexture(bytes.data(), bytes.size(), read, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(CompiledTexture, WriterRefusesABitmapThatDoesNotFitAndKeepsTheOldFile) {
  TempFolder dir;
  WriteText(dir / "shed.texture", "old");
  FixedTexture texture;
  texture.mips = 2;  // level 1 is missing
  texture.levels.resize(1);
  texture.levels[0].Init(4, 4, Nox::Bitmap::kFormatDXT1, 8);
  std::string error;
  // SaveLockedInternal returns EINVAL and names mip level 1, and the earlier file still reads
  // "old".
  EXPECT_EQ(texture.SaveLockedInternal(dir / "shed.texture", error), EINVAL);
  EXPECT_NE(error.find("mip level 1"), std::string::npos) << error;
  EXPECT_EQ(ReadText(dir / "shed.texture"), "old");
}

TEST(RenameWithoutReplace, MovesAFileButNeverOverwritesOne) {
  TempFolder dir;
  WriteText(dir / "a.txt", "a");
  WriteText(dir / "b.txt", "b");
  // An existing destination gives EEXIST, and neither file changes.
  EXPECT_EQ(Nox::RenameWithoutReplace(dir / "a.txt", dir / "b.txt"), EEXIST);
  EXPECT_EQ(ReadText(dir / "a.txt"), "a");
  EXPECT_EQ(ReadText(dir / "b.txt"), "b");
  // With a free destination the file moves: c.txt holds "a" and a.txt no longer exists.
  EXPECT_EQ(Nox::RenameWithoutReplace(dir / "a.txt", dir / "c.txt"), 0);
  EXPECT_EQ(ReadText(dir / "c.txt"), "a");
  EXPECT_NE(Nox::File::Exists(dir / "a.txt"), 0);
  // A missing source gives ENOENT.
  EXPECT_EQ(Nox::RenameWithoutReplace(dir / "gone.txt", dir / "d.txt"), ENOENT);
}

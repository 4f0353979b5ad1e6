// Texture compression: format choice, size limit, conversion jobs on the worker pool, failures that keep descriptions.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "core/results/ResultsLog.h"
#include "core/VelmarLog.h"
#include "core/interfacetext/InterfaceText.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "tests/support/TempFolder.h"
#include "tests/validation/DxtDecode.h"
#include "validation/TextureCompression.h"

namespace {

using Nox::AlphaKind;
using Nox::Bitmap;

enum class Alpha { None, OneBit, Full };

// A smooth RGBA test image (DXT keeps such images well above 30 dB).
std::vector<uint8_t> MakeImage(int width, int height, Alpha alpha) {
  // Pixels are stored row by row, four bytes each in R, G, B, A order. The size_t cast makes width
  // * height * 4 in size_t, not int.
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      // Red ramps from 0 at the left edge to 255 at the right. std::max(1, width - 1) keeps a
      // one-pixel-wide image from dividing by zero. For example, width 256 and x 255 give 255 *
      // 255 / 255 = 255.
      p[0] = uint8_t(x * 255 / std::max(1, width - 1));
      p[1] = uint8_t(y * 255 / std::max(1, height - 1));
      // Blue varies along the diagonals as 128 + 100 * sin. It stays between 28 and 228, so the
      // uint8_t conversion never wraps.
      p[2] = uint8_t(128 + 100 * std::sin((x + y) / 40.0));
      // None is opaque everywhere. OneBit is a checkerboard of 16x16 tiles that are 0 or 255 by
      // tile parity; for example, pixel (20, 5) gives 1 + 0 = 1, which is odd, so 255. Full ramps
      // alpha across the width like red.
      p[3] = alpha == Alpha::None     ? 255
             : alpha == Alpha::OneBit ? (((x / 16) + (y / 16)) % 2 ? 255 : 0)
                                      : uint8_t(x * 255 / std::max(1, width - 1));
    }
  }
  return rgba;
}

// Swaps bytes 0 and 2 of every pixel, turning RGBA into BGRA, which is the byte order the tests
// compare decoded textures against. The vector is taken by value, so the caller's copy is
// untouched.
std::vector<uint8_t> ToBgra(std::vector<uint8_t> rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

void WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // The row stride is width * 4 bytes. A failing ASSERT here only returns from this helper, so the
  // calling test goes on.
  ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) << path;
}

void WriteText(const std::string& path, std::string_view text) {
  ASSERT_TRUE(Nox::WriteAll(path, text.data(), text.size())) << path;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  // An unreadable file yields "<missing>", so a comparison fails with visible text rather than
  // matching an empty expectation.
  if (!Nox::ReadAll(path, bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

// File::Exists reports a present file as 0, so the result is inverted into a bool here.
bool Exists(const std::string& path) { return Nox::File::Exists(path) == 0; }

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  Nox::FileFind find;
  for (bool ok = find.Open(folder + "/*"); ok; ok = find.Next())
    if (find.GetName() != "." && find.GetName() != "..") names.push_back(find.GetName());
  std::sort(names.begin(), names.end());
  return names;
}

// Reduces the log to severity and message pairs so a whole log can be compared with one EXPECT_EQ.
std::vector<std::pair<ResultSeverity, std::string>> Lines(const ResultsLog& log) {
  std::vector<std::pair<ResultSeverity, std::string>> lines;
  for (const ResultEntry& entry : log.Entries()) lines.emplace_back(entry.severity, entry.message);
  return lines;
}

// Uses EXPECT rather than ASSERT, so on failure a default texture is returned and the caller's own
// checks fail on it.
Nox::CompiledTexture ReadCompiled(const std::string& path) {
  std::vector<uint8_t> bytes;
  Nox::CompiledTexture texture;
  std::string error;
  EXPECT_TRUE(Nox::ReadAll(path, bytes)) << path;
  EXPECT_TRUE(Nox::ReadCompiledTexture(bytes.data(), bytes.size(), texture, error)) << path << ": " << error;
  return texture;
}

// An installation root with the archive folder local/asset.
class TextureCompressionTest : public ::testing::Test {
 protected:
  // Points the program root at a fresh temporary folder so that local/asset lies inside the
  // installation. The earlier root is kept for TearDown, and the probe is reset so nothing an
  // earlier test set on it carries over.
  void SetUp() override {
    SetApplicationName("VelmarUtil");
    savedRoot_ = Nox::File::GetProgramRoot();
    Nox::File::SetProgramRoot(root_.path());
    asset_ = root_ / "local/asset";
    ASSERT_TRUE(Nox::File::Md(asset_));
    TextureCompressionProbe::Reset();
  }
  void TearDown() override {
    // Undoes injected faults and the nvtt withholding even when a test stopped early, so later
    // tests are not affected.
    Nox::Faults::Clear();
    TextureCompressionProbe::WithholdPixelsFromNvtt(false);
    Nox::File::SetProgramRoot(savedRoot_);
  }

  // An image and a description naming it, in the asset folder.
  std::vector<uint8_t> AddTexture(const std::string& name, int width, int height, Alpha alpha,
                                  const std::string& extra = "") {
    std::vector<uint8_t> rgba = MakeImage(width, height, alpha);
    WritePng(asset_ + "/" + name + ".png", width, height, rgba);
    // When the name has no slash, rfind returns npos, and npos + 1 wraps to 0, so the whole name
    // is used. For example, "sub/roof" becomes "roof".
    const std::string file = name.substr(name.rfind('/') + 1);  // images are named relative to the description
    // The description is a CRLF-terminated Primary line, followed by any extra lines such as
    // "Hint=1\r\n".
    WriteText(asset_ + "/" + name + ".texture.txt", "Primary=" + file + ".png\r\n" + extra);
    // Returns the written pixels in BGRA order as the reference for the decoded texture.
    return ToBgra(rgba);
  }

  TempFolder root_;
  std::string asset_;
  std::string savedRoot_;
};

}  // namespace

// Each case feeds ChooseTextureFormat directly, and the expected codes are checked as plain
// numbers. autoOptions switches automatic mipmaps off and asks for automatic compression.
// explicitOptions lists three compression values.
TEST(TextureFormatChoice, FollowsAlphaKindHintSizeAndForcedOptions) {
  Nox::Options autoOptions, explicitOptions, noCompression;
  autoOptions.ProcessRaw("-Automip=none -Compression=auto");
  explicitOptions.ProcessRaw("-Compression=DXT1,dxt3,none");
  // kNo stands for a missing hint, which behaves differently from an explicit hint 0 (compare the
  // "hint 0 without alpha" case).
  const int kNo = Nox::TextureSettings::kHintNotGiven;
  struct Case {
    const char* what;
    const Nox::Options* options;
    bool force;
    AlphaKind kind;
    bool autoMip;
    int hint;
    uint32_t width, height;
    TextureFormatChoice expected;
  } cases[] = {
      {"48x48 with alpha stays uncompressed", &autoOptions, false, AlphaKind::Full, false, kNo, 48, 48, {1, true}},
      {"48x48 without alpha", &autoOptions, false, AlphaKind::None, false, kNo, 48, 48, {3, false}},
      {"256 no alpha: DXT1", &autoOptions, false, AlphaKind::None, false, kNo, 256, 256, {10, false}},
      {"256 1-bit alpha: DXT1a", &autoOptions, false, AlphaKind::OneBit, false, kNo, 256, 256, {10, true}},
      {"256 full alpha: DXT5", &autoOptions, false, AlphaKind::Full, false, kNo, 256, 256, {12, true}},
      {"1-bit with mipmaps counts as full", &autoOptions, false, AlphaKind::OneBit, true, kNo, 256, 256, {12, true}},
      {"hint 1 with alpha", &autoOptions, false, AlphaKind::Full, false, 1, 256, 256, {10, true}},
      {"hint 2", &autoOptions, false, AlphaKind::None, false, 2, 256, 256, {11, false}},
      {"hint 3", &autoOptions, false, AlphaKind::Full, false, 3, 256, 256, {12, true}},
      {"hint 0 without alpha", &autoOptions, false, AlphaKind::None, false, 0, 256, 256, {3, false}},
      {"forced: Compression beats the hint", &autoOptions, true, AlphaKind::None, false, 3, 256, 256, {10, false}},
      {"forced without Compression", &noCompression, true, AlphaKind::None, false, 3, 256, 256, {1, false}},
      {"three explicit values, 1-bit", &explicitOptions, false, AlphaKind::OneBit, false, kNo, 128, 128, {11, true}},
      {"three explicit values, full: none", &explicitOptions, false, AlphaKind::Full, false, kNo, 128, 128, {1, true}},
      {"sides not multiples of 4, no alpha", &autoOptions, false, AlphaKind::None, false, kNo, 258, 256, {3, false}},
      {"sides not multiples of 4, alpha", &autoOptions, false, AlphaKind::Full, false, kNo, 256, 130, {1, true}},
      {"no option list", nullptr, false, AlphaKind::None, false, 1, 256, 256, {1, true}},
      {"alpha undetermined", &autoOptions, false, AlphaKind::Undetermined, false, 1, 256, 256, {1, true}},
  };
  // The case text is streamed into each failure so the failing row can be identified.
  for (const Case& c : cases) {
    TextureFormatInputs in{c.options, c.force, c.kind, c.autoMip, c.hint, c.width, c.height};
    TextureFormatChoice got = ChooseTextureFormat(in);
    EXPECT_EQ(got.code, c.expected.code) << c.what;
    EXPECT_EQ(got.alphaFlag, c.expected.alphaFlag) << c.what;
  }
}

// Going by the expectations, the width is capped first and the height scaled by the same ratio,
// then the height is capped the same way. For 1024x1024 with limits 512x256, the first step gives
// 512x512 and the second 256x256. For 1000x3 with width limit 10, 3 * 10 / 1000 truncates to 0 and
// is raised to 1. ~0u means no limit.
TEST(TextureSizeLimit, LimitsWidthFirstThenHeight) {
  struct Case {
    uint32_t width, height, maxWidth, maxHeight, expectWidth, expectHeight;
  } cases[] = {
      {1024, 1024, 512, 256, 256, 256},
      {1024, 512, 256, ~0u, 256, 128},
      {512, 1024, ~0u, 256, 128, 256},
      {1000, 3, 10, ~0u, 10, 1},  // truncated, at least 1
      {640, 480, ~0u, ~0u, 640, 480},
  };
  for (const Case& c : cases) {
    uint32_t w = c.width, h = c.height;
    LimitTextureSize(w, h, c.maxWidth, c.maxHeight);
    EXPECT_EQ(w, c.expectWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.expectHeight) << c.width << "x" << c.height;
  }
}

// One texture per alpha kind is compiled in a single CompressTextures call over the asset folder
// path. The run must succeed with an empty log, and each output must decode close to its source.
TEST_F(TextureCompressionTest, CompilesEachAlphaKindToItsFormatAndDecodesCloseToTheSource) {
  struct Case {
    const char* name;
    int size;
    Alpha alpha;
    int format;
  } cases[] = {
      {"small", 48, Alpha::Full, Bitmap::kFormatARGB},
      {"opaque", 256, Alpha::None, Bitmap::kFormatDXT1},
      {"cutout", 256, Alpha::OneBit, Bitmap::kFormatDXT1},
      {"soft", 256, Alpha::Full, Bitmap::kFormatDXT5},
  };
  std::vector<std::vector<uint8_t>> sources;
  for (const Case& c : cases) sources.push_back(AddTexture(c.name, c.size, c.size, c.alpha));
  ResultsLog log;
  // ASSERT stops the test so no missing output is decoded after a failed run.
  ASSERT_EQ(CompressTextures({}, asset_, log), kTexturesCompressed) << log.FormatResults();
  EXPECT_EQ(log.EntryCount(), 0u) << log.FormatResults();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Nox::CompiledTexture texture = ReadCompiled(asset_ + "/" + c.name + ".texture");
    EXPECT_EQ(texture.format, c.format) << c.name;
    EXPECT_EQ(texture.width, uint32_t(c.size)) << c.name;
    EXPECT_EQ(texture.mipCount, 1u) << c.name;  // the job's option list switches automatic mipmaps off
    ASSERT_EQ(texture.data.size(), 1u);
    std::vector<uint8_t> decoded = dxt::Decode(texture.format, texture.width, texture.height, texture.Level(0, 0));
    // The colour channels of each decoded level must reach at least 30 dB against the BGRA source.
    EXPECT_GE(dxt::Psnr(sources[i], decoded, 0, 2, 255), 30.0) << c.name;
    if (c.alpha == Alpha::Full) {
      EXPECT_GE(dxt::Psnr(sources[i], decoded, 3, 3), 30.0) << c.name;
    }
    if (c.alpha != Alpha::Full) {
      // DXT1a keeps a 1-bit alpha exactly, and neither DXT1 form may punch a hole (index 3 of the
      // three-colour mode) into an opaque pixel.
      EXPECT_EQ(dxt::Psnr(sources[i], decoded, 3, 3), 99.0) << c.name;
    }
    // The description must read back byte for byte after the run, so whatever the conversion does
    // with it must restore it unchanged.
    EXPECT_EQ(ReadText(asset_ + "/" + c.name + ".texture.txt"), "Primary=" + std::string(c.name) + ".png\r\n");
  }
}

// Drives CompressAsciiResource directly, in the order Load, GetMipLock, CompressAll,
// SerialiseLocked, Unlock, against one 1024x1024 description that carries Hint=1. With
// -forceOptions, dxt5 wins over the description's hint. Without -Automip=none, a 64x64 result
// keeps a full chain of 7 levels: 64, 32, 16, 8, 4, 2, 1.
TEST_F(TextureCompressionTest, MaxTextureSizeForcedOptionsMipmapsAndNormalMaps) {
  AddTexture("big", 1024, 1024, Alpha::None, "Hint=1\r\n");
  const std::string description = asset_ + "/big.texture.txt";
  struct Case {
    const char* options;
    uint32_t width, height, mips;
    int format;
  } cases[] = {
      {"-Automip=none -Compression=auto -MaxTextureSize=512,256", 256, 256, 1, Bitmap::kFormatDXT1},
      {"-Automip=none -Compression=auto -MaxTextureSize=128", 128, 128, 1, Bitmap::kFormatDXT1},
      {"-forceOptions -Hint=3 -Compression=dxt5 -MaxTextureSize=64,64", 64, 64, 7, Bitmap::kFormatDXT5},
      {"-Hint=3 -MaxTextureSize=64,64", 64, 64, 7, Bitmap::kFormatXRGB},  // small: hint counts as 0
  };
  for (const Case& c : cases) {
    Nox::Options options;
    options.ProcessRaw(c.options);
    CompressAsciiResource resource;
    std::string error, nvttError;
    ASSERT_TRUE(resource.Load(description, options, error)) << error;
    ASSERT_TRUE(resource.GetMipLock());
    ASSERT_TRUE(resource.CompressAll(false, nvttError)) << nvttError;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(resource.SerialiseLocked(bytes, error)) << c.options << ": " << error;
    Nox::CompiledTexture texture;
    ASSERT_TRUE(Nox::ReadCompiledTexture(bytes.data(), bytes.size(), texture, error)) << error;
    EXPECT_EQ(texture.width, c.width) << c.options;
    EXPECT_EQ(texture.height, c.height) << c.options;
    EXPECT_EQ(texture.mipCount, c.mips) << c.options;
    EXPECT_EQ(texture.format, c.format) << c.options;
    resource.Unlock();
    EXPECT_EQ(resource.SaveMip(0, 0), nullptr);  // unlocking frees the results
  }

}

// Green is byte 1 of each four-byte pixel. {30,20,10,255} becomes 255 - 20 = 235. The all-zero
// pixel stays zero. {0,0,1,128} is non-zero, so its green goes from 0 to 255, and {0,255,0,255}
// goes to 0. After reinterpreting the bitmap as XRGB, a second call leaves the bytes unchanged.
TEST(NormalMapPreparation, InvertsGreenOfNonZeroPixelsOnlyWhenTheBitmapHasAlpha) {
  Nox::Bitmap bitmap;
  ASSERT_TRUE(bitmap.Init(4, 1, Bitmap::kFormatSourceARGB));
  const std::vector<uint8_t> pixels = {30, 20, 10, 255, 0, 0, 0, 0, 0, 0, 1, 128, 0, 255, 0, 255};
  bitmap.Bytes() = pixels;
  InvertNormalMapGreen(bitmap);
  const std::vector<uint8_t> inverted = {30, 235, 10, 255, 0, 0, 0, 0, 0, 255, 1, 128, 0, 0, 0, 255};
  EXPECT_EQ(bitmap.Bytes(), inverted);
  ASSERT_TRUE(bitmap.Reinterpret(Bitmap::kFormatXRGB));
  InvertNormalMapGreen(bitmap);
  EXPECT_EQ(bitmap.Bytes(), inverted);
}

// A file named exactly texture.txt has nothing before the suffix and is not taken as a
// description. An empty sub-folder is harmless, and the run writes no file at all.
TEST_F(TextureCompressionTest, FolderWithoutDescriptionsSucceedsQuietlyAndTextureTxtAloneIsNoDescription) {
  WritePng(asset_ + "/shed.png", 8, 8, MakeImage(8, 8, Alpha::None));
  WriteText(asset_ + "/texture.txt", "Primary=shed.png\r\n");
  ASSERT_TRUE(Nox::File::Md(asset_ + "/empty"));
  ResultsLog log;
  EXPECT_EQ(CompressTextures({}, asset_, log), kTexturesCompressed);
  EXPECT_EQ(log.EntryCount(), 0u) << log.FormatResults();
  EXPECT_EQ(FolderNames(asset_), (std::vector<std::string>{"empty", "shed.png", "texture.txt"}));
}

TEST_F(TextureCompressionTest, FailedWriteReportsTheCauseKeepsTheDescriptionAndLeavesNoPartialFile) {
  AddTexture("shed", 64, 64, Alpha::None);
  const std::vector<std::string> before = FolderNames(asset_);
  // Writes fail with ENOSPC once the fault counter runs out. ENOSPC is reported as an error naming
  // the output, followed by the comment "the disk is full".
  Nox::Faults::FailWritesAfter(100, ENOSPC);
  ResultsLog log;
  EXPECT_EQ(CompressTextures({}, asset_, log), kTexturesFailed);
  // Faults are cleared before the checks so the helpers that list and read files work normally.
  Nox::Faults::Clear();
  using Line = std::pair<ResultSeverity, std::string>;
  EXPECT_EQ(Lines(log), (std::vector<Line>{
                            {ResultSeverity::Error, "Unable to write output file '" + asset_ + "/shed.texture'"},
                            {ResultSeverity::Comment, "the disk is full"},
                        }));
  EXPECT_EQ(FolderNames(asset_), before);  // description back, no .texture, no temporary file

  // nvtt's own error text follows the write error as a comment.
  TextureCompressionProbe::WithholdPixelsFromNvtt(true);
  ResultsLog nvttLog;
  EXPECT_EQ(CompressTextures({}, asset_, nvttLog), kTexturesFailed);
  EXPECT_EQ(Lines(nvttLog), (std::vector<Line>{
                                {ResultSeverity::Error, "Unable to write output file '" + asset_ + "/shed.texture'"},
                                {ResultSeverity::Comment, "Invalid input"},
                            }));
  EXPECT_EQ(FolderNames(asset_), before);
}

// Covers four files. "good" compiles normally. "bad" names a missing image. "stranded" is a
// leftover moved-aside description that gets restored and compiled. For "clash", the moved-aside
// name is already taken, so the move is refused.
TEST_F(TextureCompressionTest, BadImagesMovedAsideLeftoversAndNameClashesNeverLoseADescription) {
  AddTexture("good", 32, 32, Alpha::None);
  WriteText(asset_ + "/bad.texture.txt", "Primary=missing.tga\r\n");
  // Left aside by a run that was stopped between its steps.
  WriteText(asset_ + "/stranded.convert-tex.txt", "Primary=good.png\r\n");
  // A description whose moved-aside name is taken: neither file may be replaced.
  WriteText(asset_ + "/clash.texture.txt", "Primary=good.png\r\n");
  WriteText(asset_ + "/clash.convert-tex.txt", "other");

  ResultsLog log;
  EXPECT_EQ(CompressTextures({}, asset_, log), kTexturesFailed);
  const std::string report = log.FormatResults();
  // Error lines begin with "- " and comment lines with "; ". Paths in errors are given relative to
  // the subst, while comments carry full paths.
  EXPECT_NE(report.find("- <NULL> : Unable to load source texture 'asset/bad.texture' in subst 'local'\n"
                        "; <NULL> : texture description '" +
                        asset_ + "/bad.texture.txt': the image '" + asset_ + "/missing.tga' does not exist\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("- <NULL> : Unable to rename file 'asset/clash.texture.txt' in subst 'local'\n"
                        "; <NULL> : Cannot move '" +
                        asset_ + "/clash.texture.txt' to '" + asset_ + "/clash.convert-tex.txt': '" + asset_ +
                        "/clash.convert-tex.txt' already exists\n"),
            std::string::npos)
      << report;
  // Exactly two errors, for bad and clash. The stranded leftover is recovered without any entry.
  EXPECT_EQ(log.ErrorCount(), 2) << report;

  EXPECT_EQ(ReadText(asset_ + "/bad.texture.txt"), "Primary=missing.tga\r\n");
  EXPECT_EQ(ReadText(asset_ + "/stranded.texture.txt"), "Primary=good.png\r\n");
  EXPECT_EQ(ReadText(asset_ + "/clash.texture.txt"), "Primary=good.png\r\n");
  EXPECT_EQ(ReadText(asset_ + "/clash.convert-tex.txt"), "other");
  EXPECT_TRUE(Exists(asset_ + "/good.texture"));
  EXPECT_TRUE(Exists(asset_ + "/stranded.texture"));
  EXPECT_FALSE(Exists(asset_ + "/bad.texture"));
  EXPECT_FALSE(Exists(asset_ + "/stranded.convert-tex.txt"));
}

// One injected throw in a load step aborts the run with a single generic interface-text error. The
// other jobs still finish, and every description is put back.
TEST_F(TextureCompressionTest, BrokenChainAbortsAfterEveryStartedJobIsDone) {
  for (int i = 0; i < 3; ++i) AddTexture("t" + std::to_string(i), 32, 32, Alpha::None);
  const std::vector<std::string> before = FolderNames(asset_);
  TextureCompressionProbe::ThrowInNextLoadStep();
  ResultsLog log;
  EXPECT_EQ(CompressTextures({}, asset_, log), kTexturesAborted);
  const std::vector<ResultEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u) << log.FormatResults();
  EXPECT_EQ(entries[0].severity, ResultSeverity::Error);
  EXPECT_EQ(entries[0].message, LocalizeText(Nox::PString("$vlx_texture_compress_err")));
  // Every description is back; the jobs started beside the broken one ran to their end.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Exists(asset_ + "/t" + std::to_string(i) + ".texture.txt"));
  std::vector<std::string> after = FolderNames(asset_);
  // Compiled outputs are dropped before comparing, because whether each one was written depends on
  // how far its job got.
  after.erase(std::remove_if(after.begin(), after.end(),
                             [](const std::string& name) { return name.ends_with(".texture"); }),
              after.end());
  EXPECT_EQ(after, before);
}

// Twelve 256x256 textures, six in the top folder and six in sub, cycle through the three alpha
// kinds. A probe peak of at least two shows that conversions overlapped on the worker pool.
TEST_F(TextureCompressionTest, TwelveTexturesCompressOnSeveralWorkersAtOnce) {
  std::vector<std::vector<uint8_t>> sources;
  for (int i = 0; i < 12; ++i) {
    const std::string folder = i < 6 ? "" : "sub/";
    // The sub-folder is created once, just before the first texture that goes in it.
    if (i == 6) {
      ASSERT_TRUE(Nox::File::Md(asset_ + "/sub"));
    }
    const Alpha alpha = i % 3 == 0 ? Alpha::None : i % 3 == 1 ? Alpha::OneBit : Alpha::Full;
    sources.push_back(AddTexture(folder + "t" + std::to_string(i), 256, 256, alpha));
  }
  ResultsLog log;
  ASSERT_EQ(CompressTextures({}, asset_, log), kTexturesCompressed) << log.FormatResults();
  EXPECT_GE(TextureCompressionProbe::PeakConcurrentCompressions(), 2);
  for (int i = 0; i < 12; ++i) {
    const std::string name = (i < 6 ? "/t" : "/sub/t") + std::to_string(i);
    Nox::CompiledTexture texture = ReadCompiled(asset_ + name + ".texture");
    ASSERT_EQ(texture.data.size(), 1u) << name;
    std::vector<uint8_t> decoded = dxt::Decode(texture.format, texture.width, texture.height, texture.Level(0, 0));
    EXPECT_GE(dxt::Psnr(sources[size_t(i)], decoded, 0, 2, 255), 30.0) << name;
    // Alpha is checked for every kind, including opaque images whose alpha is 255 throughout.
    EXPECT_GE(dxt::Psnr(sources[size_t(i)], decoded, 3, 3), 30.0) << name;
  }
}

// Here the folder is named by its subst and archive-relative path instead of a full path. The
// delete call removes only compiled textures that have a description beside them, so
// orphan.texture survives, and it reports false for an asset folder that does not exist.
TEST_F(TextureCompressionTest, ArchiveFormAndDeletingCompiledTexturesWithDescriptions) {
  AddTexture("shed", 16, 16, Alpha::None);
  ASSERT_TRUE(Nox::File::Md(asset_ + "/sub"));
  AddTexture("sub/roof", 16, 16, Alpha::None);
  WriteText(asset_ + "/orphan.texture", "no description");
  ResultsLog log;
  ASSERT_EQ(CompressTextures("local", "asset", log), kTexturesCompressed) << log.FormatResults();
  ASSERT_TRUE(Exists(asset_ + "/shed.texture"));
  ASSERT_TRUE(Exists(asset_ + "/sub/roof.texture"));

  EXPECT_TRUE(DeleteCompiledTextures("local", "asset"));
  EXPECT_FALSE(Exists(asset_ + "/shed.texture"));
  EXPECT_FALSE(Exists(asset_ + "/sub/roof.texture"));
  EXPECT_TRUE(Exists(asset_ + "/orphan.texture"));
  EXPECT_TRUE(Exists(asset_ + "/shed.texture.txt"));
  EXPECT_FALSE(DeleteCompiledTextures("local", "no-such-asset"));
}

// A folder outside the program root cannot be given a relative path. The run fails naming the
// description and touches nothing. A missing folder fails the folder search, again naming the
// path.
TEST_F(TextureCompressionTest, FoldersOutsideTheInstallationOrMissingFailWithTheirPath) {
  TempFolder outside;
  WritePng(outside / "shed.png", 8, 8, MakeImage(8, 8, Alpha::None));
  WriteText(outside / "shed.texture.txt", "Primary=shed.png\r\n");
  ResultsLog log;
  EXPECT_EQ(CompressTextures({}, outside.path(), log), kTexturesFailed);
  EXPECT_EQ(Lines(log), (std::vector<std::pair<ResultSeverity, std::string>>{
                            {ResultSeverity::Error,
                             "Unable to determine relative path for '" + outside.path() + "/shed.texture.txt'"}}));
  EXPECT_EQ(FolderNames(outside.path()), (std::vector<std::string>{"shed.png", "shed.texture.txt"}));

  ResultsLog missing;
  EXPECT_EQ(CompressTextures({}, asset_ + "/nothing", missing), kTexturesFailed);
  EXPECT_EQ(Lines(missing), (std::vector<std::pair<ResultSeverity, std::string>>{
                                {ResultSeverity::Error, "Unable to search path: '" + asset_ + "/nothing'"}}));
}

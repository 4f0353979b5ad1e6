// Texture compression: format choice, size limit, pixel preparation, nvtt calls, conversion jobs and the folder walk.
#include "validation/TextureCompression.h"

#include <nvtt/nvtt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetIndex.h"
#include "core/VelmarLog.h"
#include "core/interfacetext/InterfaceText.h"
#include "core/results/ResultsLog.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/FileMove.h"
#include "engine/PString.h"
#include "engine/TextFormat.h"

namespace {

// `g_running` counts compressions in progress and `g_peak` keeps the highest count seen. Both
// serve only the test probe at the end of the file.
std::atomic<int> g_running{0};
std::atomic<int> g_peak{0};
// When set, nvtt gets the layout but no pixels. The throw flag is one-shot: the next load step
// clears it as it reads it.
std::atomic<bool> g_withholdPixels{false};
std::atomic<bool> g_throwInLoadStep{false};

// Counts compressions running at once, for the test probe.
class RunningCompression {
 public:
  RunningCompression() {
    int now = g_running.fetch_add(1) + 1;
    int peak = g_peak.load();
    // If another thread raised the peak meanwhile, the failed exchange reloads `peak`. The loop
    // stops once the stored peak is at least `now`.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  ~RunningCompression() { g_running.fetch_sub(1); }
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Nox::AsciiLower(c);
  return out;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && Nox::EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// "a/b/shed.texture.txt" -> "a/b/shed.texture": the path without its last extension.
std::string WithoutLastExtension(std::string_view path) {
  // A dot that comes before the last slash belongs to a folder name: "a.b/shed" comes back
  // unchanged.
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
  return std::string(path.substr(0, dot));
}

constexpr std::string_view kMovedAsideSuffix = ".convert-tex.txt";
constexpr std::string_view kDescriptionSuffix = ".texture.txt";

// shed.texture.txt -> shed.convert-tex.txt: the name without ".txt", its last extension then
// replaced by "convert-tex.txt".
std::string MovedAsideName(std::string_view descriptionPath) {
  // "tex/shed.texture.txt" loses ".txt" and then ".texture", leaving "tex/shed". That becomes
  // "tex/shed.convert-tex.txt".
  return WithoutLastExtension(WithoutLastExtension(descriptionPath)) + std::string(kMovedAsideSuffix);
}

// Adds one entry with the variables that fill its placeholders.
void Report(ResultsLog& log, ResultSeverity severity, std::string_view message,
            std::initializer_list<std::pair<std::string, std::string>> variables) {
  const ResultVariableList list(variables);
  log.AddResult(severity, nullptr, message, &list);
}

std::string RenameCause(int error, std::string_view from, std::string_view to) {
  // A rename that refuses to replace reports EEXIST, so it gets its own wording. Other codes use
  // the system's error text.
  std::string cause = error == EEXIST ? "'" + std::string(to) + "' already exists"
                                      : Nox::FileErrorText(error);
  return "Cannot move '" + std::string(from) + "' to '" + std::string(to) + "': " + cause;
}

// nvtt hands each compressed image to this handler: a new bitmap per image it announces.
class OurOutputHandler : public nvtt::OutputHandler {
 public:
  OurOutputHandler(TextureCompress& target, int format) : target_(target), format_(format) {}

  // Ends the previous image before opening the next. If the bitmap cannot be made with exactly
  // `size` bytes, the capacity is left at 0, so every write to it fails and the compression is
  // marked broken.
  void beginImage(int size, int width, int height, int, int, int) override {
    HandOver();
    current_ = Nox::Bitmap();
    if (size < 0 || !current_.Init(uint32_t(width), uint32_t(height), format_, size_t(size)) ||
        current_.Size() != size_t(size)) {
      broken_ = true;
      current_.Clear();
    }
    capacity_ = current_.Size();
    position_ = 0;
    open_ = true;
  }

  bool writeData(const void* data, int size) override {
    // Data before any image (a header) is not expected: header output is switched off.
    if (!open_ || size < 0 || size_t(size) > capacity_ - position_) {
      broken_ = true;
      return false;
    }
    std::memcpy(current_.Data() + position_, data, size_t(size));
    position_ += size_t(size);
    return true;
  }

  // Hands the last bitmap over; false when any image overflowed or came out short.
  bool Finish() {
    HandOver();
    return !broken_;
  }

 private:
  void HandOver() {
    if (!open_) return;
    // An image that came out short is still handed over, so the mip order stays intact. The broken
    // flag makes `Finish` fail, and the caller then discards the whole result.
    if (position_ != capacity_) broken_ = true;
    target_.mips.push_back(std::move(current_));
    open_ = false;
  }

  TextureCompress& target_;
  int format_;
  Nox::Bitmap current_;
  size_t capacity_ = 0;
  size_t position_ = 0;
  bool open_ = false;
  bool broken_ = false;
};

// Keeps the text of nvtt's last error for the compression it belongs to, so
// jobs running at once never see each other's errors.
class OurErrorHandler : public nvtt::ErrorHandler {
 public:
  // The text is cleared at construction, so an empty text afterwards means nvtt reported no error.
  // A later error overwrites an earlier one.
  explicit OurErrorHandler(std::string& text) : text_(text) { text_.clear(); }
  void error(nvtt::Error e) override {
    const char* text = nvtt::errorString(e);
    text_ = text ? text : "unknown nvtt error";
  }

 private:
  std::string& text_;
};

// Halves a B, G, R, A image with a 2x2 box (sides at least 1), the reduction nvtt's mipmaps use.
std::vector<uint8_t> HalveImage(const std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) {
  // Odd sides round down and never go below 1: 5x1 becomes 2x1. At the last column or row the
  // clamped indices reuse the edge pixel.
  const uint32_t w = std::max<uint32_t>(1, width / 2), h = std::max<uint32_t>(1, height / 2);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
      const uint32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
      for (int ch = 0; ch < 4; ++ch) {
        const unsigned sum = pixels[(size_t(y0) * width + x0) * 4 + ch] + pixels[(size_t(y0) * width + x1) * 4 + ch] +
                             pixels[(size_t(y1) * width + x0) * 4 + ch] + pixels[(size_t(y1) * width + x1) * 4 + ch];
        // Adding 2 before dividing rounds to nearest: a sum of 6 gives 2, and a sum of 5 gives 1.
        out[(size_t(y) * w + x) * 4 + ch] = uint8_t((sum + 2) / 4);
      }
    }
  }
  width = w;
  height = h;
  return out;
}

// Expands a 5:6:5 colour to 8 bits per channel by repeating the top bits. 31 becomes 255 and 0
// stays 0. The output order is B, G, R to match the reference pixels.
void Colour565(uint16_t c, int out[3]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = (b << 3) | (b >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (r << 3) | (r >> 2);
}

// nvtt's DXT1 encoder at the higher qualities can give a block of the three-colour mode
// (first endpoint not above the second) index 3 for pixels that are neither black nor, in
// DXT1a, transparent: in DXT1a an opaque pixel becomes a hole, in DXT1 a black dot. Each
// such pixel is given the nearest of the block's other colours, measured against the
// source (each mip level against a box reduction of it), so the texture shows what the
// image shows.
void RepairThreeColourBlocks(TextureCompress& result, const uint8_t* source, uint32_t width, uint32_t height,
                             bool alphaFlag) {
  // The reference starts as the source at full size. Each later level halves it, along with
  // `width` and `height`, to match that mip.
  std::vector<uint8_t> reference(source, source + size_t(width) * height * 4);
  for (size_t level = 0; level < result.mips.size(); ++level) {
    if (level > 0) reference = HalveImage(reference, width, height);
    Nox::Bitmap& mip = result.mips[level];
    if (mip.Width() != width || mip.Height() != height) return;  // not the chain expected: leave it
    uint8_t* block = mip.Data();
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
      // A DXT1 block is 8 bytes: two little-endian 5:6:5 endpoints, then sixteen 2-bit indices,
      // row by row. A 6x6 mip has 2x2 blocks, 32 bytes in all.
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx, block += 8) {
        const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
        // When the first endpoint is above the second, the block is in four-colour mode, where
        // index 3 is an ordinary colour. Such blocks are left alone.
        if (c0 > c1) continue;
        int palette[3][3];
        Colour565(c0, palette[0]);
        Colour565(c1, palette[1]);
        for (int ch = 0; ch < 3; ++ch) palette[2][ch] = (palette[0][ch] + palette[1][ch]) / 2;
        uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                           uint32_t(block[7]) << 24;
        for (int i = 0; i < 16; ++i) {
          const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          // Parts of edge blocks that lie outside the image are skipped, as is every index other
          // than 3.
          if (x >= width || y >= height || ((indices >> (2 * i)) & 3) != 3) continue;
          const uint8_t* pixel = &reference[(size_t(y) * width + x) * 4];
          if (alphaFlag && pixel[3] < 128) continue;  // meant to be transparent
          auto distance = [&](const int colour[3]) {
            int sum = 0;
            for (int ch = 0; ch < 3; ++ch) sum += (colour[ch] - pixel[ch]) * (colour[ch] - pixel[ch]);
            return sum;
          };
          const int black[3] = {0, 0, 0};
          // In DXT1, black stays a candidate: an index-3 pixel that is nearest to black (a pure
          // black pixel, for example) keeps index 3. In DXT1a index 3 means transparent, so any
          // palette colour wins.
          int best = 3, bestDistance = alphaFlag ? INT32_MAX : distance(black);
          for (int candidate = 0; candidate < 3; ++candidate) {
            // The strict `<` makes a tie keep the earlier choice.
            if (distance(palette[candidate]) < bestDistance) {
              best = candidate;
              bestDistance = distance(palette[candidate]);
            }
          }
          indices = (indices & ~(3u << (2 * i))) | (uint32_t(best) << (2 * i));
        }
        for (int b = 0; b < 4; ++b) block[4 + b] = uint8_t(indices >> (8 * b));
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Format choice and size limit

void LimitTextureSize(uint32_t& width, uint32_t& height, uint32_t maxWidth, uint32_t maxHeight) {
  // Each side is capped in turn, and the other side is scaled to keep the aspect. For example,
  // 2048x1024 with a 512x512 limit gives 512x256, and 100x4000 with a 1000x1000 limit gives
  // 25x1000. The 64-bit product prevents overflow, and no side drops below 1.
  if (width > maxWidth) {
    height = std::max<uint32_t>(1, uint32_t(uint64_t(height) * maxWidth / width));
    width = maxWidth;
  }
  if (height > maxHeight) {
    width = std::max<uint32_t>(1, uint32_t(uint64_t(width) * maxHeight / height));
    height = maxHeight;
  }
}

TextureFormatChoice ChooseTextureFormat(const TextureFormatInputs& in) {
  TextureFormatChoice choice;  // code 1 with the alpha flag
  // Without options, or when the alpha kind is not yet known, the choice is code 1 with the alpha
  // flag.
  if (!in.options || in.alphaKind == Nox::AlphaKind::Undetermined) return choice;
  Nox::AlphaKind kind = in.alphaKind;
  // With automatic mipmaps, one-bit alpha is handled as full alpha, so it picks the third
  // "Compression" entry.
  if (kind == Nox::AlphaKind::OneBit && in.autoMip) kind = Nox::AlphaKind::Full;
  const bool hasAlpha = kind != Nox::AlphaKind::None;

  const bool compressionGiven = in.options->Has("Compression");
  if (compressionGiven) {
    std::vector<std::string> values;
    size_t index = 0;
    std::string value;
    while (values.size() < 3 && in.options->GetNext("Compression", index, value)) values.push_back(Lower(value));
    if (!values.empty() && values[0] == "auto") values = {"dxt1", "dxt1a", "dxt5"};
    const size_t entry = kind == Nox::AlphaKind::None ? 0 : kind == Nox::AlphaKind::OneBit ? 1 : 2;
    // A list too short for the alpha kind gives an empty word. For example, "dxt1,dxt5" with full
    // alpha keeps the default.
    const std::string word = entry < values.size() ? values[entry] : std::string();
    if (word == "dxt1") {
      choice = {Nox::Bitmap::kFormatDXT1, false};
    } else if (word == "dxt1a") {
      choice = {Nox::Bitmap::kFormatDXT1, true};
    } else if (word == "dxt3") {
      choice = {Nox::Bitmap::kFormatDXT3, true};
    } else if (word == "dxt5") {
      choice = {Nox::Bitmap::kFormatDXT5, true};
    }  // "none" and unknown words keep code 1 with the alpha flag
  }

  TextureFormatChoice result = choice;
  int hint = in.hint;
  // When neither side exceeds 64, the hint is forced to 0, which makes the result uncompressed.
  if (std::max(in.width, in.height) <= 64) hint = 0;
  switch (hint) {
    case 0:
      result = hasAlpha ? TextureFormatChoice{Nox::Bitmap::kFormatARGB, true}
                        : TextureFormatChoice{Nox::Bitmap::kFormatXRGB, false};
      break;
    case 1:
      result = {Nox::Bitmap::kFormatDXT1, hasAlpha};
      break;
    case 2:
      result = {Nox::Bitmap::kFormatDXT3, hasAlpha};
      break;
    case 3:
      result = {Nox::Bitmap::kFormatDXT5, hasAlpha};
      break;
    default:
      break;  // no hint: the "Compression" choice stands
  }
  // With forceOptions, the hint is ignored. The result is the "Compression" choice if one was
  // given, otherwise ARGB without the alpha flag.
  if (in.forceOptions) result = compressionGiven ? choice : TextureFormatChoice{Nox::Bitmap::kFormatARGB, false};

  const bool dxt = result.code == Nox::Bitmap::kFormatDXT1 || result.code == Nox::Bitmap::kFormatDXT3 ||
                   result.code == Nox::Bitmap::kFormatDXT5;
  // DXT needs sides that are multiples of 4. For example, 100x50 falls back to ARGB or XRGB
  // according to the alpha flag.
  if (dxt && (in.width % 4 != 0 || in.height % 4 != 0))
    result.code = result.alphaFlag ? Nox::Bitmap::kFormatARGB : Nox::Bitmap::kFormatXRGB;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Compressing one image

bool CompressTextureImage(const Nox::Bitmap& source, TextureFormatChoice format, bool wrap, bool normalMap,
                          bool mipmaps, bool gpu, TextureCompress& out, std::string& nvttError) {
  nvttError.clear();
  const int code = format.code;
  // Only the five output codes and 32-bit sources are accepted. On any failure `out` is left
  // untouched and false is returned.
  if (code != Nox::Bitmap::kFormatARGB && code != Nox::Bitmap::kFormatXRGB && code != Nox::Bitmap::kFormatDXT1 &&
      code != Nox::Bitmap::kFormatDXT3 && code != Nox::Bitmap::kFormatDXT5)
    return false;
  if (source.Format() != Nox::Bitmap::kFormatSourceARGB && source.Format() != Nox::Bitmap::kFormatXRGB) return false;
  if (source.Empty()) return false;

  // Without alpha every pixel but a fully zero one is opaque; the copy is made only when a pixel changes.
  const uint8_t* pixels = source.Data();
  std::vector<uint8_t> filled;
  if (source.Format() == Nox::Bitmap::kFormatXRGB || code == Nox::Bitmap::kFormatXRGB) {
    const size_t count = size_t(source.Width()) * source.Height();
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = pixels + i * 4;
      // A pixel whose alpha is already 255, or whose four bytes are all zero, needs no change. A
      // pixel such as (10,20,30,0) gets alpha 255 in the copy.
      if (p[3] == 255 || (p[0] | p[1] | p[2] | p[3]) == 0) continue;
      if (filled.empty()) {
        filled.assign(source.Bytes().begin(), source.Bytes().end());
        pixels = filled.data();
      }
      filled[i * 4 + 3] = 255;
    }
  }

  nvtt::Compressor compressor;
  nvtt::InputOptions input;
  nvtt::OutputOptions output;
  nvtt::CompressionOptions compression;
  // When `mipmaps` is false, only the base image is produced, so the result holds a single mip.
  input.setMipmapGeneration(mipmaps, -1);
  if (normalMap) input.setNormalMap(true);
  input.setWrapMode(wrap ? nvtt::WrapMode_Repeat : nvtt::WrapMode_Clamp);
  compressor.enableCudaAcceleration(gpu);
  nvtt::Format nvttFormat = nvtt::Format_RGB;
  if (code == Nox::Bitmap::kFormatDXT1) nvttFormat = format.alphaFlag ? nvtt::Format_DXT1a : nvtt::Format_DXT1;
  if (code == Nox::Bitmap::kFormatDXT3) nvttFormat = nvtt::Format_DXT3;
  if (code == Nox::Bitmap::kFormatDXT5) nvttFormat = nvtt::Format_DXT5;
  compression.setFormat(nvttFormat);
  input.setTextureLayout(nvtt::TextureType_2D, int(source.Width()), int(source.Height()), 1);
  // When the probe withholds the pixels, nvtt gets only the layout.
  if (!g_withholdPixels.load()) input.setMipmapData(pixels, int(source.Width()), int(source.Height()), 1, 0, 0);
  compression.setQuality(nvtt::Quality_Highest);
  // Uncompressed results keep the engine's 32-bit layout; code 1 is the one with alpha.
  const int bitmapFormat = code;
  TextureCompress result;
  OurOutputHandler outputHandler(result, bitmapFormat);
  OurErrorHandler errorHandler(nvttError);
  output.setOutputHandler(&outputHandler);
  output.setErrorHandler(&errorHandler);
  // With no header, every byte nvtt writes belongs to an image opened by `beginImage`. The output
  // handler refuses any other byte.
  output.setOutputHeader(false);
  // The counter covers only the nvtt call, so the probe's peak shows how many ran at the same
  // time.
  RunningCompression running;
  const bool processed = compressor.process(input, compression, output);
  const bool complete = outputHandler.Finish();
  if (!processed || !complete || result.mips.empty()) return false;
  if (code == Nox::Bitmap::kFormatDXT1)
    RepairThreeColourBlocks(result, pixels, source.Width(), source.Height(), format.alphaFlag);
  out = std::move(result);
  return true;
}

// ---------------------------------------------------------------------------------------------
// CompressAsciiResource

void InvertNormalMapGreen(Nox::Bitmap& bitmap) {
  // Only 32-bit layouts with alpha are inverted. All-zero pixels stay as they are. The green byte,
  // at index 1 in B, G, R, A order, goes from 200 to 55.
  if (bitmap.Format() != Nox::Bitmap::kFormatSourceARGB && bitmap.Format() != Nox::Bitmap::kFormatARGB) return;
  uint8_t* pixel = bitmap.Data();
  const size_t count = size_t(bitmap.Width()) * bitmap.Height();
  for (size_t i = 0; i < count; ++i, pixel += 4)
    if ((pixel[0] | pixel[1] | pixel[2] | pixel[3]) != 0) pixel[1] = uint8_t(255 - pixel[1]);
}

bool CompressAsciiResource::Load(std::string_view descriptionPath, const Nox::Options& options, std::string& error,
                                 std::string_view shownName) {
  options_ = options;
  hasOptions_ = true;
  forceOptions_ = options.Has("forceOptions");
  bumpMap_ = options.Has("BumpMap");
  maxWidth_ = maxHeight_ = kUnlimited;
  size_t index = 0;
  std::string value;
  // With one MaxTextureSize value, only the width is limited. A second value limits the height. A
  // value of 0, or one that cannot be parsed, means unlimited.
  if (options.GetNext("MaxTextureSize", index, value)) {
    maxWidth_ = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    if (options.GetNext("MaxTextureSize", index, value)) maxHeight_ = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
  }
  if (maxWidth_ == 0) maxWidth_ = kUnlimited;
  if (maxHeight_ == 0) maxHeight_ = kUnlimited;

  // Fails on the first option whose value the settings do not accept, with a message naming it.
  auto applyOptions = [&]() {
    for (std::string_view key :
         {"Hint", "AlphaHint", "Anisotropy", "AutoMip", "MagFilter", "MinFilter", "MipFilter", "Tile"}) {
      std::optional<std::string> given = options.Get(key);
      if (given && !Nox::ApplyTextureSetting(Settings(), key, *given)) {
        error = "the option " + std::string(key) + "=" + *given + " has no valid value";
        return false;
      }
    }
    return true;
  };
  // With forceOptions, the description is loaded first and the options are applied over it.
  // Otherwise the options come first and the description is loaded after them. Either way, a
  // failed first step stops the second.
  if (forceOptions_) return LoadDescription(descriptionPath, error, shownName) && applyOptions();
  return applyOptions() && LoadDescription(descriptionPath, error, shownName);
}

TextureFormatChoice CompressAsciiResource::ChosenFormat() const {
  // The choice is made for the size after the limit, so the 64-pixel and multiple-of-4 tests see
  // the size that will be saved.
  uint32_t width = Width(), height = Height();
  LimitTextureSize(width, height, maxWidth_, maxHeight_);
  TextureFormatInputs inputs;
  inputs.options = hasOptions_ ? &options_ : nullptr;
  inputs.forceOptions = forceOptions_;
  inputs.alphaKind = GetAlphaKind();
  inputs.autoMip = Settings().autoMip;
  inputs.hint = Settings().hint;
  inputs.width = width;
  inputs.height = height;
  return ChooseTextureFormat(inputs);
}

bool CompressAsciiResource::CompressAll(bool gpu, std::string& nvttError) {
  // The results are emptied first, so any failure below leaves none behind.
  results_.clear();
  if (!IsLocked()) return false;
  const TextureFormatChoice format = ChosenFormat();
  alphaFlag_ = format.alphaFlag;
  uint32_t width = 0, height = 0;
  SaveSize(width, height);
  // Repeat addressing on either axis makes nvtt wrap when building mipmaps.
  const bool wrap = Settings().addressU == Nox::TextureSettings::kAddressRepeat ||
                    Settings().addressV == Nox::TextureSettings::kAddressRepeat;
  for (uint32_t image = 0; image < ImageCount(); ++image) {
    const Nox::Bitmap* mip = GetMip(0, image);
    if (!mip) return false;
    // The locked pixels stay as loaded; a copy is changed when the size or a normal map asks for it.
    Nox::Bitmap work;
    const Nox::Bitmap* source = mip;
    // The source is scaled only when it differs from the save size. The locked pixels are never
    // modified.
    if (mip->Width() != width || mip->Height() != height) {
      work = *mip;
      if (!work.Scale(width, height)) return false;
      source = &work;
    }
    if (bumpMap_ && source->Format() != Nox::Bitmap::kFormatXRGB) {
      // When no scaled copy was made yet, the copy is made here so the inversion never reaches the
      // locked pixels.
      if (source != &work) work = *mip;
      source = &work;
      InvertNormalMapGreen(work);
    }
    TextureCompress compressed;
    if (!CompressTextureImage(*source, format, wrap, bumpMap_, Settings().autoMip, gpu, compressed, nvttError)) {
      results_.clear();
      return false;
    }
    results_.push_back(std::move(compressed));
  }
  return true;
}

void CompressAsciiResource::Unlock() {
  results_.clear();
  // Frees the compressed images' memory, not just their count, before the source mips are
  // unlocked.
  results_.shrink_to_fit();
  GetMipUnlock();
}

int CompressAsciiResource::SaveFormat() { return ChosenFormat().code; }

void CompressAsciiResource::SaveSize(uint32_t& width, uint32_t& height) {
  width = Width();
  height = Height();
  LimitTextureSize(width, height, maxWidth_, maxHeight_);
}

uint32_t CompressAsciiResource::SaveMipCount() {
  uint32_t width = 0, height = 0;
  SaveSize(width, height);
  // The count is capped by what was actually produced, and is 0 before `CompressAll` has produced
  // results.
  const uint32_t display = Settings().autoMip ? FullMipCount(width, height) : 1;
  const uint32_t own = results_.empty() ? 0 : uint32_t(results_.front().mips.size());
  return std::min(display, own);
}

uint32_t CompressAsciiResource::SaveImageCount() { return uint32_t(results_.size()); }

const Nox::Bitmap* CompressAsciiResource::SaveMip(uint32_t level, uint32_t image) {
  // Out-of-range requests give null.
  if (image >= results_.size() || level >= results_[image].mips.size()) return nullptr;
  return &results_[image].mips[level];
}

// ---------------------------------------------------------------------------------------------
// Conversion jobs

VLXTextureConvertFileRPC::VLXTextureConvertFileRPC(std::string archive, std::string descriptionPath, ResultsLog& log,
                                                   bool gpu)
    : archive_(std::move(archive)), descriptionPath_(std::move(descriptionPath)), log_(log), gpu_(gpu) {
  options_.ProcessRaw(kTextureJobOptions);
}

VLXTextureConvertFileRPC::~VLXTextureConvertFileRPC() {
  // The chain's steps use this object, so they must finish before anything is undone. A
  // description still set aside is then moved back under its own name.
  if (started_) chain_.Wait();
  // A chain that could not run its middle step leaves the description aside.
  if (movedAside_) MoveBack();
  if (resource_) {
    resource_->Unlock();
    resource_->Unload();
  }
}

bool VLXTextureConvertFileRPC::Start() {
  // Where the description lies: a path inside the archive, the archive being the
  // first folder below the installation root when none was given.
  if (archive_.empty()) {
    // Compared as text: installation paths may be longer than a path object holds.
    std::string root = Nox::File::GetProgramRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    const bool inside = !root.empty() && descriptionPath_.size() > root.size() + 1 &&
                        descriptionPath_.compare(0, root.size(), root) == 0 && descriptionPath_[root.size()] == '/';
    const std::string relative = inside ? descriptionPath_.substr(root.size() + 1) : std::string();
    const size_t slash = relative.find('/');
    if (!inside || slash == std::string::npos || slash == 0) {
      Report(log_, ResultSeverity::Error, "Unable to determine relative path for '$(FILE_NAME)'",
             {{"file_name", descriptionPath_}});
      Fail();
      return false;
    }
    archive_ = Lower(relative.substr(0, slash));
    ownPath_ = relative.substr(slash + 1);
  } else {
    ownPath_ = descriptionPath_;
  }
  // The output is the description's path without ".txt", so "tex/shed.texture". Any old output is
  // deleted first; `Exists` returning 0 means the file is present.
  outputPath_ = WithoutLastExtension(ownPath_);
  outputDiskPath_ = Nox::File::Resolve(archive_, outputPath_);
  if (Nox::File::Exists(outputDiskPath_) == 0) Nox::File::Unlink(outputDiskPath_);

  movedAsidePath_ = MovedAsideName(ownPath_);
  const std::string from = Nox::File::Resolve(archive_, ownPath_);
  const std::string to = Nox::File::Resolve(archive_, movedAsidePath_);
  // Setting the description aside refuses to replace an existing file, so a leftover moved-aside
  // file blocks the job instead of being overwritten.
  if (int error = Nox::RenameWithoutReplace(from, to); error != 0) {
    Report(log_, ResultSeverity::Error, "Unable to rename file '$(FILE_NAME)' in subst '$(ARCHIVE)'", {{"file_name", ownPath_}, {"archive", archive_}});
    log_.AddResult(ResultSeverity::Comment, RenameCause(error, from, to));
    Fail();
    return false;
  }
  movedAside_ = true;

  // The three steps run in this order: load and lock, compress and write, then release.
  chain_.AddStep(11, [this] { LoadAndLock(); });
  chain_.AddStep(24, [this] { CompressAndWrite(); });
  chain_.AddStep(9, [this] { Release(); });
  // `started_` is set before the chain starts, so `Wait` and the destructor always wait for a
  // running chain.
  started_ = true;
  chain_.Start();
  return true;
}

void VLXTextureConvertFileRPC::Wait() {
  if (started_) chain_.Wait();
}

void VLXTextureConvertFileRPC::LoadAndLock() {
  // The probe's flag is cleared as it is read, so only one load step throws.
  if (g_throwInLoadStep.exchange(false)) RaiseError("TextureCompressionProbe> load step broken on purpose");
  auto report = [&](std::string_view message) {
    Report(log_, ResultSeverity::Error, message, {{"file_name", outputPath_}, {"archive", archive_}});
    Fail();
  };
  if (!Nox::File::IsFolder(Nox::File::Resolve(archive_, ""))) {
    report("Unable to open subst '$(ARCHIVE)'");
    return;
  }
  // Each failure below reports it and returns without setting `locked_`. Compression is then
  // skipped, but the description is still moved back.
  archiveOpen_ = true;
  const std::string descriptionDisk = Nox::File::Resolve(archive_, movedAsidePath_);
  if (Nox::File::Exists(descriptionDisk) != 0) {
    report("Unable to open source texture '$(FILE_NAME)' in subst '$(ARCHIVE)'");
    return;
  }
  resource_ = std::make_unique<CompressAsciiResource>();
  std::string cause;
  // The description is read from its moved-aside file and shown under its own name.
  if (!resource_->Load(descriptionDisk, options_, cause, Nox::File::Resolve(archive_, ownPath_))) {
    report("Unable to load source texture '$(FILE_NAME)' in subst '$(ARCHIVE)'");
    log_.AddResult(ResultSeverity::Comment, cause);
    return;
  }
  if (!resource_->GetMipLock()) {
    report("Lock failed for source texture '$(FILE_NAME)' in subst '$(ARCHIVE)'");
    resource_->Unload();
    return;
  }
  locked_ = true;
}

void VLXTextureConvertFileRPC::CompressAndWrite() {
  try {
    if (locked_) {
      std::string nvttError, cause;
      bool written = resource_->CompressAll(gpu_, nvttError);
      // `SaveLockedInternal` returning 0 means the file was written. The nvtt text and the save
      // cause follow the error as comments when present.
      if (written) written = resource_->SaveLockedInternal(outputDiskPath_, cause) == 0;
      if (!written) {
        Report(log_, ResultSeverity::Error, "Unable to write output file '$(FILE_NAME)'", {{"file_name", outputDiskPath_}});
        if (!nvttError.empty()) log_.AddResult(ResultSeverity::Comment, nvttError);
        if (!cause.empty()) log_.AddResult(ResultSeverity::Comment, cause);
        Fail();
      }
    }
  } catch (const std::exception& e) {
    Report(log_, ResultSeverity::Error, "Exception '$(ERROR)' thrown while processing '$(FILE_NAME)'", {{"error", e.what()}, {"file_name", outputPath_}});
    Fail();
  }
  // The move back is attempted after any outcome, including an exception. A failed move back fails
  // the job.
  if (movedAside_ && !MoveBack()) Fail();
}

void VLXTextureConvertFileRPC::Release() {
  if (locked_) {
    resource_->Unlock();
    resource_->Unload();
    locked_ = false;
  }
  // The resource is dropped even when it was never locked, so the destructor finds nothing to
  // unload.
  resource_.reset();
  archiveOpen_ = false;
}

bool VLXTextureConvertFileRPC::MoveBack() {
  const std::string from = Nox::File::Resolve(archive_, movedAsidePath_);
  const std::string to = Nox::File::Resolve(archive_, ownPath_);
  // `movedAside_` is cleared only on success, so a failed move back is tried again when the job is
  // destroyed.
  if (int error = Nox::RenameWithoutReplace(from, to); error != 0) {
    Report(log_, ResultSeverity::Error, "Unable to rename file '$(FILE_NAME)' in subst '$(ARCHIVE)'", {{"file_name", movedAsidePath_}, {"archive", archive_}});
    log_.AddResult(ResultSeverity::Comment, RenameCause(error, from, to));
    return false;
  }
  movedAside_ = false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Folder walks

namespace {

// Jobs in flight at once: about two per worker, so memory stays bounded however many
// descriptions a folder holds, while every worker still finds the next job ready.
constexpr size_t kMaxJobsInFlight = 2 * DeferredCallQueue::kMaxWorkers;

// The entries of a folder without "." and ".."; false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<Nox::FindEntry>& entries) {
  entries.clear();
  Nox::File::Find find;
  // `Open` already positions on the first entry, so the loop reads before it advances.
  if (!find.Open(Nox::JoinPath(folder, "*"))) return false;
  do {
    const Nox::FindEntry& entry = find.Entry();
    if (entry.name != "." && entry.name != "..") entries.push_back(entry);
  } while (find.Next());
  return true;
}

// A description left under its moved-aside name (the process was stopped while its
// texture was being converted) goes back under its own name, unless a file of that name
// has appeared meanwhile; then both stay and the conversion reports the clash.
void RestoreMovedAside(const std::string& folder, std::vector<Nox::FindEntry>& entries, ResultsLog* log) {
  for (Nox::FindEntry& entry : entries) {
    // "shed.convert-tex.txt", matched without regard to case, gives base "shed" and is renamed to
    // "shed.texture.txt".
    if (entry.IsFolder() || !EndsWithIgnoreCase(entry.name, kMovedAsideSuffix)) continue;
    const std::string base = entry.name.substr(0, entry.name.size() - kMovedAsideSuffix.size());
    const std::string original = base + std::string(kDescriptionSuffix);
    const std::string from = Nox::JoinPath(folder, entry.name), to = Nox::JoinPath(folder, original);
    // When a file of the original name is present, both files stay, and no second rename is
    // attempted.
    if (Nox::File::Exists(to) == 0) continue;
    if (Nox::RenameWithoutReplace(from, to) != 0) continue;
    if (log) log->AddResult(ResultSeverity::Comment, "Restored texture description '" + to + "' from '" + from + "'");
    // Renaming the entry in the list lets the walk start a job for the restored description.
    entry.name = original;
  }
}

class TextureWalk {
 public:
  TextureWalk(std::string archive, ResultsLog& log, bool gpu) : archive_(std::move(archive)), log_(log), gpu_(gpu) {}
  ~TextureWalk() { WaitAll(); }

  // Starts the jobs of one folder and its sub-folders; false when a folder could not be listed.
  bool Walk(const std::string& diskFolder, const std::string& archiveFolder) {
    std::vector<Nox::FindEntry> entries;
    if (!ListFolder(diskFolder, entries)) {
      Report(log_, ResultSeverity::Error, "Unable to search path: '$(FILE_NAME)'", {{"file_name", diskFolder}});
      return false;
    }
    RestoreMovedAside(diskFolder, entries, &log_);
    bool listed = true;
    for (const Nox::FindEntry& entry : entries) {
      if (aborted_) break;
      const std::string disk = Nox::JoinPath(diskFolder, entry.name);
      // Without an archive, jobs get disk paths, and each job finds its archive from the program
      // root.
      const std::string inArchive = archive_.empty() ? disk : Nox::JoinPath(archiveFolder, entry.name);
      // Entries that are folders but fail `IsRealFolder` are neither walked nor taken as
      // descriptions. A sub-folder that cannot be listed fails the result, but the walk goes on.
      if (entry.IsRealFolder()) {
        if (!Walk(disk, inArchive)) listed = false;
      } else if (!entry.IsFolder() && Nox::IsTextureDescriptionName(entry.name)) {
        StartJob(inArchive);
      }
    }
    return listed;
  }

  // Waits for every started job, in start order.
  void WaitAll() {
    while (waited_ < jobs_.size()) WaitNext();
  }

  bool Aborted() const { return aborted_; }
  bool AllSucceeded() const { return allSucceeded_; }

 private:
  void StartJob(const std::string& path) {
    // Once the jobs in flight reach the cap, the oldest is waited for before another starts. That
    // wait may abort the walk, which is why the flag is checked again.
    if (jobs_.size() - waited_ >= kMaxJobsInFlight) WaitNext();
    if (aborted_) return;
    jobs_.push_back(std::make_unique<VLXTextureConvertFileRPC>(archive_, path, log_, gpu_));
    // A job that failed to start is still kept, so `WaitNext` visits every job in order.
    if (!jobs_.back()->Start()) allSucceeded_ = false;
  }

  void WaitNext() {
    VLXTextureConvertFileRPC& job = *jobs_[waited_++];
    job.Wait();
    if (!job.Succeeded()) allSucceeded_ = false;
    // The first job whose chain broke aborts the walk. The abort message is logged once, however
    // many chains break.
    if (job.ChainFailed() && !aborted_) {
      aborted_ = true;
      log_.AddResult(ResultSeverity::Error, LocalizeText(Nox::PString("$vlx_texture_compress_err")));
    }
  }

  std::string archive_;
  ResultsLog& log_;
  bool gpu_;
  std::vector<std::unique_ptr<VLXTextureConvertFileRPC>> jobs_;
  size_t waited_ = 0;
  bool aborted_ = false;
  bool allSucceeded_ = true;
};

// GPU acceleration unless the asset database says otherwise.
bool UseGpu() {
  // Without an open database, or when its lock cannot be taken, the GPU is used.
  if (!VLXIsDatabaseOpen()) return true;
  VLXDatabaseLock lock;
  return !(lock && VLXIndex().noGpuCompression);
}

}  // namespace

int CompressTextures(std::string_view archive, std::string_view folder, ResultsLog& log) {
  const std::string archiveName(archive);
  const std::string diskFolder = Nox::File::Resolve(archiveName, folder);
  TextureWalk walk(archiveName, log, UseGpu());
  const bool listed = walk.Walk(diskFolder, std::string(folder));
  // Every started job is waited for before any is released, also when one broke down.
  walk.WaitAll();
  // An abort outranks every other outcome. Otherwise the result is success only when every folder
  // was listed and every job succeeded.
  if (walk.Aborted()) return kTexturesAborted;
  return listed && walk.AllSucceeded() ? kTexturesCompressed : kTexturesFailed;
}

bool DeleteCompiledTextures(std::string_view archive, std::string_view folder) {
  const std::string diskFolder = Nox::File::Resolve(archive, folder);
  std::vector<Nox::FindEntry> entries;
  if (!ListFolder(diskFolder, entries)) return false;
  bool allDeleted = true;
  for (const Nox::FindEntry& entry : entries) {
    const std::string disk = Nox::JoinPath(diskFolder, entry.name);
    if (entry.IsRealFolder()) {
      // Sub-folders are handled by passing their disk path with no archive.
      if (!DeleteCompiledTextures({}, disk)) allDeleted = false;
    } else if (!entry.IsFolder() && Nox::IsTextureDescriptionName(entry.name)) {
      const std::string compiled = WithoutLastExtension(disk);
      // The compiled texture is the description's path without ".txt". Only a failed delete of a
      // file that is present fails the result.
      if (Nox::File::Exists(compiled) == 0 && !Nox::File::Unlink(compiled)) allDeleted = false;
    }
  }
  return allDeleted;
}

namespace TextureCompressionProbe {

int PeakConcurrentCompressions() { return g_peak.load(); }

// Both counters are cleared so that each test measures its own peak.
void Reset() {
  g_peak.store(0);
  g_running.store(0);
}

void WithholdPixelsFromNvtt(bool withhold) { g_withholdPixels.store(withhold); }

void ThrowInNextLoadStep() { g_throwInLoadStep.store(true); }

}  // namespace TextureCompressionProbe

// Fuzzes the texture inputs: description text, compiled texture files and images, with round-trip invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/TextureDescription.h"
#include "engine/TextureResource.h"

namespace {

// Writes a read texture back, so a file the reader accepts must serialise to the same bytes.
class Rewriter : public Nox::TextureResource {
 public:
  // Copies every level/image pair into its own Bitmap, level by level and image by image within
  // each level. SaveMip relies on this order when it indexes bitmaps_ as level * imageCount +
  // image.
  explicit Rewriter(const Nox::CompiledTexture& texture) : texture_(texture) {
    for (uint32_t level = 0; level < texture.mipCount; ++level) {
      for (uint32_t image = 0; image < texture.imageCount; ++image) {
        Nox::Bitmap bitmap;
        const std::vector<uint8_t>& bytes = texture.Level(level, image);
        bitmap.Init(LevelSide(texture.width, level), LevelSide(texture.height, level), texture.format, bytes.size());
        // Init is given the byte count of the stored level, and then the stored bytes replace the
        // bitmap's bytes whole, so the bitmap holds exactly what was read.
        bitmap.Bytes() = bytes;
        bitmaps_.push_back(std::move(bitmap));
      }
    }
  }
  int SaveFormat() override { return texture_.format; }
  void SaveSize(uint32_t& width, uint32_t& height) override {
    width = texture_.width;
    height = texture_.height;
  }
  uint32_t SaveMipCount() override { return texture_.mipCount; }
  uint32_t SaveImageCount() override { return texture_.imageCount; }
  // For example, with 6 images per level, level 2 image 3 is entry 2 * 6 + 3 = 15. Arguments
  // outside mipCount and imageCount are not checked here.
  const Nox::Bitmap* SaveMip(uint32_t level, uint32_t image) override {
    return &bitmaps_[level * texture_.imageCount + image];
  }

 private:
  // Held by reference, so the CompiledTexture must outlive the Rewriter. In the fuzzer both live
  // in the same branch.
  const Nox::CompiledTexture& texture_;
  std::vector<Nox::Bitmap> bitmaps_;
};

}  // namespace

// The first byte picks the input: 0 description text, 1 compiled texture, 2-5 an image of type
// bmp, tga, jpg, png.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Every selector byte maps to a kind. For example, 8 gives 2 (bmp) and 13 gives 1 (compiled
  // texture).
  const uint8_t kind = data[0] % 6;
  // The selector byte is consumed; the rest, possibly empty, is the payload.
  ++data;
  --size;
  if (kind == 0) {
    Nox::TextureDescription description;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool ok = Nox::ParseTextureDescription(text, description, error);
    if (ok && description.primary.empty()) abort();  // success needs a primary image
    if (!ok && error.empty()) abort();
    const Nox::TextureSettings& s = description.settings;
    if (s.hint < 0 || s.hint > Nox::TextureSettings::kHintNotGiven) abort();
    if (s.anisotropy < 0 || s.anisotropy > 16) abort();
  } else if (kind == 1) {
    Nox::CompiledTexture texture;
    std::string error;
    if (Nox::ReadCompiledTexture(data, size, texture, error)) {
      Rewriter rewriter(texture);
      std::vector<uint8_t> again;
      // Any file the reader accepts must both serialise and reproduce the input byte for byte,
      // length included.
      if (!rewriter.SerialiseLocked(again, error)) abort();
      if (again.size() != size || !std::equal(again.begin(), again.end(), data)) abort();
    } else if (error.empty()) {
      abort();
    }
  } else {
    // Indexed by kind - 2, so kinds 2 to 5 pick one name each; only the extension differs.
    static const char* const kNames[] = {"image.bmp", "image.tga", "image.jpg", "image.png"};
    Nox::Bitmap bitmap;
    std::string error;
    if (bitmap.LoadFromMemory(kNames[kind - 2], data, size, &error)) {
      if (bitmap.Width() == 0 || bitmap.Height() == 0 || bitmap.Width() > Nox::Bitmap::kMaxImageSide ||
          bitmap.Height() > Nox::Bitmap::kMaxImageSide)
        abort();
      // Every loaded image must hold exactly 4 bytes per pixel.
      if (bitmap.Size() != size_t(bitmap.Width()) * bitmap.Height() * 4) abort();
      if (bitmap.Format() != Nox::Bitmap::kFormatSourceARGB && bitmap.Format() != Nox::Bitmap::kFormatXRGB) abort();
    } else if (error.empty() || !bitmap.Empty()) {
      abort();
    }
  }
  return 0;
}

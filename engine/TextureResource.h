// Texture resources: a texture read from its description and images, and the compiled texture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/TextureDescription.h"

namespace Nox {

// The alpha channel of a texture: every alpha 255 (none), only 0 and 255 (1-bit), or anything else (full).
enum class AlphaKind { Undetermined, None, OneBit, Full };

// Writes compiled texture files. The layout (all little-endian 32-bit words):
//   chunk type 0x46544D4D, byte count of the rest,
//   format code, width, height, mip count, image count,
//   then for each mip level and, inside it, each image: byte count, bytes.
// The writer asks the resource for everything through the Save* calls, so a
// derived resource decides format, size and pixel data.
class TextureResource {
 public:
  static constexpr uint32_t kChunkType = 0x46544D4D;
  static constexpr uint32_t kMaxImages = 6;

  virtual ~TextureResource() = default;

  virtual int SaveFormat() = 0;
  virtual void SaveSize(uint32_t& width, uint32_t& height) = 0;
  virtual uint32_t SaveMipCount() = 0;
  virtual uint32_t SaveImageCount() = 0;
  // The bitmap of one mip level of one image, in SaveFormat (any 32-bit
  // format stands for a 32-bit one) at that level's size; null when missing.
  virtual const Bitmap* SaveMip(uint32_t level, uint32_t image) = 0;

  // The file's bytes; false with `error` when a bitmap is missing or does not fit the layout.
  bool SerialiseLocked(std::vector<uint8_t>& out, std::string& error);
  // Serialises and replaces `path` durably (a temporary file beside it, then a
  // rename), so a failed write never leaves a truncated file. 0 on success,
  // else an errno value (EINVAL when serialising failed) with `error` telling why.
  int SaveLockedInternal(std::string_view path, std::string& error);

  // Levels of a full mip chain down to 1x1.
  static uint32_t FullMipCount(uint32_t width, uint32_t height) noexcept;
  // Size of a mip level: each side halved per level, at least 1.
  static uint32_t LevelSide(uint32_t side, uint32_t level) noexcept;
};

// A compiled texture file as read back.
struct CompiledTexture {
  int format = Bitmap::kFormatNone;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 0;
  uint32_t imageCount = 0;
  std::vector<std::vector<uint8_t>> data;  // index level * imageCount + image

  const std::vector<uint8_t>& Level(uint32_t level, uint32_t image) const { return data[level * imageCount + image]; }
};

// Reads a compiled texture, checking every count and length against the bytes
// and the format; false with `error` saying what is wrong.
bool ReadCompiledTexture(const uint8_t* bytes, size_t size, CompiledTexture& out, std::string& error);

// A texture read from its description: one image (the primary, with the alpha
// image's grey level as alpha when one is named) at mip level 0, plus the
// display settings. Loading leaves the pixels locked out until GetMipLock.
class AsciiTextureResource : public TextureResource {
 public:
  // Settings set here before LoadDescription stay unless the description sets them too.
  TextureSettings& Settings() noexcept { return description_.settings; }
  const TextureSettings& Settings() const noexcept { return description_.settings; }
  const TextureDescription& Description() const noexcept { return description_; }

  // Reads the description at `path` and loads its images (named relative to
  // its folder). Fails with `error` naming the file and the cause: an
  // unreadable description, a missing, unreadable or oversized image, or an
  // alpha image whose size differs from the primary's. Errors name the
  // description `shownName` when given (the file may lie under another name).
  virtual bool LoadDescription(std::string_view path, std::string& error, std::string_view shownName = {});
  virtual void Unload();
  bool IsLoaded() const noexcept { return !image_.Empty(); }

  uint32_t Width() const noexcept { return image_.Width(); }
  uint32_t Height() const noexcept { return image_.Height(); }
  uint32_t ImageCount() const noexcept { return IsLoaded() ? 1 : 0; }
  // Levels the resource holds itself (level 0 only).
  uint32_t MipCount() const noexcept { return IsLoaded() ? 1 : 0; }
  AlphaKind GetAlphaKind() const noexcept { return alphaKind_; }

  // Pixels are reachable only between GetMipLock and GetMipUnlock.
  bool GetMipLock();
  void GetMipUnlock() noexcept { locked_ = false; }
  bool IsLocked() const noexcept { return locked_; }
  // Level 0 of image 0 while locked (format 2 or 3), else null.
  Bitmap* GetMip(uint32_t level, uint32_t image) noexcept;

  // Without compression the compiled texture holds the 32-bit pixels.
  int SaveFormat() override;
  void SaveSize(uint32_t& width, uint32_t& height) override;
  uint32_t SaveMipCount() override { return MipCount(); }
  uint32_t SaveImageCount() override { return ImageCount(); }
  const Bitmap* SaveMip(uint32_t level, uint32_t image) override;

  // The alpha kind of a 32-bit bitmap (format 3 has none).
  static AlphaKind AlphaKindOf(const Bitmap& bitmap) noexcept;

 private:
  TextureDescription description_;
  Bitmap image_;
  AlphaKind alphaKind_ = AlphaKind::Undetermined;
  bool locked_ = false;
};

}  // namespace Nox

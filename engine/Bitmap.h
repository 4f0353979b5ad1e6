// Nox::Bitmap: pixel data in the engine's formats, image loading (bmp, tga, jpg, png) and scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Nox {

// A bitmap holds one image: its size, format code and bytes. The 32-bit
// formats store each pixel as the bytes B, G, R, A (the order DXT compressors
// take), rows top to bottom without padding; compressed formats store their
// blocks as produced.
class Bitmap {
 public:
  // Format codes.
  static constexpr int kFormatNone = 0;
  static constexpr int kFormatARGB = 1;        // 32-bit with alpha (compiled textures)
  static constexpr int kFormatSourceARGB = 2;  // 32-bit with alpha, as loaded from an image
  static constexpr int kFormatXRGB = 3;        // 32-bit, alpha byte unused
  static constexpr int kFormatDXT1 = 10;
  static constexpr int kFormatDXT3 = 11;
  static constexpr int kFormatDXT5 = 12;

  // Images larger than this on either side are refused before they are decoded.
  static constexpr uint32_t kMaxImageSide = 8192;

  Bitmap() = default;

  // Allocates a zeroed bitmap. For the 32-bit formats the byte count follows
  // from the size; for others it is `bytes`. False (bitmap emptied) for a
  // zero side or a size above kMaxImageSide.
  bool Init(uint32_t width, uint32_t height, int format, size_t bytes = 0);
  // Loads a bmp, tga, jpg/jpeg or png file (chosen by extension) into format 2
  // when the image has an alpha channel, else 3. The size is read from the
  // header first and anything above kMaxImageSide is refused undecoded. On
  // failure the bitmap is emptied and `error` tells why.
  bool Load(std::string_view path, std::string* error = nullptr);
  // The same from bytes already read; `name` only picks the type and names the image in errors.
  bool LoadFromMemory(std::string_view name, const uint8_t* data, size_t size, std::string* error = nullptr);
  // Resamples a 32-bit bitmap to the new size. False for other formats or a zero side.
  bool Scale(uint32_t width, uint32_t height);
  // Changes the format code between the 32-bit formats (the bytes stay); false otherwise.
  bool Reinterpret(int format) noexcept;

  uint32_t Width() const noexcept { return width_; }
  uint32_t Height() const noexcept { return height_; }
  int Format() const noexcept { return format_; }
  // Bytes per row for the 32-bit formats, 0 for compressed ones.
  uint32_t Pitch() const noexcept { return Is32Bit(format_) ? width_ * 4 : 0; }
  bool Empty() const noexcept { return data_.empty(); }
  uint8_t* Data() noexcept { return data_.data(); }
  const uint8_t* Data() const noexcept { return data_.data(); }
  size_t Size() const noexcept { return data_.size(); }
  std::vector<uint8_t>& Bytes() noexcept { return data_; }
  const std::vector<uint8_t>& Bytes() const noexcept { return data_; }
  void Clear();

  static bool Is32Bit(int format) noexcept {
    return format == kFormatARGB || format == kFormatSourceARGB || format == kFormatXRGB;
  }
  // Bytes of one image of this format and size (0 for an unknown format).
  static size_t ByteSize(int format, uint32_t width, uint32_t height) noexcept;
  // The image extensions Load reads, compared without regard to case.
  static bool IsImageExtension(std::string_view extension) noexcept;

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int format_ = kFormatNone;
  std::vector<uint8_t> data_;
};

}  // namespace Nox

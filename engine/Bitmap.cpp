// Bitmap loading through stb_image (size checked before decoding), RGBA to BGRA, scaling with stb's resizer.
#include "engine/Bitmap.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <memory>

#include "engine/File.h"
#include "engine/TextFormat.h"

namespace Nox {

namespace {

// The message is dropped when the caller passed no error string.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Only the last path component is searched, at its last dot: "a.b/c" gives "", "x.tar.png" gives
// "png" and "x." gives "".
std::string_view ExtensionOf(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

// Lets unique_ptr hand the decoded buffer back to stb's own free on every return path.
struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

bool Bitmap::IsImageExtension(std::string_view extension) noexcept {
  for (std::string_view known : {"bmp", "tga", "jpg", "jpeg", "png"})
    if (EqualsIgnoreCase(extension, known)) return true;
  return false;
}

size_t Bitmap::ByteSize(int format, uint32_t width, uint32_t height) noexcept {
  // Compressed formats store 4x4 blocks, with partial blocks rounded up. A 10x6 image is 3 by 2,
  // so 6 blocks: 48 bytes for DXT1 and 96 for DXT3 or DXT5.
  const size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
  switch (format) {
    case kFormatARGB:
    case kFormatSourceARGB:
    case kFormatXRGB:
      // Widened to size_t before multiplying, so 8192x8192x4 is not computed as a 32-bit product.
      return size_t(width) * height * 4;
    case kFormatDXT1:
      return blocks * 8;
    case kFormatDXT3:
    case kFormatDXT5:
      return blocks * 16;
    default:
      return 0;
  }
}

void Bitmap::Clear() {
  width_ = height_ = 0;
  format_ = kFormatNone;
  data_.clear();
  // shrink_to_fit releases the allocation and not only the contents.
  data_.shrink_to_fit();
}

bool Bitmap::Init(uint32_t width, uint32_t height, int format, size_t bytes) {
  // Cleared first, so a refused size leaves an empty bitmap with format none.
  Clear();
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  // For every other format, none included, the caller's byte count is used as given.
  if (Is32Bit(format)) bytes = ByteSize(format, width, height);
  width_ = width;
  height_ = height;
  format_ = format;
  data_.assign(bytes, 0);
  return true;
}

bool Bitmap::Load(std::string_view path, std::string* error) {
  Clear();
  // The extension is checked before any reading, so a path that is not an image costs no I/O.
  if (!IsImageExtension(ExtensionOf(path))) {
    SetError(error, "'" + std::string(path) + "' is not a bmp, tga, jpg or png image");
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes)) {
    // Exists returns 0 for a present path. Nonzero here therefore means the file is absent;
    // otherwise it exists but could not be read.
    const bool missing = File::Exists(path) != 0;
    SetError(error, "the image '" + std::string(path) + (missing ? "' does not exist" : "' cannot be read"));
    return false;
  }
  return LoadFromMemory(path, bytes.data(), bytes.size(), error);
}

bool Bitmap::LoadFromMemory(std::string_view name, const uint8_t* data, size_t size, std::string* error) {
  Clear();
  const std::string quoted = "'" + std::string(name) + "'";
  if (!IsImageExtension(ExtensionOf(name))) {
    SetError(error, quoted + " is not a bmp, tga, jpg or png image");
    return false;
  }
  // stb takes the length as an int, so larger buffers are refused rather than cut down by the
  // cast.
  if (size > size_t(INT32_MAX)) {
    SetError(error, "the image " + quoted + " is too large");
    return false;
  }
  int width = 0, height = 0, channels = 0;
  // Only the header is read here, so an oversized image is rejected before any pixel memory is
  // allocated.
  if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
    SetError(error, "the image " + quoted + " cannot be read (" + stbi_failure_reason() + ")");
    return false;
  }
  if (width <= 0 || height <= 0 || uint32_t(width) > kMaxImageSide || uint32_t(height) > kMaxImageSide) {
    SetError(error, "the image " + quoted + " is " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels; at most " + std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide) +
                        " is accepted");
    return false;
  }
  // The last argument asks stb for four bytes per pixel whatever the file holds, while `channels`
  // still reports the file's own count.
  std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(data, int(size), &width, &height, &channels, 4));
  // The decoder may disagree with the header it reported; only its own answer counts.
  if (!pixels || width <= 0 || height <= 0 || uint32_t(width) > kMaxImageSide || uint32_t(height) > kMaxImageSide) {
    SetError(error, "the image " + quoted + " cannot be decoded (" +
                        (pixels ? std::string("bad size") : std::string(stbi_failure_reason())) + ")");
    return false;
  }
  // Two channels is grey with alpha and four is RGBA. One or three channels have no alpha and get
  // format 3.
  const bool hasAlpha = channels == 2 || channels == 4;
  // Init cannot refuse here, since both sides were already checked against kMaxImageSide.
  Init(uint32_t(width), uint32_t(height), hasAlpha ? kFormatSourceARGB : kFormatXRGB);
  const uint8_t* from = pixels.get();
  uint8_t* to = data_.data();
  const size_t count = size_t(width) * size_t(height);
  // Each RGBA pixel is stored as BGRA by swapping bytes 0 and 2. Without alpha, the fourth byte is
  // set to 255.
  for (size_t i = 0; i < count; ++i, from += 4, to += 4) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = hasAlpha ? from[3] : 255;
  }
  return true;
}

bool Bitmap::Reinterpret(int format) noexcept {
  // Only the 32-bit formats share one byte layout, so only the code changes.
  if (!Is32Bit(format_) || !Is32Bit(format)) return false;
  format_ = format;
  return true;
}

bool Bitmap::Scale(uint32_t width, uint32_t height) {
  if (!Is32Bit(format_) || Empty() || width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
    return false;
  // The same size succeeds without resampling.
  if (width == width_ && height == height_) return true;
  // Both strides passed as 0 tell stb that the rows are packed, width*4 bytes each.
  std::vector<uint8_t> scaled(size_t(width) * height * 4);
  // Four channels resampled alike; the alpha channel is index 3 in B, G, R, A as in R, G, B, A.
  if (!stbir_resize_uint8(data_.data(), int(width_), int(height_), 0, scaled.data(), int(width), int(height), 0, 4))
    return false;
  // After a failed resize the bitmap is untouched. The swap commits the new pixels, and the format
  // code is kept.
  data_.swap(scaled);
  width_ = width;
  height_ = height;
  return true;
}

}  // namespace Nox

// Compiled texture writer and reader, and the texture resource loaded from a description and its images.
#include "engine/TextureResource.h"

#include <cerrno>

#include "engine/DurableFile.h"
#include "engine/File.h"

namespace Nox {

namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

class Cursor {
 public:
  Cursor(const uint8_t* bytes, size_t size) : at_(bytes), left_(size) {}
  bool Word(uint32_t& value) {
    if (left_ < 4) return false;
    value = uint32_t(at_[0]) | uint32_t(at_[1]) << 8 | uint32_t(at_[2]) << 16 | uint32_t(at_[3]) << 24;
    at_ += 4;
    left_ -= 4;
    return true;
  }
  bool Bytes(size_t count, std::vector<uint8_t>& out) {
    if (left_ < count) return false;
    out.assign(at_, at_ + count);
    at_ += count;
    left_ -= count;
    return true;
  }
  size_t Left() const { return left_; }

 private:
  const uint8_t* at_;
  size_t left_;
};

bool IsStoredFormat(int format) {
  return format == Bitmap::kFormatARGB || format == Bitmap::kFormatXRGB || format == Bitmap::kFormatDXT1 ||
         format == Bitmap::kFormatDXT3 || format == Bitmap::kFormatDXT5;
}

std::string FolderOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

uint32_t TextureResource::FullMipCount(uint32_t width, uint32_t height) noexcept {
  uint32_t side = width > height ? width : height;
  uint32_t levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

uint32_t TextureResource::LevelSide(uint32_t side, uint32_t level) noexcept {
  side = level >= 32 ? 0 : side >> level;
  return side ? side : 1;
}

// Every check runs before any byte is written, so a resource with a bad format, size or count
// produces no output at all.
bool TextureResource::SerialiseLocked(std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  const int format = SaveFormat();
  uint32_t width = 0, height = 0;
  SaveSize(width, height);
  const uint32_t mips = SaveMipCount();
  const uint32_t images = SaveImageCount();
  if (!IsStoredFormat(format)) {
    error = "format " + std::to_string(format) + " cannot be stored";
    return false;
  }
  // The mip count may not exceed the full chain, and the image count is capped at kMaxImages (6);
  // with 0 mips or 0 images there would be nothing to store.
  if (width == 0 || height == 0 || mips == 0 || mips > FullMipCount(width, height) || images == 0 ||
      images > kMaxImages) {
    error = "no valid size, mip count or image count to store";
    return false;
  }
  // The total is seven header words plus, for each level and image, one count word and the pixel
  // bytes. It reserves the output and gives the length word, which leaves out the type and length
  // words themselves, hence total - 8.
  size_t total = 7 * 4;
  for (uint32_t level = 0; level < mips; ++level)
    total += images * (4 + Bitmap::ByteSize(format, LevelSide(width, level), LevelSide(height, level)));
  out.reserve(total);
  PutWord(out, kChunkType);
  PutWord(out, uint32_t(total - 8));
  PutWord(out, uint32_t(format));
  PutWord(out, width);
  PutWord(out, height);
  PutWord(out, mips);
  PutWord(out, images);
  for (uint32_t level = 0; level < mips; ++level) {
    const uint32_t w = LevelSide(width, level), h = LevelSide(height, level);
    const size_t bytes = Bitmap::ByteSize(format, w, h);
    for (uint32_t image = 0; image < images; ++image) {
      const Bitmap* bitmap = SaveMip(level, image);
      // A bitmap in any 32-bit format is accepted when the stored format is 32-bit. Every other
      // format must match exactly.
      const bool formatFits = bitmap && (bitmap->Format() == format ||
                                         (Bitmap::Is32Bit(format) && Bitmap::Is32Bit(bitmap->Format())));
      // On any mismatch the partly built output is cleared, so a caller never sees a truncated
      // chunk.
      if (!formatFits || bitmap->Width() != w || bitmap->Height() != h || bitmap->Size() != bytes) {
        error = "mip level " + std::to_string(level) + " of image " + std::to_string(image) +
                " is missing or does not match the texture's format and size";
        out.clear();
        return false;
      }
      PutWord(out, uint32_t(bytes));
      out.insert(out.end(), bitmap->Data(), bitmap->Data() + bytes);
    }
  }
  return true;
}

int TextureResource::SaveLockedInternal(std::string_view path, std::string& error) {
  std::vector<uint8_t> bytes;
  // A serialising failure is reported as EINVAL, with `error` already set by SerialiseLocked.
  if (!SerialiseLocked(bytes, error)) return EINVAL;
  int result = WriteFileDurably(path, bytes.data(), bytes.size());
  if (result != 0) error = FileErrorText(result);
  return result;
}

bool ReadCompiledTexture(const uint8_t* bytes, size_t size, CompiledTexture& out, std::string& error) {
  // `out` starts from its defaults. On failure it may still hold the fields read before the check
  // that failed.
  out = CompiledTexture();
  Cursor cursor(bytes, size);
  uint32_t type = 0, length = 0, format = 0;
  // Each comma expression sets `error` and then returns false.
  if (!cursor.Word(type) || !cursor.Word(length)) return error = "truncated chunk header", false;
  if (type != TextureResource::kChunkType) return error = "not a compiled texture (wrong chunk type)", false;
  // The length word must equal exactly the bytes after it, so a file with extra or missing bytes
  // is refused before any field is trusted.
  if (length != cursor.Left()) return error = "chunk length does not match the file", false;
  if (!cursor.Word(format) || !cursor.Word(out.width) || !cursor.Word(out.height) || !cursor.Word(out.mipCount) ||
      !cursor.Word(out.imageCount))
    return error = "truncated texture header", false;
  if (!IsStoredFormat(int(format))) return error = "unknown format " + std::to_string(format), false;
  out.format = int(format);
  // Both sides are bounded by kMaxImageSide, which keeps the byte counts from ByteSize and the
  // allocations below bounded.
  if (out.width == 0 || out.height == 0 || out.width > Bitmap::kMaxImageSide || out.height > Bitmap::kMaxImageSide)
    return error = "bad size", false;
  if (out.mipCount == 0 || out.mipCount > TextureResource::FullMipCount(out.width, out.height))
    return error = "bad mip count", false;
  if (out.imageCount == 0 || out.imageCount > TextureResource::kMaxImages) return error = "bad image count", false;
  // There is one vector per level and image, laid out level-major to match CompiledTexture::Level.
  out.data.resize(size_t(out.mipCount) * out.imageCount);
  for (uint32_t level = 0; level < out.mipCount; ++level) {
    const size_t expected = Bitmap::ByteSize(out.format, TextureResource::LevelSide(out.width, level),
                                             TextureResource::LevelSide(out.height, level));
    for (uint32_t image = 0; image < out.imageCount; ++image) {
      uint32_t count = 0;
      if (!cursor.Word(count)) return error = "truncated level header", false;
      // The stored count must equal the size the format and level imply, so a forged count cannot
      // drive a large copy.
      if (count != expected) return error = "level " + std::to_string(level) + " has the wrong byte count", false;
      if (!cursor.Bytes(count, out.data[level * out.imageCount + image]))
        return error = "truncated level " + std::to_string(level), false;
    }
  }
  // This refuses any bytes left over after the last level.
  if (cursor.Left() != 0) return error = "bytes after the last level", false;
  return true;
}

// Only the byte at offset 3 of each pixel is examined. The scan stops at the first alpha other
// than 0 or 255, since Full outranks everything. Zeros alone give OneBit, and all 255 gives None.
AlphaKind AsciiTextureResource::AlphaKindOf(const Bitmap& bitmap) noexcept {
  if (bitmap.Empty() || !Bitmap::Is32Bit(bitmap.Format())) return AlphaKind::Undetermined;
  // XRGB is reported as None without scanning any pixels.
  if (bitmap.Format() == Bitmap::kFormatXRGB) return AlphaKind::None;
  bool partial = false, zero = false;
  const uint8_t* pixel = bitmap.Data();
  const size_t count = size_t(bitmap.Width()) * bitmap.Height();
  for (size_t i = 0; i < count; ++i, pixel += 4) {
    if (pixel[3] == 0) {
      zero = true;
    } else if (pixel[3] != 255) {
      partial = true;
      break;
    }
  }
  return partial ? AlphaKind::Full : zero ? AlphaKind::OneBit : AlphaKind::None;
}

bool AsciiTextureResource::LoadDescription(std::string_view path, std::string& error, std::string_view shownName) {
  // Unloading first drops the earlier image and the lock, so a failed load leaves IsLoaded false.
  // The settings in description_ survive, and parsing replaces only those the text sets.
  Unload();
  // Messages use shownName when one is given, otherwise the path.
  const std::string named = shownName.empty() ? std::string(path) : std::string(shownName);
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes)) {
    error = "cannot read the texture description '" + named + "'";
    return false;
  }
  std::string cause;
  if (!ParseTextureDescription(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               description_, cause)) {
    error = "texture description '" + named + "': " + cause;
    return false;
  }
  // Image names are joined to the description's folder, so "a/b/shed.texture.txt" naming
  // "shed.png" loads "a/b/shed.png".
  const std::string folder = FolderOf(path);
  if (!image_.Load(folder + description_.primary, &cause)) {
    error = "texture description '" + named + "': " + cause;
    // Each failure after the primary loaded clears it, keeping IsLoaded false whenever false is
    // returned.
    image_.Clear();
    return false;
  }
  if (!description_.alpha.empty()) {
    Bitmap alpha;
    if (!alpha.Load(folder + description_.alpha, &cause)) {
      error = "texture description '" + named + "': " + cause;
      image_.Clear();
      return false;
    }
    // The sizes must match because the loop below walks both pixel arrays in step, four bytes at a
    // time.
    if (alpha.Width() != image_.Width() || alpha.Height() != image_.Height()) {
      error = "texture description '" + named + "': the alpha image '" + description_.alpha + "' is " +
              std::to_string(alpha.Width()) + "x" + std::to_string(alpha.Height()) + ", the primary image " +
              std::to_string(image_.Width()) + "x" + std::to_string(image_.Height());
      image_.Clear();
      return false;
    }
    // The alpha image's grey level (its luminance) becomes the alpha channel.
    uint8_t* to = image_.Data();
    const uint8_t* from = alpha.Data();
    const size_t count = size_t(image_.Width()) * image_.Height();
    // The weights 77, 150 and 29 sum to 256, so the shift by 8 divides by the sum, and the +128
    // rounds. For example, grey 255 on all three bytes gives (255*256+128)>>8 = 255, and 0 gives
    // 0.
    for (size_t i = 0; i < count; ++i, to += 4, from += 4)
      to[3] = uint8_t((from[2] * 77u + from[1] * 150u + from[0] * 29u + 128u) >> 8);
    image_.Reinterpret(Bitmap::kFormatSourceARGB);
  }
  // The alpha kind is computed once per load, and SaveFormat depends on it.
  alphaKind_ = AlphaKindOf(image_);
  return true;
}

void AsciiTextureResource::Unload() {
  image_.Clear();
  alphaKind_ = AlphaKind::Undetermined;
  locked_ = false;
}

bool AsciiTextureResource::GetMipLock() {
  // A resource that is not loaded cannot be locked, so GetMip keeps returning null for it.
  if (!IsLoaded()) return false;
  locked_ = true;
  return true;
}

Bitmap* AsciiTextureResource::GetMip(uint32_t level, uint32_t image) noexcept {
  // Only level 0 of image 0 exists, and only while locked.
  if (!locked_ || level != 0 || image != 0) return nullptr;
  return &image_;
}

int AsciiTextureResource::SaveFormat() {
  // Only AlphaKind::None stores XRGB. OneBit, Full and Undetermined all store ARGB.
  return alphaKind_ == AlphaKind::None ? Bitmap::kFormatXRGB : Bitmap::kFormatARGB;
}

void AsciiTextureResource::SaveSize(uint32_t& width, uint32_t& height) {
  width = Width();
  height = Height();
}

// Because this goes through GetMip, serialising needs the lock held. Without it every mip is null
// and SerialiseLocked fails with a missing-level error.
const Bitmap* AsciiTextureResource::SaveMip(uint32_t level, uint32_t image) { return GetMip(level, image); }

}  // namespace Nox

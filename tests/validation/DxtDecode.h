// Test-only decoder of DXT1/DXT3/DXT5 blocks and 32-bit levels to B, G, R, A pixels, and a PSNR measure.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Bitmap.h"

namespace dxt {

// Widens a 5-6-5 colour to 8 bits per channel by shifting each field up and repeating its top bits
// in the low ones. This keeps 0 at 0 and lifts the maximum to 255: red 31 gives 248|7 = 255, and
// green 63 gives 252|3 = 255. The output order is B, G, R, then an opaque alpha.
inline void Color565(uint16_t c, uint8_t out[4]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = uint8_t((b << 3) | (b >> 2));
  out[1] = uint8_t((g << 2) | (g >> 4));
  out[2] = uint8_t((r << 3) | (r >> 2));
  out[3] = 255;
}

// Decodes one colour block into 16 BGRA pixels; `fourColours` forces the four-colour mode (DXT3/5).
inline void ColourBlock(const uint8_t* block, bool fourColours, uint8_t pixels[16][4]) {
  // Both endpoints are little-endian 16-bit words. Comparing them as raw numbers picks the DXT1
  // mode below.
  const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
  uint8_t palette[4][4];
  Color565(c0, palette[0]);
  Color565(c1, palette[1]);
  for (int ch = 0; ch < 3; ++ch) {
    // Four-colour mode blends at thirds, so channels 255 and 0 give 170 and 85. Three-colour mode
    // puts the integer midpoint (127 for the same pair) at index 2 and black at index 3.
    if (fourColours || c0 > c1) {
      palette[2][ch] = uint8_t((2 * palette[0][ch] + palette[1][ch]) / 3);
      palette[3][ch] = uint8_t((palette[0][ch] + 2 * palette[1][ch]) / 3);
    } else {
      palette[2][ch] = uint8_t((palette[0][ch] + palette[1][ch]) / 2);
      palette[3][ch] = 0;
    }
  }
  palette[2][3] = 255;
  // Index 3 is transparent only in DXT1's three-colour mode.
  palette[3][3] = (fourColours || c0 > c1) ? 255 : 0;
  // Sixteen 2-bit indices, pixel 0 in the lowest bits, numbered row by row across the 4x4 block.
  const uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                           uint32_t(block[7]) << 24;
  for (int i = 0; i < 16; ++i)
    for (int ch = 0; ch < 4; ++ch) pixels[i][ch] = palette[(indices >> (2 * i)) & 3][ch];
}

// Decodes a level of `format` (10, 11, 12, or a 32-bit one) to width*height BGRA pixels.
inline std::vector<uint8_t> Decode(int format, uint32_t width, uint32_t height, const std::vector<uint8_t>& data) {
  // 32-bit levels are returned unchanged, so their bytes are taken to be in B, G, R, A order
  // already.
  if (Nox::Bitmap::Is32Bit(format)) return data;
  std::vector<uint8_t> out(size_t(width) * height * 4);
  // DXT3 and DXT5 blocks carry 8 alpha bytes before their 8 colour bytes, hence the offset of 8
  // below.
  const size_t blockBytes = format == Nox::Bitmap::kFormatDXT1 ? 8 : 16;
  const uint8_t* block = data.data();
  // Block counts round up, so a 5x5 level walks 2x2 blocks; the pixels beyond the edge are dropped
  // when copied out.
  for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx, block += blockBytes) {
      uint8_t pixels[16][4];
      const uint8_t* colour = blockBytes == 8 ? block : block + 8;
      ColourBlock(colour, format != Nox::Bitmap::kFormatDXT1, pixels);
      if (format == Nox::Bitmap::kFormatDXT3) {
        for (int i = 0; i < 16; ++i) {
          // Two 4-bit alphas per byte, low nibble first; multiplying by 17 maps 15 to 255.
          const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
          pixels[i][3] = uint8_t(nibble * 17);
        }
      } else if (format == Nox::Bitmap::kFormatDXT5) {
        uint8_t alpha[8];
        alpha[0] = block[0];
        alpha[1] = block[1];
        // With a0 > a1, six blends follow the endpoints (255 and 0 give 218, 182, ...). Otherwise
        // there are four blends plus an explicit 0 and 255.
        if (alpha[0] > alpha[1]) {
          for (int i = 1; i < 7; ++i) alpha[i + 1] = uint8_t(((7 - i) * alpha[0] + i * alpha[1]) / 7);
        } else {
          for (int i = 1; i < 5; ++i) alpha[i + 1] = uint8_t(((5 - i) * alpha[0] + i * alpha[1]) / 5);
          alpha[6] = 0;
          alpha[7] = 255;
        }
        uint64_t bits = 0;
        // Bytes 2 to 7 hold sixteen 3-bit indices, 48 bits gathered into one word.
        for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) pixels[i][3] = alpha[(bits >> (3 * i)) & 7];
      }
      for (int i = 0; i < 16; ++i) {
        const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x < width && y < height)
          for (int ch = 0; ch < 4; ++ch) out[(size_t(y) * width + x) * 4 + ch] = pixels[i][ch];
      }
    }
  }
  return out;
}

// Peak signal-to-noise ratio in dB over the channels [first, last] of every
// pixel whose reference alpha is at least `minAlpha` (99 dB when identical).
inline double Psnr(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& decoded, int first, int last,
                   int minAlpha = 0) {
  double sum = 0;
  size_t count = 0;
  // Pixels are 4 bytes each, and the walk stops at the shorter buffer. `first` and `last` index B,
  // G, R, A as 0 to 3.
  for (size_t p = 0; p + 3 < reference.size() && p + 3 < decoded.size(); p += 4) {
    if (reference[p + 3] < minAlpha) continue;
    for (int ch = first; ch <= last; ++ch) {
      const double d = double(reference[p + ch]) - double(decoded[p + ch]);
      sum += d * d;
      ++count;
    }
  }
  if (count == 0 || sum == 0) return 99.0;
  // Uses the mean squared error over the counted samples; every sample off by 1 gives
  // 10·log10(65025) ≈ 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

}  // namespace dxt

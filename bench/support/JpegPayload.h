// Payloads of the package and codec benchmarks: JPEG photograph stand-ins, and asset folders
// made of text, binary and JPEG slices.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "tests/package/LzssTestData.h"

// `size` bytes of JPEG images (smooth shapes with noise, quality 90) of width × height pixels,
// encoded one after another until the size is reached; the last image is cut off.
inline std::vector<uint8_t> JpegPayload(size_t size, uint32_t seed, int width, int height)
{
    std::vector<uint8_t> out;
    lzsstest::Rng rng(seed);
    const double fx = 12.8 / width, fy = 12.0 / height;
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (int image = 0; out.size() < size; ++image) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
                const double v = std::sin(x * fx + image) * std::cos(y * fy - image) * 100 + 128;
                p[0] = uint8_t(std::clamp(v + double(rng.Below(40)), 0.0, 255.0));
                p[1] = uint8_t((x + y + image * 17) & 0xFF);
                p[2] = uint8_t(std::clamp(255 - v + double(rng.Below(25)), 0.0, 255.0));
            }
        }
        stbi_write_jpg_to_func(
            [](void* context, void* data, int n) {
                auto* bytes = static_cast<std::vector<uint8_t>*>(context);
                bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
            },
            &out, width, height, 3, pixels.data(), 90);
    }
    out.resize(size);
    return out;
}

// Asset `index`'s folder: slice `index` (of `each` bytes) of the text, binary and JPEG payloads
// written as readme.txt, body.im and photo.jpg. Each slice is also appended to `files`; returns
// the bytes written.
inline size_t WriteAssetSlices(const std::string& asset, size_t index, size_t each, const std::vector<uint8_t>& text,
                               const std::vector<uint8_t>& binary, const std::vector<uint8_t>& jpeg,
                               std::vector<std::vector<uint8_t>>& files)
{
    std::filesystem::create_directories(asset);
    const struct {
        const char* name;
        const std::vector<uint8_t>* source;
    } parts[] = {{"readme.txt", &text}, {"body.im", &binary}, {"photo.jpg", &jpeg}};
    size_t written = 0;
    for (const auto& part : parts) {
        std::vector<uint8_t> piece(part.source->begin() + long(index * each),
                                   part.source->begin() + long((index + 1) * each));
        std::ofstream(asset + "/" + part.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
        written += piece.size();
        files.push_back(std::move(piece));
    }
    return written;
}

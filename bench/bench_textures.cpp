// Texture compression: one 2048x2048 texture end to end against the bare nvtt call, and a folder of 12 on the worker pool against one at a time.
#include <benchmark/benchmark.h>
#include <nvtt/nvtt.h>
#include <stb/stb_image_write.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/results/ResultsLog.h"
#include "core/VelmarLog.h"
#include "engine/File.h"
#include "validation/TextureCompression.h"

namespace {

// Smooth RGB with some texture, like a photograph of a wall.
std::vector<uint8_t> MakeRgb(int side, int seed) {
  std::vector<uint8_t> rgb(size_t(side) * side * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &rgb[(size_t(y) * side + x) * 3];
      p[0] = uint8_t(128 + 100 * std::sin(x * 0.013 + seed) * std::cos(y * 0.021));
      p[1] = uint8_t(128 + 90 * std::sin((x + y) * 0.007 - seed));
      p[2] = uint8_t((x * 3 + y * 5 + seed * 11 + ((x * y) & 15)) & 0xFF);
    }
  }
  return rgb;
}

// An installation root under /tmp with local/<folder>; removed at exit.
class Installation {
 public:
  Installation() {
    char pattern[] = "/tmp/velmar-bench-XXXXXX";
    root_ = mkdtemp(pattern) ? pattern : "/tmp";
    Nox::File::SetProgramRoot(root_);
    SetApplicationName("VelmarUtil");
  }
  ~Installation() { Nox::File::Prune(root_); }
  // A TGA image (a content package's type) and its description; returns the folder.
  std::string AddTexture(const std::string& folder, const std::string& name, int side, int seed) {
    const std::string path = root_ + "/local/" + folder;
    Nox::File::Md(path);
    std::vector<uint8_t> rgb = MakeRgb(side, seed);
    stbi_write_tga((path + "/" + name + ".tga").c_str(), side, side, 3, rgb.data());
    const std::string text = "Primary=" + name + ".tga\r\n";
    Nox::WriteAll(path + "/" + name + ".texture.txt", text.data(), text.size());
    return path;
  }

 private:
  std::string root_;
};

Installation& Install() {
  static Installation installation;
  return installation;
}

void Compress(benchmark::State& state, const std::string& folder) {
  ResultsLog log;
  if (CompressTextures({}, folder, log) != kTexturesCompressed) state.SkipWithError(log.FormatResults().c_str());
}

// Description to compiled file: move aside, load the TGA, choose DXT1, compress, write durably, release.
void BM_Texture2048EndToEnd(benchmark::State& state) {
  static const std::string folder = Install().AddTexture("big", "wall", 2048, 1);
  for (auto _ : state) Compress(state, folder);
}
// CPU time of the whole process (the work runs on worker threads), which a loaded machine disturbs less than wall time.
BENCHMARK(BM_Texture2048EndToEnd)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

// The bare nvtt call of the same pixels (B, G, R, A), the same options.
void BM_Texture2048BareNvtt(benchmark::State& state) {
  std::vector<uint8_t> rgb = MakeRgb(2048, 1);
  std::vector<uint8_t> bgra(size_t(2048) * 2048 * 4);
  for (size_t i = 0; i < size_t(2048) * 2048; ++i) {
    bgra[i * 4] = rgb[i * 3 + 2];
    bgra[i * 4 + 1] = rgb[i * 3 + 1];
    bgra[i * 4 + 2] = rgb[i * 3];
    bgra[i * 4 + 3] = 255;
  }
  struct Sink : nvtt::OutputHandler {
    size_t bytes = 0;
    void beginImage(int, int, int, int, int, int) override {}
    bool writeData(const void*, int size) override {
      bytes += size_t(size);
      return true;
    }
  };
  for (auto _ : state) {
    nvtt::Compressor compressor;
    nvtt::InputOptions input;
    nvtt::OutputOptions output;
    nvtt::CompressionOptions compression;
    input.setMipmapGeneration(false, -1);
    input.setWrapMode(nvtt::WrapMode_Repeat);
    compressor.enableCudaAcceleration(true);
    compression.setFormat(nvtt::Format_DXT1);
    input.setTextureLayout(nvtt::TextureType_2D, 2048, 2048, 1);
    input.setMipmapData(bgra.data(), 2048, 2048, 1, 0, 0);
    compression.setQuality(nvtt::Quality_Highest);
    Sink sink;
    output.setOutputHandler(&sink);
    output.setOutputHeader(false);
    if (!compressor.process(input, compression, output)) state.SkipWithError("nvtt failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
}
BENCHMARK(BM_Texture2048BareNvtt)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

// Twelve 512x512 textures, one per sub-folder of one asset.
const std::vector<std::string>& TwelveFolders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 12; ++i) out.push_back(Install().AddTexture("twelve/t" + std::to_string(i), "t", 512, i));
    return out;
  }();
  return folders;
}

// The whole folder at once: the walk starts every job and the worker pool compresses them side by side.
void BM_TwelveTexturesWorkerPool(benchmark::State& state) {
  TwelveFolders();
  static const std::string parent = Install().AddTexture("twelve", "unused", 4, 0);
  Nox::File::Unlink(parent + "/unused.texture.txt");
  for (auto _ : state) Compress(state, parent);
}
BENCHMARK(BM_TwelveTexturesWorkerPool)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// The same twelve one at a time: each folder's only job is waited for before the next starts.
void BM_TwelveTexturesOneAtATime(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& folder : TwelveFolders()) Compress(state, folder);
}
BENCHMARK(BM_TwelveTexturesOneAtATime)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

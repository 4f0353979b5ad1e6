// Texture compression: every texture description under a folder becomes a compiled texture, DXT work done by nvtt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DeferredCalls.h"
#include "engine/Bitmap.h"
#include "engine/Render.h"
#include "engine/TextureResource.h"

class ResultsLog;

// Compiles every texture description (a name ending in ".texture.txt") below
// `folder` into its compiled texture (the same name without ".txt"). With an
// archive name `folder` lies inside that named source; without one it is a
// path on disk inside the installation root. Conversions run as call chains:
// loading and releasing on the calling thread, which must be the main thread,
// and compression on up to four worker threads. Descriptions left under their
// moved-aside name by an interrupted earlier run are moved back first.
// Returns kTexturesFailed when a folder could not be searched or a texture
// failed, kTexturesAborted when a conversion chain broke down, and
// kTexturesCompressed when every texture was compiled.
constexpr int kTexturesFailed = 0;
constexpr int kTexturesAborted = 1;
constexpr int kTexturesCompressed = 2;
int CompressTextures(std::string_view archive, std::string_view folder, ResultsLog& log);

// Deletes, below the folder, every compiled texture whose texture description
// exists. True when every deletion succeeded and every folder could be listed.
bool DeleteCompiledTextures(std::string_view archive, std::string_view folder);

// The option list every conversion job uses.
inline constexpr std::string_view kTextureJobOptions = "-Automip=none -Compression=auto";

// The output of compressing one image: one bitmap per mip level.
struct TextureCompress {
  std::vector<Nox::Bitmap> mips;
};

// A format code with its alpha flag (DXT1 with the flag is DXT1a).
struct TextureFormatChoice {
  int code = Nox::Bitmap::kFormatARGB;
  bool alphaFlag = true;
  bool operator==(const TextureFormatChoice&) const = default;
};

// What the format choice looks at.
struct TextureFormatInputs {
  const Nox::Options* options = nullptr;  // the caller's option list; null when none was given
  bool forceOptions = false;
  Nox::AlphaKind alphaKind = Nox::AlphaKind::Undetermined;
  bool autoMip = false;  // a 1-bit alpha counts as full when mipmaps are generated
  int hint = Nox::TextureSettings::kHintNotGiven;
  uint32_t width = 0;  // the limited size
  uint32_t height = 0;
};
TextureFormatChoice ChooseTextureFormat(const TextureFormatInputs& inputs);

// Applies a maximum size: width first (the height scaled alike, truncating, at
// least 1), then the height (the width scaled alike).
void LimitTextureSize(uint32_t& width, uint32_t& height, uint32_t maxWidth, uint32_t maxHeight);

// Compresses one 32-bit image (format 2 or 3) to the format code (1, 3, 10, 11
// or 12) with nvtt. On failure returns false and, when nvtt reported an error,
// its text in `nvttError`.
bool CompressTextureImage(const Nox::Bitmap& source, TextureFormatChoice format, bool wrap, bool normalMap,
                          bool mipmaps, bool gpu, TextureCompress& out, std::string& nvttError);

// Normal maps: the green channel of every non-zero pixel becomes 255 - green.
// Bitmaps without alpha (format 3) are left alone.
void InvertNormalMapGreen(Nox::Bitmap& bitmap);

// A texture description loaded for compression: chooses the format and size,
// compresses each image with nvtt and hands the results to the engine's writer.
class CompressAsciiResource : public Nox::AsciiTextureResource {
 public:
  static constexpr uint32_t kUnlimited = ~0u;

  // Reads "forceOptions", "BumpMap" and "MaxTextureSize" from the options and
  // loads the description; the eight display options override the
  // description with forceOptions, otherwise the description overrides them.
  // Errors name the description `shownName` when given.
  bool Load(std::string_view descriptionPath, const Nox::Options& options, std::string& error,
            std::string_view shownName = {});

  // Compresses every image (the resource must be locked); false ends at the
  // first failure, with nvtt's error text in `nvttError` when it gave one.
  bool CompressAll(bool gpu, std::string& nvttError);
  // Frees the compressed results and unlocks the pixels.
  void Unlock();

  TextureFormatChoice ChosenFormat() const;
  bool IsBumpMap() const noexcept { return bumpMap_; }

  int SaveFormat() override;
  void SaveSize(uint32_t& width, uint32_t& height) override;
  uint32_t SaveMipCount() override;
  uint32_t SaveImageCount() override;
  const Nox::Bitmap* SaveMip(uint32_t level, uint32_t image) override;

 private:
  std::vector<TextureCompress> results_;
  Nox::Options options_;
  bool hasOptions_ = false;
  bool forceOptions_ = false;
  bool bumpMap_ = false;
  bool alphaFlag_ = true;
  uint32_t maxWidth_ = kUnlimited;
  uint32_t maxHeight_ = kUnlimited;
};

// One conversion job: moves the description aside, then runs its chain of
// load and lock (main thread), compress and write (worker), release (main thread).
class VLXTextureConvertFileRPC {
 public:
  VLXTextureConvertFileRPC(std::string archive, std::string descriptionPath, ResultsLog& log, bool gpu);
  // Waits for a running chain and moves a description still aside back.
  ~VLXTextureConvertFileRPC();
  VLXTextureConvertFileRPC(const VLXTextureConvertFileRPC&) = delete;
  VLXTextureConvertFileRPC& operator=(const VLXTextureConvertFileRPC&) = delete;

  // Set-up and start of the chain; false (job failed) when set-up failed.
  bool Start();
  void Wait();
  bool Succeeded() const noexcept { return success_.load(); }
  bool ChainFailed() const noexcept { return started_ && chain_.Failed(); }
  const std::string& OutputPath() const noexcept { return outputDiskPath_; }

 private:
  void LoadAndLock();
  void CompressAndWrite();
  void Release();
  bool MoveBack();
  void Fail() noexcept { success_.store(false); }

  std::string archive_;
  std::string descriptionPath_;  // as handed to the job (a disk path, or a path inside the archive)
  std::atomic<bool> success_{true};
  ResultsLog& log_;
  bool archiveOpen_ = false;
  std::unique_ptr<CompressAsciiResource> resource_;
  bool locked_ = false;
  bool movedAside_ = false;
  std::string movedAsidePath_;       // inside the archive
  std::string ownPath_;              // the description's own path inside the archive
  std::string outputPath_;           // the compiled texture inside the archive
  std::string outputDiskPath_;
  Nox::Options options_;
  bool gpu_ = true;
  bool started_ = false;
  VelmarWorkerCallChain chain_;
};

// Test-only hooks.
namespace TextureCompressionProbe {
// The most compressions that ran at the same time since the last reset.
int PeakConcurrentCompressions();
void Reset();
// While set, images reach nvtt without their pixels, so nvtt itself reports an error.
void WithholdPixelsFromNvtt(bool withhold);
// The next job's load step throws, so its chain reports a failed step.
void ThrowInNextLoadStep();
}  // namespace TextureCompressionProbe

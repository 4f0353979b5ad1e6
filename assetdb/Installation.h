// Installing assets from content packages and from asset folders, one working copy at a time.
#pragma once

#include "core/KUID.h"
#include "core/results/ResultsLog.h"
#include "soup/SoupRef.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// Bits of the install mode.
enum VLXInstallMode : uint32_t {
    kInstallCommitNew = 2,       // commit each newly created asset once its files are written
    kInstallPublished = 4,       // set per entry: the commit registers the installed copy, no file check
    kInstallNoCompression = 8,   // handed on to the commit
};

// Asks what to do with an asset that is already installed. Answers 2 and 3 overwrite it, any
// other answer skips it. The handler may also raise its cancel flag: the installation then
// stops before the next asset.
class VLXInstallPrompt {
public:
    virtual ~VLXInstallPrompt() = default;
    virtual int Ask(std::string_view promptText, std::string_view logText, const KUID& kuid, ResultsLog* log) = 0;
    std::atomic<bool> cancel{false};
};

// Installs every asset entry of a package in order. When `log` is a VLXTask its item calls
// follow the work and its cancel flag, like the prompt's, is looked at after every asset; the
// entries left are then reported as not installed. `failed` (when given) is set when an asset
// could not be installed or the run was cancelled. Returns the number of assets installed.
int VLXInstallPackage(std::string_view packagePath, ResultsLog* log, uint32_t mode, bool* failed,
                      VLXInstallPrompt* prompt);

// Installs a folder holding config.txt (or config.chump) as one asset, or else every asset
// folder below it. Returns the number of asset folders handled, whatever their outcome.
int VLXInstallFolder(std::string_view folderPath, ResultsLog* log, uint32_t mode, bool* failed,
                     VLXInstallPrompt* prompt);

// Installs one package entry through the asset's working copy: the files and configuration are
// written into a fresh folder first and take the working copy's place only once complete.
// Returns the installed KUID, or the null KUID when nothing was installed.
KUID VLXInstallAsset(const SoupRef& entry, ResultsLog* log, uint32_t mode, bool* failed, VLXInstallPrompt* prompt);

// One validation of one asset folder: the entry checks of its configuration, the bound-tree
// checks, and the findings turned into results-log entries.
#pragma once

#include <string>
#include <string_view>

#include "assetdb/RecordsFromFolders.h"
#include "soup/SoupRef.h"

class ResultsLog;

namespace KMXLib {

class Container;

// Validates the asset in `assetFolder` (inside the archive `archiveName` when one is given) into
// `log`. True when the run added no error to the log; false also when the folder holds neither
// "config.chump" nor "config.txt" (no entry is added then). Runs never overlap.
bool ValidateAsset(std::string_view archiveName, std::string_view assetFolder, ResultsLog& log);

// Reads and parses the configuration ValidateAsset would choose in `assetFolder`; safe on any
// thread, while validations run elsewhere.
VLXPreparedValidation PrepareValidation(std::string_view assetFolder);
// ValidateAsset of the prepared folder (no archive), from the configuration read ahead: the same
// entries and result as ValidateAsset. The prepared configuration is consumed.
bool ValidatePrepared(VLXPreparedValidation& prepared, ResultsLog& log);

// The guarded body of ValidateAsset: phase 1 (the configuration), phase 2 (textures, export and
// container rules of the bound root) and the per-asset clean-up. Anything thrown becomes one
// crash error in the log.
// `preloaded`, when given, is the configuration already read from `configPath`.
void RunValidation(const std::string& configPath, Container& root, ResultsLog& log, SoupRef* preloaded = nullptr);
void ReportValidationCrash(const std::string& configPath, ResultsLog& log);

// Phase 1: reads the configuration, applies the build and kind entry checks and binds it to the
// root. The handler's findings are copied to the log.
bool ValidateConfig(const std::string& configPath, std::string_view archiveName, ResultsLog& log, Container& root,
                    SoupRef* preloaded = nullptr);

// Chooses the spec of the configuration's kind, names and builds the root after it and binds the
// configuration (upgraded first when it was written before build 2.90).
bool ValidateRootConfiguration(Container& root, SoupRef& configuration);

// The spec name a kind is validated against (the bridge, track and scenery remapping); the
// current build is the data manager's.
std::string SpecNameForKind(const SoupRef& configuration, std::string_view kind);

// Appends every handler entry that is not a note to the log, text unchanged.
void CopyHandlerEntries(ResultsLog& log);

// Sets every piece of per-asset state of the data manager back to its start value, so each run
// gives an asset the result it would get alone.
void ResetAssetState();

} // namespace KMXLib

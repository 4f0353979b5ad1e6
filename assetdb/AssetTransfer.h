// Moving an asset's folder into place in one step: the folder transfer, removal of folder trees, leftovers.
#pragma once

#include "core/results/ResultsLog.h"
#include "core/KUID.h"
#include "soup/SoupRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One copy of an asset: a location's name and the path inside it ("base", "group/asset"), or no
// location and the folder's path on disk.
struct VLXAssetFolder {
    std::string location;
    std::string path;
};

// The folder of a copy on disk, for the installation `root`.
std::string VLXAssetFolderOnDisk(std::string_view root, const VLXAssetFolder& folder);

// Flag bits of VLXTransferAssetFolder.
enum VLXTransferFlag : uint32_t {
    kTransferSourceGoesAway = 1,  // the caller removes the source afterwards (commit)
    kTransferPrepare = 2,         // store the configuration as config.chump and compile textures
    kTransferNoCompression = 4,   // with kTransferPrepare: compile nothing, drop compiled textures
};

// What a transfer needs besides the two folders.
struct VLXTransferOptions {
    KUID kuid = KUID::Null;          // the asset, named in every report
    const SoupRef* config = nullptr;  // the configuration to write; else the source's is read
    // Receives the paths (relative to the source, as found on disk) of the files that were not
    // carried: unknown extensions, ignored files and symbolic links.
    std::vector<std::string>* notCarried = nullptr;
};

// Copies the asset folder `source` to `destination` (see VLXAssetFolderOnDisk; a source in a
// location held in an archive, <root>/<location>.ja, is read from the archive).
// The files are written into a fresh folder beside the destination (its name carries a marker
// no asset folder has), each one flushed to disk; then that folder takes the destination's
// place in one step (an exchange when the destination exists, whose old tree is then removed;
// files of the old tree that no transfer carries are first moved to trash, never deleted).
// File names are lowered; the source's config.txt and config.chump are never copied as files:
// the configuration (options.config, else the source's config.txt, else its config.chump) is
// written as config.chump with kTransferPrepare, else as config.txt, and gains asset-filename
// (the destination's folder name) when its velmar-build is below 2.5 and it has none.
// Fails, leaving the destination as it was, when a folder cannot be listed, a file cannot be
// read or written, a name is refused, two names differ only in case, the configuration is
// missing or damaged, or texture compilation aborts; each failure is reported with the asset,
// the file and the cause. Symbolic links are never followed.
bool VLXTransferAssetFolder(std::string_view root, const VLXAssetFolder& source, const VLXAssetFolder& destination,
                            ResultsLog* log, uint32_t flags, const VLXTransferOptions& options = {});

// The configuration of an asset folder on disk: config.txt, else config.chump, each name matched
// without regard to case. False after reporting a missing, unreadable or damaged configuration.
bool VLXReadAssetConfig(std::string_view folder, const KUID& kuid, ResultsLog* log, SoupRef& config);

// The configuration of a copy, also of one inside an archive location; empty when none reads.
SoupRef VLXReadCopyConfig(std::string_view root, const VLXAssetFolder& copy);

// Checks that the files of an asset folder can be committed (the names and listings a transfer
// would refuse), reporting each problem; true when a transfer would accept them.
bool VLXCheckAssetFolderFiles(std::string_view folder, const KUID& kuid, ResultsLog* log);

// Moves files of an asset folder (paths relative to it) into a new folder under <root>/trash named
// `trashName` when that is free, keeping their relative paths, and warns about each one. False
// when one could not be moved (it then stays where it is, and an error says why). Reports name the
// files inside `shownFolder` when given (the place the user knows them by), else inside `folder`.
bool VLXMoveFilesToTrash(std::string_view root, std::string_view folder, const std::vector<std::string>& files,
                         std::string_view trashName, const KUID& kuid, ResultsLog* log,
                         std::string_view shownFolder = {});

// Removes a folder tree so that it disappears from its name in one step: it is first renamed
// aside (a marked name in the same folder), then deleted. 0 when the folder is gone (also when
// it did not exist), else the errno of the failed rename, and the folder is untouched.
int VLXRemoveFolderTree(std::string_view folder);

// True for the names of the transfer's own folders (a folder being filled, or one renamed aside
// to be deleted); no asset folder is ever named so.
bool VLXIsTransferFolderName(std::string_view name);

// Makes a new empty folder in `parent` under a marked name (VLXIsTransferFolderName): a folder to
// be filled and then renamed into place. Nothing, with errno set, when it cannot be made.
std::optional<std::string> VLXMakeFillingFolder(std::string_view parent);

// Deletes what interrupted transfers and removals left in editing and local/hash-XX. Call only
// while holding the installation's ownership, so that no transfer of another process is running.
void VLXRemoveTransferLeftovers(std::string_view root);

// Texture compilation of a committed copy, installed by the program at start-up (the compiler
// lives in a library above this one). `deleteCompiled` removes every compiled texture whose
// texture description exists below a folder; `compress` compiles the descriptions and returns
// 0 on failure, 1 when aborted, 2 on complete success.
struct VLXTextureCompiler {
    bool (*deleteCompiled)(std::string_view folder) = nullptr;
    int (*compress)(std::string_view folder, ResultsLog& log) = nullptr;
};
void VLXSetTextureCompiler(const VLXTextureCompiler& compiler);
VLXTextureCompiler VLXGetTextureCompiler();

// Adds an interface-text message about an asset to `log` (when given): the text of `key` with
// `variables` and `asset_kuid` filled in, tied to the asset.
void VLXReportAsset(ResultsLog* log, ResultSeverity severity, const KUID& kuid, const char* key,
                    ResultVariableList variables = {});

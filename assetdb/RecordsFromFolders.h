// Scanning the content locations for asset folders, folder stamps, and the validation seam.
#pragma once

#include "assetdb/AssetIndex.h"
#include "core/FileUtils.h"
#include "soup/SoupRef.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

class ResultsLog;

// Which copy of an asset a scanned folder is.
enum class VLXCopyKind { Installed = 0, Local = 1, Editing = 2 };

// What a scan adds to and where it looks. `root` is the installation root without trailing slash.
struct VLXScanContext {
    VLXAssetIndex& index;
    std::string root;
    // Keys "<location>:<path inside the location>" of folders to skip (empty for a rebuild).
    const std::unordered_set<std::string>* knownKeys = nullptr;
    // Set by another thread to end the scan early.
    const std::atomic<bool>* stop = nullptr;
    // Worker threads that read and parse the configurations of the listed folders ahead of the
    // thread that adds them (filling, merging and validating stay on that thread, in order);
    // 0 reads everything on that thread. The index comes out the same either way.
    int readers = 0;
    // Told about each asset folder before it is added (progress reports); may be empty.
    std::function<void(std::string_view location, std::string_view pathInLocation)> onFolder = {};

    // Counts, for logs, tests and benchmarks.
    size_t added = 0;    // new records
    size_t merged = 0;   // folders merged into a record of the same KUID
    size_t trashed = 0;  // folders with files but no asset, moved into trash
    size_t removed = 0;  // folder trees without any file, deleted
};

// A built-in location ("base", "builtin\\1" …): its group folders hold the asset folders.
void VLXScanBuiltinLocation(VLXScanContext& scan, std::string_view location);
// local: the asset folders inside hash-00 … hash-FF.
void VLXScanLocal(VLXScanContext& scan);
// editing: the asset folders at its top level.
void VLXScanEditing(VLXScanContext& scan);

// The configuration validation reads in an asset folder, read and parsed ahead on any thread.
struct VLXPreparedValidation {
    std::string folder;
    std::string configPath; // empty: the folder holds no configuration to validate
    SoupRef configuration;
    // The folder's tree as the scan listed it for the record's stamp just before validating;
    // validation looks files up there instead of listing the folders again. Empty: not listed.
    FolderListings listings;
};

// What a reader thread prepares for one asset folder.
struct VLXPreparedFolder {
    SoupRef config; // as VLXReadFolderConfig reads it
    bool hasValidation = false;
    VLXPreparedValidation validation;
};

// Adds the asset folder `pathInLocation` of `location` as a copy of `kind`: fills a new record
// from its configuration and merges it into the index. A folder that is no asset goes into trash
// under its own name when it holds files and is deleted when it holds none. True when added.
// `prepared`, when given, is that folder's configuration read ahead.
bool VLXAddAssetFolder(VLXScanContext& scan, std::string_view location, std::string_view pathInLocation,
                       VLXCopyKind kind, VLXPreparedFolder* prepared = nullptr);

// Stamp of a folder on disk: FolderContentHash, 1 for empty or unlistable folders. With
// `listings`, the listings made for it are kept there.
uint32_t VLXFolderStamp(std::string_view folder, FolderListings* listings = nullptr);
// Stamp of a record: its local copy, else its installed copy, else 1.
uint32_t VLXRecordFolderStamp(const VLXAssetRecord& record, std::string_view root);

// The folder that validation checks for a record: the local copy, else the installed copy; empty
// when the record has neither.
std::string VLXRecordCheckFolder(const VLXAssetRecord& record, std::string_view root);

// Validation state of a record brought up to date from its files: the record's folder is
// validated into a scratch log; flags2 bit 3 (faulty) is set exactly when validation fails and
// bit 4 (has warnings) exactly when the log counts a warning. A record without a folder, or a
// process without a validator, keeps both bits. `prepared` is used when it was read ahead for the
// folder the record is validated from.
void VLXUpdateValidationState(VLXAssetRecord& record, std::string_view root,
                              VLXPreparedValidation* prepared = nullptr);

// The validator of asset folders, installed by the front end once the validation library runs
// (the library sits above this one). True when the run added no error to the log.
using VLXFolderValidator = std::function<bool(std::string_view folder, ResultsLog& log)>;
void VLXSetFolderValidator(VLXFolderValidator validator);

// A validator that can also read and parse a folder's configuration ahead (`prepare`, safe on any
// thread) and validate from that (`validatePrepared`, on the validating thread) with the result
// `validate` would give.
struct VLXFolderValidation {
    VLXFolderValidator validate;
    std::function<VLXPreparedValidation(std::string_view folder)> prepare;
    std::function<bool(VLXPreparedValidation& prepared, ResultsLog& log)> validatePrepared;
};
void VLXSetFolderValidation(VLXFolderValidation validation);

// The reader threads a rebuild uses: one fewer than the processor's cores, at least 1, at most 3.
int VLXDefaultReaders();

// The asset lifecycle: handles, opening for edit, commit, revert, delete, create, and the record refresh.
#pragma once

#include "core/results/ResultsLog.h"
#include "assetdb/AssetIndex.h"
#include "assetdb/AssetTransfer.h"
#include "core/KUID.h"
#include "soup/SoupRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A counted reference to one asset record plus whether it may be changed through it. An empty
// handle means that opening the asset failed. Operations look the record up again by its KUID
// under the database lock, so a handle stays valid when another process reloads the index.
class VLXAssetHandle {
public:
    VLXAssetHandle() = default;
    VLXAssetHandle(VLXAssetRecordRef record, bool editable) : record_(std::move(record)), editable_(editable) {}

    bool IsEmpty() const { return !record_; }
    explicit operator bool() const { return bool(record_); }
    bool IsEditable() const { return record_ && editable_; }
    KUID Kuid() const { return record_ ? record_->kuid : KUID::Null; }
    const VLXAssetRecordRef& Record() const { return record_; }

private:
    VLXAssetRecordRef record_;
    bool editable_ = false;
};

// Flag bits of VLXCommitAsset.
enum VLXCommitFlag : uint32_t {
    kCommitKeepWorkingCopy = 1,
    kCommitAsInstalled = 2,     // the local copy becomes the installed copy in location "local"
    kCommitSkipFileCheck = 4,
    kCommitNoCompression = 8,
};

// Opens an asset. For edit: needs the edit permission; when it is not open yet, its local copy
// (else its installed copy) is copied into a new working copy under editing. Not for edit: needs
// an installed or local copy. An empty handle on failure (no message for an unknown KUID).
// `contents`, when given, is a complete folder made by VLXMakeFillingFolder under editing that
// becomes a new working copy with no copy to start from, in one rename instead of an empty folder
// (it stays where it is when not taken).
VLXAssetHandle VLXOpenAsset(const KUID& kuid, bool forEdit, ResultsLog* log, std::string_view contents = {});

// The copy a handle works on: the working copy of an editable handle; for a read-only one the
// installed copy when the asset may not be committed, else the local copy, else the installed
// copy. Installed copies are given by location and path inside it, the local copy and the
// working copy as no location and their folder on disk. Nothing when there is no such copy.
std::optional<VLXAssetFolder> VLXGetAssetFolder(const VLXAssetHandle& handle);

// The asset's configuration, read from the folder VLXGetAssetFolder gives for a read-only
// handle; an empty soup when the asset has no files on this machine.
SoupRef VLXLoadAssetConfig(const KUID& kuid);

// Moves the working copy into the local copy (VLXCommitFlag bits). Files the transfer does not
// carry are moved to trash (each one reported) before the working copy is removed.
bool VLXCommitAsset(const VLXAssetHandle& handle, uint32_t flags, ResultsLog* log);
// Discards the working copy; an asset that only ever existed as a working copy is deleted.
bool VLXRevertAsset(const VLXAssetHandle& handle, ResultsLog* log);
// Deletes the working, local and (unless built-in) installed copies; refused for an asset in an
// archive. The record is removed when asked, unless the asset is built-in or on the download
// station, in which case it is refreshed from what is left.
bool VLXDeleteAsset(const KUID& kuid, bool removeRecord, ResultsLog* log);
// Makes a new record (a null KUID takes a generated one) and opens it for edit; with
// `writeConfig` its working copy gets a config.txt with kuid and kind "unknown". `contents`, when
// given, is a complete folder made by VLXMakeFillingFolder under editing that becomes the working
// copy in one rename (it stays where it is when that fails). Empty handle when the KUID is
// already in the index or none can be generated.
VLXAssetHandle VLXCreateAsset(const KUID& kuid, bool writeConfig, ResultsLog* log, std::string_view contents = {});

// Brings a record up to date with its folders: forgets copies that no longer exist, stops when
// the folder stamp is unchanged, else fills the record from the local, installed or working
// copy's configuration. False for a record with a working copy and a local or installed copy,
// and when no configuration can be read.
bool VLXRefreshRecordFromFiles(VLXAssetIndex& index, VLXAssetRecord& record, std::string_view root);

// The configuration of an asset folder on disk: config.txt, else config.chump (names matched
// without regard to case); empty when neither reads.
SoupRef VLXReadAssetFolderConfig(std::string_view folder);

// The byte that names the "hash-%02X" folder of a KUID's local copy.
uint8_t VLXLocalHashByte(const KUID& kuid);
// A new, unused folder name for a working copy under <root>/editing (the display name made into
// a file name, else "edit " and a unique suffix), relative to the root ("editing/..."); nothing
// when none can be formed.
std::optional<std::string> VLXNewWorkingCopyPath(std::string_view root, std::string_view displayName);
// A new, unused local-copy folder "local/hash-XX/content ..." (the hash folder is created).
std::optional<std::string> VLXNewLocalCopyPath(std::string_view root, const KUID& kuid);

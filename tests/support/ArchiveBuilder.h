// Test helper: builds an archive file from a folder, as the engine's tools would.
#pragma once

#include <string>

#include "package/CdpPackage.h"
#include "soup/SoupRef.h"

// Writes `archivePath` holding the files of `folder` (stored, names lowered, file rules of
// packages). False when the folder walk or the write failed.
inline bool BuildArchive(const std::string& folder, const std::string& archivePath)
{
    SoupRef files = SoupRef::NewContainer();
    if (!ReadPackageFolder({}, folder, {}, kPackageFolderQuiet, nullptr, files)) return false;
    SoupRef root = SoupRef::NewContainer();
    root.SetContainer("files", files);
    return root.Save({}, archivePath, "chump");
}

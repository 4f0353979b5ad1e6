// Package entries and packages made in memory for the installation and export tests.
#pragma once

#include "LifecycleFixture.h"

#include "assetdb/Installation.h"
#include "engine/File.h"
#include "package/CdpPackage.h"
#include "soup/InterfaceTextFile.h"
#include "soup/TDBDataTag.h"

#include <span>
#include <vector>

namespace install {

using namespace lifecycle;

inline const bool kTexts = (Nox::File::SetProgramRoot(VELMAR_SOURCE_DIR), UseInterfaceTextFiles(), true);

inline ChunkRef Binary(std::string_view bytes)
{
    return ChunkRef(new TDBDataTag(ChunkKind::Binary,
                                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

// An entry with stored files (folders as "sub/name" keys are made containers).
inline SoupRef Entry(const KUID& kuid, const std::string& name, const Tree& files, const std::string& kind = "Scenery")
{
    SoupRef entry = SoupRef::NewContainer();
    entry.SetKUID("kuid", kuid);
    entry.SetString("username", name);
    entry.SetString("kind", kind);
    entry.SetFloat("velmar-build", 3.5f);
    entry.SetString("compression", "");
    SoupRef container = SoupRef::NewContainer();
    for (const auto& [path, bytes] : files) {
        SoupRef folder = container;
        std::string_view rest = path;
        for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
            const Nox::PString part{std::string(rest.substr(0, slash))};
            SoupRef sub = folder.GetContainer(part);
            if (!sub) {
                sub = SoupRef::NewContainer();
                folder.SetContainer(part, sub);
            }
            folder = sub;
        }
        folder.SetTag(Nox::PString{std::string(rest)}, Binary(bytes));
    }
    entry.SetContainer("files", container);
    return entry;
}

// An entry whose one file cannot be extracted: its compressed value is cut short.
inline SoupRef DamagedEntry(const KUID& kuid, const std::string& name)
{
    SoupRef entry = Entry(kuid, name, {{"mesh.im", "ab"}});
    entry.SetString("compression", "LZSS");
    return entry;
}

inline std::string WritePackage(const std::string& path, const std::vector<SoupRef>& entries)
{
    CdpPackage package(SoupRef::NewContainer());
    for (const SoupRef& entry : entries)
        EXPECT_EQ(package.AddAsset(entry), "");
    EXPECT_EQ(package.Write(path), "");
    return path;
}

// The messages of a log, one per line with their prefix.
inline std::string Lines(const ResultsLog& log)
{
    std::string out;
    for (const ResultEntry& e : log.Entries())
        out += std::string(ResultsLog::SeverityPrefix(e.severity)) + e.message + "\n";
    return out;
}

// Every folder of the installation that holds an asset copy: editing/* and local/hash-*/*.
inline std::vector<std::string> AssetFolders(const std::string& root)
{
    std::vector<std::string> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root + "/editing", error))
        folders.push_back(entry.path().string());
    for (const auto& hash : fs::directory_iterator(root + "/local", error))
        if (hash.is_directory())
            for (const auto& entry : fs::directory_iterator(hash.path(), error))
                folders.push_back(entry.path().string());
    return folders;
}

}  // namespace install

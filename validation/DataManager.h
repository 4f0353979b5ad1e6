// KMXLib::DataManager: the validation library's state: data folder, spec soup, string table,
// personal details, file tables, source registrations and the per-asset state.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/FileUtils.h"
#include "core/KUID.h"
#include "engine/PString.h"
#include "soup/SoupRef.h"
#include "validation/SpecFacts.h"

namespace Nox {
class ResourceSystem;
class RenderKernel;
} // namespace Nox

namespace KMXLib {

class Container;
class Tag;

struct PersonalDetails {
    std::string author;
    std::string license;
    std::string organisation;
    std::string email;
    std::string website;
    bool isInputBoxOn = false;
    bool operator==(const PersonalDetails&) const = default;
};

// The mesh materials of the program, in the order start-up preloads them.
inline constexpr const char* kPreloadedMaterials[] = {
    "m.tbumptex",      "m.tbumpcoltex",     "m.tbumpglosscol", "m.tbumpenv", "m.tgroundonetex",
    "m.tgroundonetexvs", "m.tonetexnoalpha", "m.tbumpgloss",    "m.tglossrust", "m.notex",
    "m.onetex",        "m.nofogtex",        "m.gloss",         "m.reflect",
};

// A texture named by a mesh file: the folder on disk of the file that names it, and the name as
// written there (relative to that folder, `\` or `/` separated, any case).
struct MeshTexture {
    std::string folder;
    std::string name;
    bool operator==(const MeshTexture&) const = default;
};

// A mesh loaded for checking: its name (the file tag's value) and what the checks need of it.
struct LoadedMesh {
    Nox::PString name;
    std::vector<Nox::PString> attachmentPoints;
    // False for a file of a layout this program does not read: it counts as loaded, but its
    // attachment points, LOD data, skeleton and textures are unknown and checks of them are skipped.
    bool layoutKnown = true;
    bool isLod = false;
    uint32_t lodLevels = 0;
    uint32_t furtherObjects = 0;
    float lodMeasure = 0.0f;
    uint32_t bones = 0; // 0: no skeleton
    std::vector<MeshTexture> textures;
    // True when the mesh has the point, or when its layout is unknown (it may have it).
    bool HasAttachment(std::string_view point) const;
};

// What the asset database knows about a KUID, for the KUID browser checks.
struct KuidFacts {
    KUID kuid = KUID::Null; // after mapping through KUID table 1
    bool known = false;     // in the asset database
    bool local = false;     // installed, editing or local copy present
    std::string categories; // ";"-separated category codes
};
using KuidLookup = std::function<KuidFacts(const KUID&)>;

// One line of a data-folder file: the text before its first space, and the rest.
struct FileTableLine {
    std::string word;
    std::string rest;
};

// Tags in registration order; a tag that goes away leaves a hole, so forgetting is O(1).
class TagList {
public:
    bool Contains(const Tag* tag) const { return positions_.count(tag) != 0; }
    void Add(Tag* tag);
    void Forget(const Tag* tag);
    void Clear();
    std::vector<Tag*> Items() const;

private:
    std::vector<Tag*> items_;
    std::unordered_map<const Tag*, size_t> positions_;
};

class DataManager {
public:
    explicit DataManager(std::string dataFolder);
    virtual ~DataManager();
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // The manager; raises when InitialiseValidation has not run.
    static DataManager& Instance();
    static bool Exists();

    // Borrows the engine objects that mesh checks need; they belong to the front end.
    virtual void AttachEngine(Nox::ResourceSystem* resources, Nox::RenderKernel* kernel);
    // Tags whose values come from a registered source ("mesh-table", "attached-track", "queues").
    virtual void RegisterSourceTag(const Nox::PString& source, Tag* tag);
    // A child container created during a bind, under its parent's name: it is then a member of
    // the source of that name.
    virtual void RegisterChild(const Nox::PString& parentName, const Nox::PString& childName);
    virtual void AddAttachmentTag(Tag* tag);
    virtual void AddUniqueAttachmentTag(Tag* tag);
    // True when the value names a child registered under the source's name, or an attachment point
    // of any loaded mesh.
    virtual bool IsSourceMember(const Nox::PString& source, std::string_view value) const;

    // Called when a bound tag or container goes away.
    void ForgetTag(const Tag* tag);
    void ForgetChild(const Nox::PString& parentName, const Nox::PString& childName);

    // Loading.
    void LoadStringTable(std::string_view language);
    // Entry n is the text of the table's top-level tag named n, for n below the number of tags.
    void SetStringTable(const SoupRef& table);
    bool ScanDataFolder();
    void ReadPersonalDetails();
    // Writes personalDetails.txt through a durable replace, only when the details changed since
    // they were read. 0 when nothing had to be written or the write succeeded, else an errno value.
    int WritePersonalDetails();
    void LoadSpecFiles();
    // Merges the top-level specs of one spec file: a spec replaces one of the same name and
    // moves to the end.
    void MergeSpecs(const SoupRef& file);
    // The top-level spec of a kind (name compared in lower case), or an empty soup.
    SoupRef FindKindSpec(std::string_view name);
    // Any spec container of the spec soup by name, or an empty soup.
    SoupRef SpecByName(const Nox::PString& name) const;
    const SoupRef& SpecSoup() const { return specSoup_; }
    // True when a top-level spec lists the name among its own subpossibilities (not inherited
    // ones). The names are gathered once per set of spec files.
    bool IsTopLevelSubpossibility(const Nox::PString& name);
    // Facts of the specs, read once each; forgotten whenever specs are merged.
    SpecFacts& Facts() { return specFacts_; }

    Nox::PString GetValidationText(int number) const;
    size_t StringTableSize() const;

    // Where the asset being validated lives.
    void SetAssetLocation(std::string_view assetFolder, std::string_view archiveName);
    // The asset folder's tree as its caller just listed it (keys inside AssetFolder()), or null:
    // files are then looked up on disk.
    void SetListedFolders(const FolderListings* listed) { listedFolders_ = listed; }
    const FolderListings* ListedFolders() const { return listedFolders_; }
    void ClearAssetState();

    // Per-asset flags and values.
    float CurrentBuild() const { return currentBuild_; }
    // Sets the current build from a configuration's "velmar-build" (the build plus 0.001).
    void SetConfigurationBuild(float build) { currentBuild_ = build + 0.001f; }
    // The current build as hundredths ("2.9" -> 290), the form every build comparison uses.
    int BuildCode() const;
    bool InArchive() const { return inArchive_; }
    void SetInArchive(bool value) { inArchive_ = value; }
    bool MeshFailure() const { return meshFailure_; }
    void SetMeshFailure(bool value) { meshFailure_ = value; }
    bool MeshAsset() const { return meshAsset_; }
    void SetMeshAsset(bool value) { meshAsset_ = value; }

    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& InstallRoot() const { return installRoot_; }
    const std::string& LocationRoot() const { return locationRoot_; }
    const std::string& AssetPath() const { return assetPath_; }
    // The asset's folder on disk (installation root, location root and asset path joined).
    std::string AssetFolder() const;
    // True when the installation root holds "<location root>.ja", a packed archive.
    bool LocationIsArchive() const;

    const PersonalDetails& Details() const { return details_; }
    void SetDetails(const PersonalDetails& details) { details_ = details; }

    const std::map<std::string, std::vector<FileTableLine>>& FileTables() const { return fileTables_; }
    const std::vector<std::string>& NewFormTemplates() const { return newFormTemplates_; }

    // Meshes loaded for checking, by the container they were loaded for.
    void RegisterMesh(const Container* container, LoadedMesh mesh);
    const LoadedMesh* MeshFor(const Container* container) const;
    // The mesh loaded last, to which animations attach; null when none is.
    void SetCurrentMesh(const Container* container) { currentMesh_ = container; }
    const LoadedMesh* CurrentMesh() const { return currentMesh_ ? MeshFor(currentMesh_) : nullptr; }

    std::vector<Tag*> AttachmentTags() const { return attachmentTags_.Items(); }
    std::vector<Tag*> UniqueAttachmentTags() const { return uniqueAttachmentTags_.Items(); }
    std::vector<Tag*> SourceTags(const Nox::PString& source) const;

    // The configuration being validated: file tags of one that has a "mesh-asset" tag load no mesh.
    // Its "kind" (lower case) decides which LOD checks apply.
    void SetConfiguration(const SoupRef& configuration);
    bool ConfigurationHasMeshAsset() const { return configurationHasMeshAsset_; }
    const std::string& ConfigurationKind() const { return configurationKind_; }
    // Loads the file a file tag names (LoadMeshForTag); a loader set here replaces it (tests).
    using MeshLoader = std::function<void(Container&, Tag&)>;
    void SetMeshLoader(MeshLoader loader) { meshLoader_ = std::move(loader); }
    void LoadMeshFor(Container& container, Tag& tag);

    // Start-up preload of the mesh materials: failures go to the engine log only.
    void RegisterVelmarBumpVertexType();

    // KUID facts come from the asset database unless a lookup was set (tests, tools).
    void SetKuidLookup(KuidLookup lookup) { kuidLookup_ = std::move(lookup); }
    KuidFacts LookupKuid(const KUID& kuid) const;

private:
    bool meshFailure_ = false;
    bool inArchive_ = false;
    std::string dataFolder_;
    std::string installRoot_;
    std::string assetPath_;
    SoupRef specSoup_;
    Nox::ResourceSystem* resources_ = nullptr;
    Nox::RenderKernel* kernel_ = nullptr;
    bool specLoaded_ = false;
    std::map<const Container*, LoadedMesh> meshes_;
    PersonalDetails details_;
    PersonalDetails detailsAsRead_;
    bool detailsWritable_ = true;
    std::unordered_map<Nox::PString, std::unordered_map<Nox::PString, int>> children_;
    std::unordered_map<Nox::PString, TagList> sourceTags_;
    TagList attachmentTags_;
    TagList uniqueAttachmentTags_;
    std::map<std::string, std::vector<FileTableLine>> fileTables_;
    std::vector<std::string> newFormTemplates_;
    std::string locationRoot_;
    float currentBuild_ = 3.1f;
    const FolderListings* listedFolders_ = nullptr;
    bool meshAsset_ = false;
    mutable std::mutex stringTableLock_;
    std::vector<Nox::PString> stringTable_;
    KuidLookup kuidLookup_;
    MeshLoader meshLoader_;
    bool configurationHasMeshAsset_ = false;
    std::string configurationKind_;
    const Container* currentMesh_ = nullptr;
    std::unordered_set<Nox::PString> topLevelNames_;
    bool topLevelNamesKnown_ = false;
    SpecFacts specFacts_;
};

// The string-table file name suffix of a language code ("DE" -> "-DE"), compared ignoring case.
std::string_view StringTableSuffix(std::string_view language);
// Stores the calling thread's locale id for a language code (3081 for none or unknown).
void SetThreadLanguage(std::string_view code);
int ThreadLocaleId();

// Creates the manager on the data folder and loads everything but the spec files. The language
// is the stored user language; without one it is read from the asset database settings when the
// database is open. False when the data folder is missing or a file in it cannot be opened.
bool InitialiseValidation(std::string_view dataFolder);
bool InitialiseValidation(std::string_view dataFolder, std::string_view language);
// Writes changed personal details, clears the per-asset state and destroys the manager.
void ShutdownValidation();

} // namespace KMXLib

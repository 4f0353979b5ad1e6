// The validation data manager: loading the data folder, the spec soup and the string table,
// personal details, source registrations and the per-asset state.
#include "validation/DataManager.h"
#include "engine/TextFormat.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "assetdb/AssetDatabase.h"
#include "core/VelmarLog.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/Render.h"
#include "soup/TextSoup.h"
#include "validation/Container.h"
#include "validation/MeshChecks.h"
#include "validation/SpecKeys.h"

namespace KMXLib {

namespace {

// The one manager that Instance() returns. InitialiseValidation replaces any earlier one, and
// ShutdownValidation destroys it.
std::unique_ptr<DataManager> g_manager;
// Each thread keeps its own locale id. It starts at 3081, the same value SetThreadLanguage falls
// back to for a code it does not know.
thread_local int t_localeId = 3081;

std::string WithoutTrailingSlash(std::string path)
{
    // Strips every trailing '/' or '\\' but keeps a lone root character, so "a//" becomes "a" and
    // "/" stays "/".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// Only '/' separates here, so callers pass normalised paths: "/a/b/" gives "/a", "/a" gives "/",
// and "a" gives an empty string.
std::string ParentOf(const std::string& path)
{
    const std::string trimmed = WithoutTrailingSlash(path);
    const size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

std::string Normalised(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string FileInFolder(const std::string& folder, std::string_view name)
{
    // Adds a '/' only when the folder does not already end in one; an empty folder gives the bare
    // name.
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Reads a soup text file; a missing or unreadable file gives an empty soup.
SoupRef ReadSoupFile(const std::string& path, bool* readable = nullptr)
{
    std::vector<uint8_t> bytes;
    const bool ok = Nox::ReadAll(path, bytes);
    if (readable)
        *readable = ok;
    // The container is created even when the read fails, so callers can query the result without
    // checking it.
    SoupRef soup = SoupRef::NewContainer();
    if (ok)
        ReadTextSoup(soup, std::span<const uint8_t>(bytes));
    return soup;
}

// Reads a file line by line as the data-folder tables do: at most 255 characters a line, line
// ends removed. False when it cannot be opened.
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    Nox::File file;
    if (file.Open(path, Nox::File::kRead) != 0)
        return false;
    char buffer[256];
    while (file.ReadLine(buffer, sizeof buffer)) {
        size_t length = std::strlen(buffer);
        // Drops any run of CR and LF at the end, so CRLF and LF files give the same text.
        while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n'))
            --length;
        lines.emplace_back(buffer, length);
        if (file.Eof())
            break;
    }
    return true;
}

// The default KUID lookup. With the database closed or its lock not taken, the KUID comes back
// unmapped with known and local false. Otherwise it is mapped through obsoleteMap first, and the
// mapped KUID is both looked up and returned.
KuidFacts DatabaseKuidFacts(const KUID& kuid)
{
    KuidFacts facts;
    facts.kuid = kuid;
    if (!VLXIsDatabaseOpen())
        return facts;
    VLXDatabaseLock lock;
    if (!lock)
        return facts;
    facts.kuid = VLXIndex().obsoleteMap.Map(kuid);
    if (const VLXAssetRecord* record = VLXIndex().Lookup(facts.kuid)) {
        facts.known = true;
        facts.local = record->IsLocal();
        facts.categories = record->categoryClass;
    }
    return facts;
}

// Empty when the database is closed or locked out; an empty language then selects the unsuffixed
// string table and locale id 3081.
std::string StoredUserLanguage()
{
    if (!VLXIsDatabaseOpen())
        return {};
    VLXDatabaseLock lock;
    if (!lock)
        return {};
    return VLXIndex().settings.GetContainer("internet").GetString("language");
}

} // namespace

bool LoadedMesh::HasAttachment(std::string_view point) const
{
    // Points compare exactly, case included; an unknown layout short-circuits to true before the
    // search.
    return !layoutKnown || std::any_of(attachmentPoints.begin(), attachmentPoints.end(),
                       [point](const Nox::PString& p) { return p.view() == point; });
}

void TagList::Add(Tag* tag)
{
    // emplace fails for a tag already listed, so a duplicate keeps its first position and is not
    // appended again.
    if (positions_.emplace(tag, items_.size()).second)
        items_.push_back(tag);
}

// A tag that is not listed is ignored. Its slot is nulled rather than erased so the stored indices
// of later tags stay right; the hole stays until Clear, and Items() skips it.
void TagList::Forget(const Tag* tag)
{
    auto it = positions_.find(tag);
    if (it == positions_.end())
        return;
    items_[it->second] = nullptr;
    positions_.erase(it);
}

void TagList::Clear()
{
    items_.clear();
    positions_.clear();
}

std::vector<Tag*> TagList::Items() const
{
    std::vector<Tag*> out;
    for (Tag* t : items_)
        if (t)
            out.push_back(t);
    return out;
}

// The first matching code wins. An empty or unlisted code gives "", so for example "de" selects
// "stringtable-DE.txt" and "xx" selects "stringtable.txt".
std::string_view StringTableSuffix(std::string_view language)
{
    static constexpr std::pair<std::string_view, std::string_view> kSuffixes[] = {
        {"EN", ""},    {"AU", ""},    {"US", ""},    {"UK", ""},    {"DE", "-DE"}, {"FR", "-FR"},
        {"IT", "-IT"}, {"RU", "-RU"}, {"CZ", "-CZ"}, {"PL", "-PL"}, {"ES", "-ES"}, {"CH", "-CH"},
        {"SE", "-SE"}, {"CN", "-CN"}, {"NL", "-NL"}, {"HU", ""},
    };
    for (const auto& [code, suffix] : kSuffixes)
        if (Nox::EqualsIgnoreCase(language, code))
            return suffix;
    return "";
}

void SetThreadLanguage(std::string_view code)
{
    static constexpr std::pair<std::string_view, int> kLocales[] = {
        {"EN", 3081}, {"AU", 3081}, {"US", 3081}, {"UK", 2057}, {"DE", 1031}, {"FR", 1036},
        {"IT", 1040}, {"RU", 1049}, {"CZ", 1029}, {"PL", 1045}, {"ES", 3082}, {"CH", 4108},
        {"SE", 1053}, {"CN", 1028}, {"NL", 1043}, {"KR", 1042}, {"HU", 1038},
    };
    // Reset first so an unknown code does not keep the id from an earlier call on this thread.
    t_localeId = 3081;
    for (const auto& [name, id] : kLocales)
        if (Nox::EqualsIgnoreCase(code, name))
            t_localeId = id;
}

int ThreadLocaleId() { return t_localeId; }

// The data folder gets '/' separators and a trailing '/' so later concatenations form paths. The
// install root is two levels up: "/inst/x/data/" gives "/inst/x", then "/inst".
DataManager::DataManager(std::string dataFolder) : dataFolder_(std::move(dataFolder)), kuidLookup_(DatabaseKuidFacts)
{
    std::replace(dataFolder_.begin(), dataFolder_.end(), '\\', '/');
    if (!dataFolder_.empty() && dataFolder_.back() != '/')
        dataFolder_ += '/';
    installRoot_ = ParentOf(ParentOf(dataFolder_));
    specSoup_ = SoupRef::NewContainer();
}

DataManager::~DataManager() = default;

DataManager& DataManager::Instance()
{
    // Exists() lets callers check for the manager without raising.
    if (!g_manager)
        RaiseError("DataManager::Instance> datamanger not initialised");
    return *g_manager;
}

bool DataManager::Exists() { return g_manager != nullptr; }

// The pointers are borrowed, not owned. With no resources, every material preload fails and
// ClearAssetState skips the cache dump.
void DataManager::AttachEngine(Nox::ResourceSystem* resources, Nox::RenderKernel* kernel)
{
    resources_ = resources;
    kernel_ = kernel;
}

void DataManager::RegisterSourceTag(const Nox::PString& source, Tag* tag) { sourceTags_[source].Add(tag); }

void DataManager::RegisterChild(const Nox::PString& parentName, const Nox::PString& childName)
{
    // A count per child name, so a child registered twice stays a member until it is forgotten
    // twice.
    ++children_[parentName][childName];
}

void DataManager::ForgetChild(const Nox::PString& parentName, const Nox::PString& childName)
{
    // An unknown parent or child is ignored. The child entry is erased when its count drops to
    // zero, but the parent's entry stays, possibly empty.
    auto parent = children_.find(parentName);
    if (parent == children_.end())
        return;
    auto child = parent->second.find(childName);
    if (child != parent->second.end() && --child->second <= 0)
        parent->second.erase(child);
}

void DataManager::AddAttachmentTag(Tag* tag) { attachmentTags_.Add(tag); }

void DataManager::AddUniqueAttachmentTag(Tag* tag) { uniqueAttachmentTags_.Add(tag); }

bool DataManager::IsSourceMember(const Nox::PString& source, std::string_view value) const
{
    // Registered children are checked first. The value is wrapped in a PString only for this
    // lookup.
    if (auto parent = children_.find(source); parent != children_.end())
        if (parent->second.count(Nox::PString(value)))
            return true;
    // A mesh of an unknown layout may have any attachment point, but only an attachment source
    // names points: names of other sources are still checked.
    for (const auto& [container, mesh] : meshes_)
        if (mesh.layoutKnown ? mesh.HasAttachment(value) : source.view() == "attachment")
            return true;
    return false;
}

void DataManager::ForgetTag(const Tag* tag)
{
    // Every list is visited because a tag may be in several; afterwards no list holds a pointer to
    // the departed tag.
    attachmentTags_.Forget(tag);
    uniqueAttachmentTags_.Forget(tag);
    for (auto& [source, list] : sourceTags_)
        list.Forget(tag);
}

std::vector<Tag*> DataManager::SourceTags(const Nox::PString& source) const
{
    auto it = sourceTags_.find(source);
    // An unknown source gives an empty list without creating an entry.
    return it == sourceTags_.end() ? std::vector<Tag*>{} : it->second.Items();
}

void DataManager::LoadStringTable(std::string_view language)
{
    // For example, "FR" reads "<data folder>stringtable-FR.txt". A missing file gives an empty
    // soup and so an empty table.
    SetStringTable(ReadSoupFile(dataFolder_ + "stringtable" + std::string(StringTableSuffix(language)) + ".txt"));
}

// Only tags named "0" to count-1 are read: a table with tags "0", "1" and "5" gives three entries,
// and "5" is never read. The vector is built outside the lock, so the lock covers only the move.
void DataManager::SetStringTable(const SoupRef& table)
{
    std::vector<Nox::PString> entries;
    const size_t count = table.GetTagCount();
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i)
        entries.emplace_back(table.GetString(Nox::PString(std::to_string(i))));
    std::lock_guard<std::mutex> lock(stringTableLock_);
    stringTable_ = std::move(entries);
}

Nox::PString DataManager::GetValidationText(int number) const
{
    std::lock_guard<std::mutex> lock(stringTableLock_);
    // A negative or past-the-end number gives an empty PString rather than failing.
    if (number < 0 || size_t(number) >= stringTable_.size())
        return {};
    return stringTable_[size_t(number)];
}

size_t DataManager::StringTableSize() const
{
    std::lock_guard<std::mutex> lock(stringTableLock_);
    return stringTable_.size();
}

bool DataManager::ScanDataFolder()
{
    Nox::File::Find find;
    // Each file in the data folder becomes a table keyed by its file name. A subfolder or an
    // unreadable file ends the scan with false, keeping the tables read so far.
    for (bool ok = find.Open(dataFolder_ + "*"); ok; ok = find.Next()) {
        const std::string name = find.GetName();
        if (name == "." || name == "..")
            continue;
        std::vector<std::string> lines;
        if (find.IsFolder() || !ReadLines(FileInFolder(dataFolder_, name), lines)) {
            ReportError("DataManager::ScanDataFolder> unable to open '%s'", FileInFolder(dataFolder_, name).c_str());
            return false;
        }
        std::vector<FileTableLine> table;
        table.reserve(lines.size());
        for (const std::string& line : lines) {
            // A space as the last character does not split: the line is a word with no rest.
            const size_t space = line.find(' ');
            // Worked splits: "a b c" gives "a" and "b c"; "a " keeps its trailing space in the
            // word; " x" gives an empty word and "x".
            if (space == std::string::npos || space + 1 >= line.size())
                table.push_back({line, {}});
            else
                table.push_back({line.substr(0, space), line.substr(space + 1)});
        }
        fileTables_[name] = std::move(table);
    }
    std::vector<std::string> templates;
    if (ReadLines(dataFolder_ + "newFormTemplate.txt", templates))
        for (const std::string& line : templates)
            newFormTemplates_.push_back(Nox::AsciiLowered(line));
    // "bridge" is appended even when newFormTemplate.txt is missing.
    newFormTemplates_.push_back("bridge");
    return true;
}

void DataManager::ReadPersonalDetails()
{
    const std::string path = dataFolder_ + "personalDetails.txt";
    details_ = {};
    detailsWritable_ = true;
    // Exists returns 0 when the file is there. A missing file leaves empty details that may later
    // be written.
    if (Nox::File::Exists(path) == 0) {
        bool readable = false;
        const SoupRef soup = ReadSoupFile(path, &readable);
        // A file that exists but cannot be read must not be overwritten with empty details.
        detailsWritable_ = readable;
        details_.author = soup.GetString("author");
        details_.license = soup.GetString("license");
        details_.organisation = soup.GetString("organisation");
        details_.email = soup.GetString("email");
        details_.website = soup.GetString("website");
        details_.isInputBoxOn = soup.GetInt("isinputboxon", 0) != 0;
    }
    // This snapshot is what WritePersonalDetails compares against.
    detailsAsRead_ = details_;
}

int DataManager::WritePersonalDetails()
{
    // Nothing is written when the details are unchanged or the file was unreadable.
    if (details_ == detailsAsRead_ || !detailsWritable_)
        return 0;
    SoupRef soup = SoupRef::NewContainer();
    soup.SetString("author", details_.author);
    soup.SetString("license", details_.license);
    soup.SetString("organisation", details_.organisation);
    soup.SetString("email", details_.email);
    soup.SetString("website", details_.website);
    soup.SetInt("isinputboxon", details_.isInputBoxOn ? 1 : 0);
    const std::string path = dataFolder_ + "personalDetails.txt";
    const int error = Nox::WriteFileDurably(path, WriteTextSoup(soup));
    if (error != 0) {
        ReportError("DataManager::WritePersonalDetails> unable to write '%s': %s", path.c_str(),
                    Nox::FileErrorText(error).c_str());
        return error;
    }
    // The snapshot moves only on success, so after a failed write a later call tries again.
    detailsAsRead_ = details_;
    return 0;
}

void DataManager::LoadSpecFiles()
{
    // Loads only once. The order matters because a later file's spec replaces an earlier one of
    // the same name.
    if (specLoaded_)
        return;
    specSoup_.EnsureContainer();
    for (const char* name : {"inheritance.txt", "kind.txt", "container.txt"})
        MergeSpecs(ReadSoupFile(dataFolder_ + name));
    specLoaded_ = true;
}

void DataManager::MergeSpecs(const SoupRef& file)
{
    specSoup_.EnsureContainer();
    // Both caches come from the spec soup, so any merge may invalidate them.
    topLevelNamesKnown_ = false;
    specFacts_.Clear();
    const size_t count = file.GetTagCount();
    for (size_t i = 0; i < count; ++i)
        specSoup_.SetTag(file->GetChildName(i), file->GetChildAt(i));
}

bool DataManager::IsTopLevelSubpossibility(const Nox::PString& name)
{
    // Rebuilt on the first call after a merge. Only specs whose topLevel value is nonzero
    // contribute their subpossibility names.
    if (!topLevelNamesKnown_) {
        topLevelNames_.clear();
        for (size_t i = 0; i < specSoup_.GetTagCount(); ++i) {
            const SoupRef spec = specSoup_.GetContainer(specSoup_.GetTagName(i));
            if (spec.GetInt(Keys().topLevel, 0) == 0)
                continue;
            const SoupRef subpossibilities = spec.GetContainer(Keys().subpossibilities);
            for (size_t s = 0; s < subpossibilities.GetTagCount(); ++s)
                topLevelNames_.insert(subpossibilities.GetTagName(s));
        }
        topLevelNamesKnown_ = true;
    }
    return topLevelNames_.count(name) != 0;
}

SoupRef DataManager::FindKindSpec(std::string_view name)
{
    const Nox::PString key(Nox::AsciiLowered(name));
    // A spec that exists but is not marked top level counts as not found.
    auto qualifying = [this, &key]() -> SoupRef {
        SoupRef spec = specSoup_.GetContainer(key);
        if (spec && spec.GetInt(Keys().topLevel, 0) != 0)
            return spec;
        return {};
    };
    if (SoupRef spec = qualifying())
        return spec;
    // Reached only on a miss. The files then load once and the lookup is retried; once the files
    // are loaded, a miss just repeats the lookup.
    LoadSpecFiles();
    return qualifying();
}

SoupRef DataManager::SpecByName(const Nox::PString& name) const
{
    // An empty name gives an empty soup without a lookup. Unlike FindKindSpec, the name is not
    // lowered.
    if (name.empty())
        return {};
    return specSoup_.GetContainer(name);
}

void DataManager::SetAssetLocation(std::string_view assetFolder, std::string_view archiveName)
{
    // With an archive, its name becomes the location root and the folder is kept as given.
    if (!archiveName.empty()) {
        locationRoot_ = std::string(archiveName);
        assetPath_ = std::string(assetFolder);
        return;
    }
    std::string folder = Normalised(assetFolder);
    const std::string root = WithoutTrailingSlash(installRoot_) + "/";
    // The root ends in '/', so "/instx/..." does not match "/inst". For example,
    // "\\inst\\local\\abc\\def" gives the location root "local" and the asset path "abc/def".
    if (folder.compare(0, root.size(), root) == 0) {
        folder.erase(0, root.size());
        const size_t slash = folder.find('/');
        locationRoot_ = folder.substr(0, slash);
        assetPath_ = slash == std::string::npos ? std::string() : folder.substr(slash + 1);
    } else {
        // A folder outside the install root keeps its full path with no location root.
        locationRoot_.clear();
        assetPath_ = folder;
    }
}

std::string DataManager::AssetFolder() const
{
    // Reverses SetAssetLocation. "/inst" with "local" and "abc/def" gives "/inst/local/abc/def",
    // and an absolute path without a location root is returned as it is.
    if (locationRoot_.empty() && !assetPath_.empty() && assetPath_.front() == '/')
        return WithoutTrailingSlash(assetPath_);
    std::string path = WithoutTrailingSlash(installRoot_);
    if (!locationRoot_.empty())
        path = FileInFolder(path, locationRoot_);
    if (!assetPath_.empty())
        path = FileInFolder(path, WithoutTrailingSlash(assetPath_));
    return path;
}

bool DataManager::LocationIsArchive() const
{
    // For the location root "local", this checks for "/inst/local.ja".
    return !locationRoot_.empty() && Nox::File::Exists(FileInFolder(installRoot_, locationRoot_ + ".ja")) == 0;
}

// Adding 0.1 before truncation absorbs float error: the default 3.1f is 3.0999999, times 100 is
// 309.99999, plus 0.1 truncates to 310.
int DataManager::BuildCode() const { return int(double(currentBuild_) * 100.0 + 0.1); }

// Replaces any mesh registered for the same container. Entries stay until ClearAssetState.
void DataManager::RegisterMesh(const Container* container, LoadedMesh mesh) { meshes_[container] = std::move(mesh); }

const LoadedMesh* DataManager::MeshFor(const Container* container) const
{
    auto it = meshes_.find(container);
    return it == meshes_.end() ? nullptr : &it->second;
}

KuidFacts DataManager::LookupKuid(const KUID& kuid) const
{
    // An empty lookup gives the KUID unmapped, not known and not local.
    if (kuidLookup_)
        return kuidLookup_(kuid);
    KuidFacts facts;
    facts.kuid = kuid;
    return facts;
}

void DataManager::SetConfiguration(const SoupRef& configuration)
{
    // Only these two facts are kept from the configuration.
    configurationHasMeshAsset_ = configuration.HasTag(Keys().meshAsset);
    configurationKind_ = Nox::AsciiLowered(configuration.GetString(Keys().kind));
}

void DataManager::LoadMeshFor(Container& container, Tag& tag)
{
    if (meshLoader_)
        meshLoader_(container, tag);
    else
        LoadMeshForTag(*this, tag.value, container);
}

void DataManager::RegisterVelmarBumpVertexType()
{
    // The first nine materials are optional; without one of the last five the preload stops.
    constexpr size_t kOptional = 9;
    // Each material loads as "VelmarDummyLoad.<material>". A failure at index 0 to 8 is reported
    // and the loop goes on; a failure from index 9 on is reported and returns before the texture
    // check.
    const size_t count = std::size(kPreloadedMaterials);
    for (size_t i = 0; i < count; ++i) {
        const std::string material = kPreloadedMaterials[i];
        if (resources_ && resources_->LoadResource("VelmarDummyLoad." + material))
            continue;
        ReportError("DataManager::RegisterVelmarBumpVertexType> Unable to load '%s'",
                    material == "m.gloss" ? "m.glose" : material.c_str());
        if (i >= kOptional)
            return;
    }
    if (!Nox::SharedTextureCollection::GetTexture(0))
        ReportError("DataManager::RegisterVelmarBumpVertexType> SharedTextureCollection failed");
}

void DataManager::ClearAssetState()
{
    // Clears only per-asset state. Specs, the string table, details, file tables, the build and
    // the archive and mesh flags are untouched.
    meshes_.clear();
    currentMesh_ = nullptr;
    listedFolders_ = nullptr;
    configurationHasMeshAsset_ = false;
    configurationKind_.clear();
    children_.clear();
    sourceTags_.clear();
    attachmentTags_.Clear();
    uniqueAttachmentTags_.Clear();
    if (resources_)
        resources_->DumpUnusedResourcesFromCache();
    Nox::PString::CollectGarbageWhenDue();
}

// Uses the database's stored language, which is empty when the database is closed.
bool InitialiseValidation(std::string_view dataFolder) { return InitialiseValidation(dataFolder, StoredUserLanguage()); }

bool InitialiseValidation(std::string_view dataFolder, std::string_view language)
{
    // The manager is replaced and the string table loaded before the folder check, so a missing
    // folder still leaves a manager with whatever table that path gave. The language applies to
    // the calling thread only.
    g_manager = std::make_unique<DataManager>(std::string(dataFolder));
    SetThreadLanguage(language);
    g_manager->LoadStringTable(language);
    if (!Nox::File::IsFolder(g_manager->DataFolder()))
        return false;
    g_manager->ReadPersonalDetails();
    return g_manager->ScanDataFolder();
}

void ShutdownValidation()
{
    if (!g_manager)
        return;
    // Details are written before the state is cleared. A write error is reported inside
    // WritePersonalDetails, and its result is not used here.
    g_manager->WritePersonalDetails();
    g_manager->ClearAssetState();
    g_manager.reset();
}

} // namespace KMXLib

// Content packages: reading and writing the package soup, its asset entries and its KUID tables.
#include "package/CdpPackage.h"

#include <algorithm>
#include <unordered_set>

#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/TextFormat.h"
#include "soup/TDBContainerTag.h"

namespace {

// Ordered set of KUIDs: insertion order, no duplicates.
class KuidSet {
public:
    void Add(const KUID& kuid)
    {
        if (m_seen.insert(kuid).second) m_items.push_back(kuid);
    }
    void AddAll(const std::vector<KUID>& kuids)
    {
        for (const KUID& kuid : kuids) Add(kuid);
    }
    void RemoveAll(const std::vector<KUID>& kuids)
    {
        const std::unordered_set<KUID> drop(kuids.begin(), kuids.end());
        std::erase_if(m_items, [&](const KUID& k) { return drop.count(k) != 0; });
    }
    const std::vector<KUID>& Items() const { return m_items; }

private:
    std::vector<KUID> m_items;
    std::unordered_set<KUID> m_seen;
};

size_t ChildCount(const SoupRef& soup, const Nox::PString& name)
{
    SoupRef container = soup.GetContainer(name);
    return container ? container->GetChildCount() : 0;
}

}  // namespace

std::string CdpPackage::Read(std::string_view path)
{
    // A file that cannot be loaded leaves no root, which fails the "kind" test below.
    if (!Load(path)) Clear();
    if (!Nox::EqualsIgnoreCase(GetString("kind"), "archive")) {
        Clear();
        return std::string(CdpText::kNotValid);
    }
    if (ChildCount(*this, "contents-table") != ChildCount(*this, "assets")) {
        Clear();
        return std::string(CdpText::kDamaged);
    }
    if (GetInt("package-version", 0) != 1) {
        Clear();
        return std::string(CdpText::kNewer);
    }
    return {};
}

std::string CdpPackage::Write(std::string_view path) const
{
    if (SoupFormatFor(path) == SoupFormat::Unknown) return std::string(CdpText::kWriteFailed);
    // The new package is complete on disk before it takes the name: a failed or interrupted
    // write never damages a package that was there before.
    // The temporary name keeps the package's extension, so a file left by a killed export is
    // still recognisable for what it is and never takes the asked-for name.
    const size_t dot = path.rfind('.');
    const std::string_view extension = path.substr(dot + 1);
    const std::string temporary = Nox::TemporaryNameBeside(path) + "." + std::string(extension);
    if (!Save({}, temporary, extension) || Nox::ReplaceDurably(temporary, path) != 0) {
        Nox::File::Unlink(temporary);
        return std::string(CdpText::kWriteFailed);
    }
    return {};
}

size_t CdpPackage::AssetCount() const { return ChildCount(*this, "assets"); }

SoupRef CdpPackage::GetAsset(size_t index) const
{
    static const Nox::PString kAssets("assets");
    SoupRef assets = GetContainer(kAssets);
    if (!assets) return {};
    ChunkRef child = assets->GetChildAt(index);
    if (child->GetKind() != ChunkKind::Container) return {};
    return SoupRef(child);
}

int CdpPackage::FindAsset(const KUID& kuid) const
{
    SoupRef assets = GetContainer("assets");
    if (!assets) return -1;
    const size_t count = assets->GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        ChunkRef child = assets->GetChildAt(i);
        if (child->GetKind() == ChunkKind::Container && SoupRef(child).GetKUID("kuid") == kuid) return int(i);
    }
    return -1;
}

std::string CdpPackage::AddAsset(const SoupRef& entry)
{
    const KUID kuid = entry.GetKUID("kuid");
    if (kuid.IsNull()) return std::string(CdpText::kNoKuid);
    if (FindAsset(kuid) >= 0)
        return std::string(CdpText::kAlreadyPresentHead) + kuid.ToTagText() + " is already present";
    EnsureContainer();
    // A package read from a file is made of views of it. Re-attaching a view to its own file
    // would make the file hold itself and never be freed, so such a package becomes an
    // in-memory copy before it changes.
    if (!dynamic_cast<TDBContainerTag*>(Get())) CopyFrom(*this);
    SoupRef assets = GetContainer("assets");
    if (!assets) assets = SoupRef::NewContainer();
    assets->AddChild(Nox::PString(kuid.ToTagText()), entry.Root());
    // Re-attaching moves "assets" to the end; the tables written next follow it.
    SetContainer("assets", assets);
    RebuildTables();
    return {};
}

std::vector<std::string> CdpPackage::AddAssets(std::span<const SoupRef> entries)
{
    static const Nox::PString kKuid("kuid"), kAssets("assets");
    std::vector<std::string> results(entries.size());
    EnsureContainer();
    if (!dynamic_cast<TDBContainerTag*>(Get())) CopyFrom(*this);
    SoupRef assets = GetContainer(kAssets);
    std::unordered_set<KUID> present;
    for (size_t i = 0, count = AssetCount(); i < count; ++i)
        if (const SoupRef entry = GetAsset(i)) present.insert(entry.GetKUID(kKuid));
    if (!assets) assets = SoupRef::NewContainer();
    bool added = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const KUID kuid = entries[i].GetKUID(kKuid);
        if (kuid.IsNull()) {
            results[i] = std::string(CdpText::kNoKuid);
        } else if (!present.insert(kuid).second) {
            results[i] = std::string(CdpText::kAlreadyPresentHead) + kuid.ToTagText() + " is already present";
        } else {
            assets->AddChild(Nox::PString(kuid.ToTagText()), entries[i].Root());
            added = true;
        }
    }
    if (added) {
        SetContainer(kAssets, assets);
        RebuildTables();
    }
    return results;
}

void CdpPackage::RebuildTables()
{
    static const Nox::PString kKuid("kuid");
    EnsureContainer();
    KuidSet contents;
    KuidSet dependencies;
    KuidSet obsoletes;
    const size_t count = AssetCount();
    for (size_t i = 0; i < count; ++i) {
        SoupRef entry = GetAsset(i);
        if (!entry) continue;
        const KUID kuid = entry.GetKUID(kKuid);
        if (!kuid.IsNull()) contents.Add(kuid);
        dependencies.AddAll(CollectDependencies(entry, kuid));
        obsoletes.AddAll(CollectObsoletes(entry, kuid));
    }
    dependencies.RemoveAll(contents.Items());
    SoupRef list = MakeKuidList(contents.Items());
    SetContainer("contents-table", list);
    list = MakeKuidList(dependencies.Items());
    SetContainer("kuid-table", list);
    list = MakeKuidList(obsoletes.Items());
    SetContainer("obsolete-table", list);
    SetString("kind", "archive");
    SetInt("package-version", 1);
}

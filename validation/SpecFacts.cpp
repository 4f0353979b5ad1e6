// Reading the facts of each spec once, and merging inherited specs once for each spec and name.
#include "validation/SpecFacts.h"

#include <algorithm>
#include <unordered_set>

#include "engine/TextFormat.h"
#include "soup/ACSChunk.h"
#include "soup/ACSConverter.h"
#include "validation/DataManager.h"
#include "validation/Rules.h"
#include "validation/SpecKeys.h"

namespace KMXLib {
namespace {

// A null chunk is not a container.
bool IsContainer(const ChunkRef& chunk) { return chunk && chunk->GetKind() == ChunkKind::Container; }

// substr clamps to the text's length, so text shorter than the prefix simply fails to match.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The texts of the "container-type…" entries of an "array-element" container.
std::vector<Nox::PString> ContainerTypeTexts(const SoupRef& elements)
{
    // Takes every entry whose name starts with "container-type", whatever its suffix, in stored
    // order, and only entries holding text; gaps in the numbering do not stop it.
    std::vector<Nox::PString> texts;
    for (size_t i = 0; i < elements.GetTagCount(); ++i) {
        const ChunkRef chunk = elements->GetChildAt(i);
        if (StartsWith(elements->GetChildName(i).view(), "container-type") && chunk &&
            chunk->GetKind() == ChunkKind::Text)
            texts.emplace_back(std::string(TextOfValue(chunk->GetValue())));
    }
    return texts;
}

DefinitionFacts ReadFacts(const SoupRef& spec)
{
    const SpecKeys& keys = Keys();
    DefinitionFacts f;
    f.defaultValue = spec.GetString(keys.defaultValue);
    f.typeName = spec.GetString(keys.type);
    f.type = TypeCodeOf(f.typeName);
    // Each flag is true for any nonzero integer; a missing entry reads as 0, so the flag is false.
    f.compulsory = spec.GetInt(keys.compulsory, 0) != 0;
    f.disabled = spec.GetInt(keys.disabled, 0) != 0;
    f.unique = spec.GetInt(keys.unique, 0) != 0;
    f.numarray = spec.GetInt(keys.numarray, 0) != 0;
    f.sequence = spec.GetInt(keys.sequence, 0) != 0;
    f.topLevel = spec.GetInt(keys.topLevel, 0) != 0;
    const std::string kind = spec.GetString(keys.kind);
    // A "kind" other than these two leaves both flags false.
    f.isElement = kind == "element";
    f.isValue = kind == "value";
    f.hasSubpossibilities = bool(spec.GetContainer(keys.subpossibilities));
    f.filter = spec.GetString(keys.filter);
    f.datatype = spec.GetString(keys.datatype);
    f.category = spec.GetString(keys.category);
    f.elementType = Nox::PString(spec.GetString(keys.elementType));
    f.source = Nox::PString(spec.GetString(keys.source));
    f.savingName = Nox::PString(spec.GetString(keys.savingname));
    // Reads "container-type0", "container-type1" and so on up to the first number missing, so with
    // "container-type0" and "container-type2" only the first is read.
    for (int i = 0;; ++i) {
        const Nox::PString key(Nox::Format("container-type%d", i));
        if (!spec.HasTag(key))
            break;
        f.containerTypes.emplace_back(spec.GetString(key));
    }
    f.elementContainerTypes = ContainerTypeTexts(spec.GetContainer(keys.arrayElement));
    const SoupRef validation = spec.GetContainer(keys.validation);
    // Each rule's parameters are pushed at the same index as the rule. An entry that is not a
    // container gets an empty SoupRef, and keywords naming no rule are dropped without a finding.
    for (size_t i = 0; i < validation.GetTagCount(); ++i) {
        const std::string_view keyword = validation->GetChildName(i).view();
        const ChunkRef chunk = validation->GetChildAt(i);
        const SoupRef parameters = IsContainer(chunk) ? SoupRef(chunk) : SoupRef();
        if (TagRule rule = TagRuleByName(keyword)) {
            f.tagRules.push_back(rule);
            f.tagRuleParameters.push_back(parameters);
        }
        if (ContainerRule rule = ContainerRuleByName(keyword)) {
            f.containerRules.push_back(rule);
            f.containerRuleParameters.push_back(parameters);
        }
    }
    return f;
}

// An ordered set of named definitions where a later one replaces an earlier one and moves to
// the end.
class DefinitionSet {
public:
    // The earlier entry of that name is blanked rather than erased, so the stored indexes stay
    // valid. Merging A, B, then A again leaves a blank slot, B, A, and ForEach visits B and then
    // the new A.
    void Merge(const Nox::PString& name, const ChunkRef& chunk)
    {
        if (auto it = positions_.find(name); it != positions_.end())
            items_[it->second].second = ChunkRef();
        positions_[name] = items_.size();
        items_.emplace_back(name, chunk);
    }
    template <typename F>
    void ForEach(F&& f) const
    {
        // Blanked slots are skipped.
        for (const auto& [name, chunk] : items_)
            if (chunk)
                f(name, chunk);
    }

private:
    std::vector<std::pair<Nox::PString, ChunkRef>> items_;
    // Maps each name to the index of its live entry in items_.
    std::unordered_map<Nox::PString, size_t> positions_;
};

struct Merge {
    DefinitionSet subpossibilities;
    DefinitionSet arrayElement;
    // Base visits over the whole resolution, checked against kMaxInheritMerges.
    int merges = 0;
};

// A spec's own entries are merged after those of its bases, so its definitions replace theirs.
void MergeOwn(const SoupRef& spec, Merge& merge)
{
    const SoupRef subs = spec.GetContainer(Keys().subpossibilities);
    for (size_t i = 0; i < subs.GetTagCount(); ++i)
        merge.subpossibilities.Merge(subs->GetChildName(i), subs->GetChildAt(i));
    const SoupRef elements = spec.GetContainer(Keys().arrayElement);
    for (size_t i = 0; i < elements.GetTagCount(); ++i)
        merge.arrayElement.Merge(elements->GetChildName(i), elements->GetChildAt(i));
}

// What SetTagType does with a tag of these facts and no configuration value: only the types
// whose option check, registration, mesh load or unknown-name finding can take effect matter.
bool InertWhenOptional(const DefinitionFacts& f)
{
    // A combobox fed by attachments, mesh tables, attached track or queues is never inert; other
    // comboboxes, int comboboxes and listboxes are inert only without a default. File paths and
    // "other" are never inert, and every remaining type always is.
    switch (f.type) {
    case kTypeCombobox: {
        const std::string_view source = f.source.view();
        if (source == "attachment" || source == "mesh-table" || source == "attached-track" || source == "queues")
            return false;
        return f.defaultValue.empty();
    }
    case kTypeIntCombobox:
    case kTypeListbox:
        return f.defaultValue.empty();
    case kTypeFilePath:
    case kTypeFilePathEdit:
    case kTypeOther:
        return false;
    default:
        return true;
    }
}

} // namespace

const DefinitionFacts& SpecFacts::Of(const SoupRef& spec)
{
    // An empty soup gets the shared empty facts, and nothing is cached for it.
    if (!spec)
        return empty_;
    // Cached by address; Held keeps the spec's root alive, so that address cannot be reused by
    // another spec while the entry lives.
    auto [it, fresh] = facts_.try_emplace(spec.Get());
    if (fresh)
        it->second = std::make_unique<Held>(Held{spec.Root(), ReadFacts(spec)});
    return it->second->facts;
}

const MergedSpec& SpecFacts::Merged(const SoupRef& spec, const Nox::PString& specName)
{
    // The key pairs the spec with the name's identity, because the cycle check depends on the
    // name: the same spec under two names is merged twice.
    auto [it, fresh] = merged_.try_emplace(MergedKey{spec.Get(), specName.Identity()});
    if (!fresh)
        return it->second.second;
    // Holding the root keeps the spec alive, so its address keeps naming it while the entry is
    // cached.
    it->second.first = spec.Root();
    MergedSpec& result = it->second.second;

    DataManager& manager = DataManager::Instance();
    Merge merge;
    std::unordered_set<Nox::PString> inProgress;
    // A base that names the container's own spec is then a cycle; an empty name seeds nothing.
    if (!specName.empty())
        inProgress.insert(specName);
    // Depth first: a spec's own bases are merged before the spec itself.
    auto resolve = [&](auto&& self, const SoupRef& current) -> void {
        const SoupRef inherit = current.GetContainer(Keys().inherit);
        for (size_t i = 0; i < inherit.GetTagCount(); ++i) {
            const Nox::PString baseName = inherit->GetChildName(i);
            // Every base met is listed once, including ones that form a cycle or do not exist.
            if (std::find(result.inheritedSpecs.begin(), result.inheritedSpecs.end(), baseName) ==
                result.inheritedSpecs.end())
                result.inheritedSpecs.push_back(baseName);
            // A cycle skips only this base; its siblings are still merged.
            if (inProgress.count(baseName)) {
                result.problems.emplace_back(true, baseName);
                result.ok = false;
                continue;
            }
            // Past the cap, this level stops. Outer levels carry on, but each further base also
            // exceeds the cap, so several of these problems may be recorded.
            if (++merge.merges > kMaxInheritMerges) {
                result.problems.emplace_back(false, baseName);
                result.ok = false;
                return;
            }
            const SoupRef base = manager.SpecByName(baseName);
            // An unknown base name is skipped without a finding, though it stays listed.
            if (!base)
                continue;
            // inProgress holds only the current chain, so a diamond (A to B to D, and A to C to D)
            // merges D twice instead of calling it a cycle.
            inProgress.insert(baseName);
            self(self, base);
            inProgress.erase(baseName);
            MergeOwn(base, merge);
        }
    };
    // The bases come first and the spec's own entries last, so the spec overrides everything it
    // inherits.
    resolve(resolve, spec);
    MergeOwn(spec, merge);

    merge.subpossibilities.ForEach([&](const Nox::PString& name, const ChunkRef& chunk) {
        // Only container definitions are kept.
        if (!IsContainer(chunk))
            return;
        const SoupRef definition(chunk);
        // The facts live behind a unique_ptr inside facts_, so this pointer stays valid when
        // facts_ grows.
        const DefinitionFacts& facts = Of(definition);
        result.subpossibilities.push_back({name, definition, &facts, InertWhenOptional(facts)});
    });
    merge.arrayElement.ForEach([&](const Nox::PString& entry, const ChunkRef& chunk) {
        // ForEach skips blanked slots, so the chunk here is not null; only text entries add
        // allowed types.
        if (StartsWith(entry.view(), "container-type") && chunk->GetKind() == ChunkKind::Text)
            result.allowedElementTypes.emplace_back(std::string(TextOfValue(chunk->GetValue())));
    });
    return result;
}

BindSpec& SpecFacts::ForBind(const SoupRef& spec)
{
    // Cached by address alone; only direct bases are read, not their own bases.
    auto [it, fresh] = bind_.try_emplace(spec.Get());
    if (!fresh)
        return it->second.second;
    it->second.first = spec.Root();
    BindSpec& result = it->second.second;

    DataManager& manager = DataManager::Instance();
    const SoupRef inherit = spec.GetContainer(Keys().inherit);
    for (size_t i = 0; i < inherit.GetTagCount(); ++i)
        if (SoupRef base = manager.SpecByName(inherit->GetChildName(i)))
            result.inherited.push_back(base);
    // A set removes duplicate obsolete names and keeps them in order.
    std::set<Nox::PString> obsolete;
    auto collect = [&](const SoupRef& s) {
        const SoupRef subs = s.GetContainer(Keys().subpossibilities);
        for (size_t i = 0; i < subs.GetTagCount(); ++i) {
            const ChunkRef chunk = subs->GetChildAt(i);
            if (!IsContainer(chunk))
                continue;
            const DefinitionFacts& facts = Of(SoupRef(chunk));
            if (facts.compulsory && !facts.isElement) {
                const Nox::PString name = subs->GetChildName(i);
                // The first time a name is seen fixes its index, and the spec's own definitions
                // are collected before its bases', so a name repeated in a base adds nothing.
                if (result.compulsoryIndex.try_emplace(name, result.compulsory.size()).second)
                    result.compulsory.push_back(name);
            }
        }
        const SoupRef obsoleteTags = s.GetContainer(Keys().obsoleteTag);
        for (size_t i = 0; i < obsoleteTags.GetTagCount(); ++i)
            obsolete.insert(obsoleteTags->GetChildName(i));
    };
    collect(spec);
    for (const SoupRef& base : result.inherited)
        collect(base);
    result.obsolete.assign(obsolete.begin(), obsolete.end());
    return result;
}

void SpecFacts::ForgetIfLarge()
{
    // Up to 65536 entries are kept, counted over all three caches together.
    constexpr size_t kMaxRemembered = 1 << 16;
    if (facts_.size() + merged_.size() + bind_.size() > kMaxRemembered)
        Clear();
}

void SpecFacts::Clear()
{
    // Merged entries point into facts_, so they are dropped before the facts they point to.
    merged_.clear();
    bind_.clear();
    facts_.clear();
}

} // namespace KMXLib

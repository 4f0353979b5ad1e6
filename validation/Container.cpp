// Building containers from specs and binding configuration entries to them.
#include "validation/Container.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "engine/TextFormat.h"
#include "soup/ACSChunk.h"
#include "soup/ACSConverter.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/Messages.h"
#include "validation/SpecKeys.h"
#include "validation/Rules.h"

namespace KMXLib {

namespace {

// Inheritance is followed depth first; diamonds are merged once per path, so the total number of
// merges is capped to keep a hostile spec file from taking exponential time.
constexpr int kMaxInheritMerges = 4096;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsContainer(const ChunkRef& chunk) { return chunk && chunk->GetKind() == ChunkKind::Container; }

// "0" or a non-zero integer.
bool IsNumberedName(std::string_view name)
{
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsDigit))
        return false;
    return name == "0" || name.front() != '0';
}

SoupRef SubPossibility(const SoupRef& spec, const Nox::PString& name)
{
    return spec.GetContainer(Keys().subpossibilities).GetContainer(name);
}

bool IsIdentityName(const Nox::PString& name)
{
    return Nox::EqualsIgnoreCase(name.view(), "kuid") || Nox::EqualsIgnoreCase(name.view(), "username");
}

// An ordered set of named definitions where a later one replaces an earlier one and moves to
// the end.
class DefinitionSet {
public:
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
        for (const auto& [name, chunk] : items_)
            if (chunk)
                f(name, chunk);
    }

private:
    std::vector<std::pair<Nox::PString, ChunkRef>> items_;
    std::unordered_map<Nox::PString, size_t> positions_;
};

struct MergedSpec {
    DefinitionSet subpossibilities;
    DefinitionSet arrayElement;
    SoupRef tagarray;
    int merges = 0;
};

void MergeOwn(const SoupRef& spec, MergedSpec& merged)
{
    const SoupRef subs = spec.GetContainer(Keys().subpossibilities);
    for (size_t i = 0; i < subs.GetTagCount(); ++i)
        merged.subpossibilities.Merge(subs->GetChildName(i), subs->GetChildAt(i));
    if (SoupRef tagarray = spec.GetContainer(Keys().tagarray))
        merged.tagarray = tagarray;
    const SoupRef elements = spec.GetContainer(Keys().arrayElement);
    for (size_t i = 0; i < elements.GetTagCount(); ++i)
        merged.arrayElement.Merge(elements->GetChildName(i), elements->GetChildAt(i));
}

// The definition of a data entry: the spec's own sub-possibility, then each directly inherited
// spec's sub-possibility or "tagarray", then the spec's own "tagarray".
SoupRef DefinitionLookup(const SoupRef& spec, const std::vector<SoupRef>& inherited, const Nox::PString& name)
{
    if (SoupRef def = SubPossibility(spec, name))
        return def;
    for (const SoupRef& base : inherited) {
        if (SoupRef def = SubPossibility(base, name))
            return def;
        if (SoupRef tagarray = base.GetContainer(Keys().tagarray))
            return tagarray;
    }
    return spec.GetContainer(Keys().tagarray);
}

// mesh12 -> mesh0 (two trailing digits), mesh5 -> mesh0 (one); empty when the name has neither.
std::string NumberedForm(std::string_view name)
{
    if (name.size() > 3 && IsDigit(name[name.size() - 1]) && IsDigit(name[name.size() - 2]))
        return std::string(name.substr(0, name.size() - 2)) + "0";
    if (name.size() >= 3 && IsDigit(name.back()))
        return std::string(name.substr(0, name.size() - 1)) + "0";
    return {};
}

} // namespace

TypeCode TypeCodeOf(std::string_view t)
{
    static const std::unordered_map<std::string_view, TypeCode> kCodes = {
        {"float", kTypeFloat},
        {"string", kTypeString},
        {"int", kTypeInt},
        {"bool", kTypeBool},
        {"vector2", kTypeVector2},
        {"vector3", kTypeVector3},
        {"rgb", kTypeVector3},
        {"vector4", kTypeVector4},
        {"vector5", kTypeVector5},
        {"floatlist", kTypeFloatList},
        {"combobox", kTypeCombobox},
        {"intcombobox", kTypeIntCombobox},
        {"listbox", kTypeListbox},
        {"doublestring", kTypeDoubleString},
        {"kuid", kTypeKuid},
        {"filepath", kTypeFilePath},
        {"filepathedit", kTypeFilePathEdit},
        {"stringkuid", kTypeStringKuid},
        {"kuidbrowser", kTypeKuidBrowser},
        {"stringkuidbrowser", kTypeStringKuidBrowser},
    };
    auto it = kCodes.find(t);
    return it == kCodes.end() ? kTypeOther : it->second;
}

Tag::~Tag()
{
    if (DataManager::Exists())
        DataManager::Instance().ForgetTag(this);
}

void Tag::ReadRules(const SoupRef& tagSpec)
{
    const SoupRef validation = tagSpec.GetContainer(Keys().validation);
    for (size_t i = 0; i < validation.GetTagCount(); ++i) {
        if (TagRule rule = TagRuleByName(validation->GetChildName(i).view())) {
            rules.push_back(rule);
            const ChunkRef chunk = validation->GetChildAt(i);
            ruleParameters.push_back(IsContainer(chunk) ? SoupRef(chunk) : SoupRef());
        }
    }
}

Container::Container(Nox::PString name, Container* parent, Nox::PString specName, int index, Nox::PString savingName)
    : index(index), name(std::move(name)), specName(std::move(specName)), savingName(std::move(savingName)),
      parent(parent)
{
}

Container::~Container()
{
    // Children and tags go first, while this container is still whole.
    children.clear();
    tags.clear();
    identityTags.clear();
    optionalDefinitions.clear();
    if (parent && DataManager::Exists())
        DataManager::Instance().ForgetChild(parent->name, name);
}

int Container::Depth() const
{
    int depth = 0;
    for (const Container* c = parent; c; c = c->parent)
        ++depth;
    return depth;
}

std::string Container::Path() const
{
    std::vector<const Container*> chain;
    for (const Container* c = this; c; c = c->parent)
        chain.push_back(c);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '\\';
        path += (*it)->name.view();
    }
    return path;
}

Tag* Container::FindTag(const Nox::PString& tagName) const
{
    for (const auto& t : identityTags)
        if (t->name == tagName)
            return t.get();
    for (const auto& t : tags)
        if (t->name == tagName)
            return t.get();
    return nullptr;
}

Container* Container::FindChild(const Nox::PString& childName) const
{
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

void Container::AddTag(std::unique_ptr<Tag> tag)
{
    tag->container = this;
    if (IsIdentityName(tag->name))
        identityTags.push_back(std::move(tag));
    else
        tags.push_back(std::move(tag));
}

void Container::RemoveOptionalDefinition(const Nox::PString& tagName)
{
    for (auto it = optionalDefinitions.begin(); it != optionalDefinitions.end(); ++it) {
        if ((*it)->name == tagName) {
            // The configuration supplies the value: what the default alone caused is moot.
            Handler().RemoveEntriesOf(it->get());
            optionalDefinitions.erase(it);
            return;
        }
    }
}

void Container::AttachContainerRules(const SoupRef& spec)
{
    const SoupRef validation = spec.GetContainer(Keys().validation);
    for (size_t i = 0; i < validation.GetTagCount(); ++i) {
        if (ContainerRule rule = ContainerRuleByName(validation->GetChildName(i).view())) {
            rules.push_back(rule);
            const ChunkRef chunk = validation->GetChildAt(i);
            ruleParameters.push_back(IsContainer(chunk) ? SoupRef(chunk) : SoupRef());
        }
    }
}

bool Container::RunContainerRules()
{
    bool ok = true;
    for (size_t i = 0; i < rules.size(); ++i)
        if (!rules[i](*this, ruleParameters[i]))
            ok = false;
    return ok;
}

bool Container::ValidateConfiguration(const SoupRef& configuration, const SoupRef& spec)
{
    topLevel = spec.GetInt(Keys().topLevel, 0) != 0;
    BuildFromSpec(spec, true);
    AttachContainerRules(spec);
    return Bind(configuration, spec, nullptr);
}

bool Container::BuildFromSpec(const SoupRef& spec, bool forBind)
{
    DataManager& manager = DataManager::Instance();
    MergedSpec merged;
    std::unordered_set<Nox::PString> inProgress;
    if (!specName.empty())
        inProgress.insert(specName);
    bool ok = true;

    // Depth first: a spec's own bases are merged before the spec itself.
    auto resolve = [&](auto&& self, const SoupRef& current) -> void {
        const SoupRef inherit = current.GetContainer(Keys().inherit);
        for (size_t i = 0; i < inherit.GetTagCount(); ++i) {
            const Nox::PString baseName = inherit->GetChildName(i);
            if (std::find(inheritedSpecs.begin(), inheritedSpecs.end(), baseName) == inheritedSpecs.end())
                inheritedSpecs.push_back(baseName);
            if (inProgress.count(baseName)) {
                Handler().AddError(this, Text<Msg::InheritCycle>(baseName));
                ok = false;
                continue;
            }
            if (++merged.merges > kMaxInheritMerges) {
                Handler().AddError(this, Text<Msg::NestedTooDeep>(baseName, kMaxInheritMerges));
                ok = false;
                return;
            }
            const SoupRef base = manager.SpecByName(baseName);
            if (!base)
                continue;
            inProgress.insert(baseName);
            self(self, base);
            inProgress.erase(baseName);
            MergeOwn(base, merged);
        }
    };
    resolve(resolve, spec);
    MergeOwn(spec, merged);

    merged.subpossibilities.ForEach([&](const Nox::PString& defName, const ChunkRef& chunk) {
        if (!IsContainer(chunk))
            return;
        const SoupRef def(chunk);
        const bool compulsory = def.GetInt(Keys().compulsory, 0) != 0;
        if (def.GetString(Keys().kind) == "element") {
            allowedChildren.emplace_back(defName, Nox::PString(def.GetString(Keys().elementType)));
            if (compulsory)
                requiredChildren.push_back(defName);
            return;
        }
        if (!compulsory) {
            if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, defName, def, SoupRef())) {
                tag->ReadRules(def);
                tag->container = this;
                optionalDefinitions.push_back(std::move(tag));
            }
        } else if (!forBind) {
            if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, defName, def, SoupRef())) {
                tag->ReadRules(def);
                AddTag(std::move(tag));
            }
        }
    });
    merged.arrayElement.ForEach([&](const Nox::PString& entry, const ChunkRef& chunk) {
        if (StartsWith(entry.view(), "container-type") && chunk && chunk->GetKind() == ChunkKind::Text)
            allowedElementTypes.emplace_back(std::string(TextOfValue(chunk->GetValue())));
    });
    return ok;
}

std::unique_ptr<Tag> CreateTagFromSpec(Container& container, const Nox::PString& tagName, const SoupRef& tagSpec,
                                       const SoupRef& configuration)
{
    if (container.FindTag(tagName))
        return nullptr;
    auto tag = std::make_unique<Tag>(tagName, &container, int(container.tags.size() + container.identityTags.size()));
    std::string value = configuration ? configuration.GetString(tagName) : std::string();
    if (value.empty() && tagSpec) {
        value = tagSpec.GetString(Keys().defaultValue);
        if (value == "parent")
            value = container.name.str();
    }
    tag->value = std::move(value);
    if (configuration && tagSpec.GetInt(Keys().compulsory, 0) == 0)
        container.RemoveOptionalDefinition(tagName);
    Handler().TraceTagType(tagName, tagSpec.GetString(Keys().type));
    SetTagType(container, *tag, tagSpec, bool(configuration));
    return tag;
}

namespace {

const std::vector<FileTableLine>* FileTable(const Nox::PString& source)
{
    const auto& tables = DataManager::Instance().FileTables();
    auto it = tables.find(source.str());
    return it == tables.end() ? nullptr : &it->second;
}

bool IsOption(const std::vector<FileTableLine>* table, std::string_view value)
{
    if (!table)
        return false;
    return std::any_of(table->begin(), table->end(),
                       [value](const FileTableLine& line) { return Nox::EqualsIgnoreCase(line.word, value); });
}

// The option test of list-typed tags with a file source; a failure clears the value.
void CheckOptions(Tag& tag, bool listbox)
{
    if (tag.value.empty())
        return;
    const std::vector<FileTableLine>* table = FileTable(tag.source);
    bool ok = false;
    if (listbox) {
        size_t start = 0;
        while (!ok && start <= tag.value.size()) {
            size_t end = tag.value.find(';', start);
            if (end == std::string::npos)
                end = tag.value.size();
            ok = IsOption(table, std::string_view(tag.value).substr(start, end - start));
            start = end + 1;
        }
    } else {
        ok = IsOption(table, tag.value);
    }
    if (!ok) {
        Handler().AddWarning(&tag, Text<Msg::NotAnOption>(tag.value, tag.name));
        tag.value.clear();
    }
}

} // namespace

void SetTagType(Container& container, Tag& tag, const SoupRef& spec, bool withConfiguration)
{
    DataManager& manager = DataManager::Instance();
    tag.spec = spec;
    tag.type = TypeCodeOf(spec.GetString(Keys().type));
    switch (tag.type) {
    case kTypeFloat:
    case kTypeInt:
        tag.disabled = spec.GetInt(Keys().disabled, 0) != 0;
        break;
    case kTypeString: {
        tag.disabled = spec.GetInt(Keys().disabled, 0) != 0;
        if (!withConfiguration) {
            const PersonalDetails& d = manager.Details();
            static const std::pair<std::string_view, std::string PersonalDetails::*> kDefaults[] = {
                {"license", &PersonalDetails::license},        {"author", &PersonalDetails::author},
                {"contact-email", &PersonalDetails::email},    {"contact-website", &PersonalDetails::website},
                {"organisation", &PersonalDetails::organisation}, {"website", &PersonalDetails::website},
            };
            for (const auto& [tagName, field] : kDefaults)
                if (tag.name.view() == tagName && !(d.*field).empty())
                    tag.value = d.*field;
        }
        tag.filter = spec.GetString(Keys().filter);
        break;
    }
    case kTypeCombobox: {
        tag.source = Nox::PString(spec.GetString(Keys().source));
        const std::string_view source = tag.source.view();
        if (source == "attachment") {
            tag.hasSource = true;
            if (spec.GetInt(Keys().unique, 0) != 0)
                manager.AddUniqueAttachmentTag(&tag);
            else
                manager.AddAttachmentTag(&tag);
        } else if (source == "mesh-table" || source == "attached-track" || source == "queues") {
            tag.hasSource = true;
            manager.RegisterSourceTag(tag.source, &tag);
        } else {
            CheckOptions(tag, false);
        }
        break;
    }
    case kTypeIntCombobox:
        tag.source = Nox::PString(spec.GetString(Keys().source));
        CheckOptions(tag, false);
        break;
    case kTypeListbox:
        tag.source = Nox::PString(spec.GetString(Keys().source));
        CheckOptions(tag, true);
        break;
    case kTypeKuid:
        if (tag.value.empty())
            tag.value = KUID::Null.ToTagText();
        break;
    case kTypeFilePath:
    case kTypeFilePathEdit:
        tag.datatype = spec.GetString(Keys().datatype);
        tag.fileType = true;
        if (tag.name.view() != "script") {
            if (manager.ConfigurationHasMeshAsset())
                manager.SetMeshAsset(true);
            else
                manager.LoadMeshFor(container, tag);
        }
        break;
    case kTypeKuidBrowser:
        tag.category = spec.GetString(Keys().category);
        tag.filter = spec.GetString(Keys().filter);
        break;
    case kTypeOther: {
        const std::string_view n = tag.name.view();
        if ((n == ";" || n == "!" || n == "rem") && manager.BuildCode() < 250)
            break;
        if (container.IsObsolete(tag.name) || StartsWith(n, "category-region-") || StartsWith(n, "category-era-")) {
            const Nox::PString text = Text<Msg::ObsoleteTag>(tag.name, container.name);
            if (manager.BuildCode() >= 290)
                Handler().AddError(&tag, text);
            else
                Handler().AddWarning(&tag, text);
        } else {
            Handler().AddError(&tag, Text<Msg::UnknownTag>(tag.name, container.name));
        }
        break;
    }
    default:
        break;
    }
}

bool Container::Bind(const SoupRef& configuration, const SoupRef& spec, Container* parentContainer)
{
    DataManager& manager = DataManager::Instance();
    ErrorHandler& handler = Handler();
    parent = parentContainer;
    if (Depth() >= kMaxBindDepth) {
        handler.AddError(this, Text<Msg::NestedTooDeep>(name, kMaxBindDepth));
        return false;
    }

    // 1. Direct bases, the compulsory values still to be seen, the obsolete names.
    std::vector<SoupRef> inherited;
    const SoupRef inherit = spec.GetContainer(Keys().inherit);
    for (size_t i = 0; i < inherit.GetTagCount(); ++i)
        if (SoupRef base = manager.SpecByName(inherit->GetChildName(i)))
            inherited.push_back(base);
    std::vector<Nox::PString> pending;
    std::unordered_set<Nox::PString> pendingSet;
    auto collect = [&](const SoupRef& s) {
        const SoupRef subs = s.GetContainer(Keys().subpossibilities);
        for (size_t i = 0; i < subs.GetTagCount(); ++i) {
            const ChunkRef chunk = subs->GetChildAt(i);
            if (!IsContainer(chunk))
                continue;
            const SoupRef def(chunk);
            if (def.GetInt(Keys().compulsory, 0) != 0 && def.GetString(Keys().kind) != "element") {
                const Nox::PString n = subs->GetChildName(i);
                if (pendingSet.insert(n).second)
                    pending.push_back(n);
            }
        }
        const SoupRef obsolete = s.GetContainer(Keys().obsoleteTag);
        for (size_t i = 0; i < obsolete.GetTagCount(); ++i)
            obsoleteTags.insert(obsolete->GetChildName(i));
    };
    collect(spec);
    for (const SoupRef& base : inherited)
        collect(base);

    // 2. The configuration's entries in order.
    const size_t count = configuration.GetTagCount();
    for (size_t i = 0; i < count; ++i) {
        const Nox::PString entry = configuration->GetChildName(i);
        const ChunkRef chunk = configuration->GetChildAt(i);
        handler.Trace("we're now doing the tag: %s", entry);
        if (IsContainer(chunk)) {
            if (!BindChild(entry, SoupRef(chunk), spec, inherited))
                return false;
            continue;
        }
        if (pendingSet.erase(entry))
            std::erase(pending, entry);
        Nox::PString lookupName = entry;
        if (StartsWith(entry.view(), "description-"))
            lookupName = "description";
        else if (StartsWith(entry.view(), "username-"))
            lookupName = "username";
        SoupRef def = DefinitionLookup(spec, inherited, lookupName);
        if (!def) {
            const std::string numbered = NumberedForm(entry.view());
            if (!numbered.empty()) {
                SoupRef candidate = DefinitionLookup(spec, inherited, Nox::PString(numbered));
                if (candidate && candidate.GetInt(Keys().sequence, 0) != 0)
                    def = candidate;
            }
        }
        if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, entry, def, configuration)) {
            tag->ReadRules(def);
            AddTag(std::move(tag));
        }
    }

    // 3. Compulsory values the configuration lacks get their defaults.
    const bool hasFile = configuration.HasTag(Keys().file);
    for (const Nox::PString& missing : pending) {
        static const std::unordered_set<std::string_view> kFileDriven = {"lifetime", "maxsize", "minsize", "rate",
                                                                          "velocity"};
        if (hasFile && kFileDriven.count(missing.view()))
            continue;
        const SoupRef def = DefinitionLookup(spec, inherited, missing);
        if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, missing, def, SoupRef())) {
            tag->ReadRules(def);
            handler.AddWarning(tag.get(), Text<Msg::CompulsoryMissing>(missing));
            AddTag(std::move(tag));
        }
    }

    // 4. Identity tags go first, so that they are exported first.
    if (!identityTags.empty()) {
        tags.insert(tags.begin(), std::make_move_iterator(identityTags.begin()),
                    std::make_move_iterator(identityTags.end()));
        identityTags.clear();
    }
    return true;
}

bool Container::BindChild(const Nox::PString& entry, const SoupRef& childConfiguration, const SoupRef& spec,
                          const std::vector<SoupRef>& inherited)
{
    DataManager& manager = DataManager::Instance();
    ErrorHandler& handler = Handler();

    // Find the definition: the smoke spec for "smoke..." names, else in this spec and then in
    // each direct base: a sub-possibility of that name, the "string-table" spec for
    // "string-table-..." names, the "array-element" spec, or a "numarray" sub-possibility.
    SoupRef def;
    Nox::PString childSpecName;
    bool special = false;
    bool found = false;
    if (StartsWith(entry.view(), "smoke")) {
        found = special = true;
        childSpecName = "smoke";
    } else {
        std::vector<SoupRef> specs{spec};
        specs.insert(specs.end(), inherited.begin(), inherited.end());
        for (const SoupRef& s : specs) {
            if ((def = SubPossibility(s, entry)) || s.GetContainer(Keys().subpossibilities).HasTag(entry)) {
                found = true;
                break;
            }
            if (StartsWith(entry.view(), "string-table-")) {
                found = special = true;
                childSpecName = "string-table";
                break;
            }
            if ((def = s.GetContainer(Keys().arrayElement))) {
                found = true;
                break;
            }
            if (IsNumberedName(entry.view())) {
                const SoupRef subs = s.GetContainer(Keys().subpossibilities);
                for (size_t i = 0; i < subs.GetTagCount() && !def; ++i) {
                    const ChunkRef chunk = subs->GetChildAt(i);
                    if (IsContainer(chunk) && SoupRef(chunk).GetInt(Keys().numarray, 0) != 0)
                        def = SoupRef(chunk);
                }
                if (def) {
                    found = true;
                    break;
                }
            }
        }
    }

    if (!found) {
        if (entry.view() == "extensions") {
            // Third-party data: kept verbatim and written back as it came.
            extensions = SoupRef();
            extensions.CopyFrom(childConfiguration);
            return true;
        }
        if (!inherited.empty() && obsoleteTags.count(entry))
            handler.AddWarning(Text<Msg::ObsoleteTag>(entry, name));
        else
            handler.AddError(this, Text<Msg::UnknownTag>(entry, name));
        if (entry.view() == ".cache")
            handler.AddError(Text<Msg::CacheFolder>());
        return true;
    }

    SoupRef childSpec;
    if (!special) {
        if (!def) {
            handler.AddError(this, Text<Msg::ValueIsNotContainer>(entry));
            return true;
        }
        if (def.HasTag(Keys().containerType0)) {
            // The child's own "kind" picks one of the allowed specs; "container-type0" is the default.
            const std::string kind = childConfiguration.GetString(Keys().kind);
            childSpecName = Nox::PString(def.GetString(Keys().containerType0));
            for (int i = 0;; ++i) {
                const Nox::PString key(Nox::Format("container-type%d", i));
                if (!def.HasTag(key))
                    break;
                if (!kind.empty() && def.GetString(key) == kind) {
                    childSpecName = Nox::PString(kind);
                    break;
                }
            }
        } else if (def.GetString(Keys().kind) == "element") {
            childSpecName = Nox::PString(def.GetString(Keys().elementType));
        } else if (def.GetString(Keys().kind) == "value") {
            handler.AddError(this, Text<Msg::ValueIsNotContainer>(entry));
            return true;
        } else {
            childSpec = def; // a spec given in place
        }
    }
    if (!childSpec && !childSpecName.empty()) {
        childSpec = manager.SpecByName(childSpecName);
        if (!childSpec) {
            if (childSpecName.view() == "smoke")
                handler.AddError(this, Text<Msg::SmokeSpecNotContainer>());
            else
                handler.AddError(this, Text<Msg::SpecMissing>(childSpecName));
        }
    }

    auto child = std::make_unique<Container>(entry, this, childSpecName, int(children.size()),
                                             Nox::PString(childSpec.GetString(Keys().savingname)));
    manager.RegisterChild(name, entry);
    const SoupRef elements = childSpec.GetContainer(Keys().arrayElement);
    for (size_t i = 0; i < elements.GetTagCount(); ++i) {
        const ChunkRef chunk = elements->GetChildAt(i);
        if (StartsWith(elements->GetChildName(i).view(), "container-type") && chunk->GetKind() == ChunkKind::Text)
            child->allowedElementTypes.emplace_back(std::string(TextOfValue(chunk->GetValue())));
    }
    if (childSpec.GetContainer(Keys().subpossibilities))
        child->BuildFromSpec(childSpec, true);
    child->AttachContainerRules(childSpec);
    Container* bound = child.get();
    children.push_back(std::move(child));
    return bound->Bind(childConfiguration, childSpec, this);
}

} // namespace KMXLib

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

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Definitions remembered for each spec by entry name, before the memo starts afresh.
constexpr size_t kMaxRememberedDefinitions = 8192;

bool IsContainer(const ChunkRef& chunk) { return chunk && chunk->GetKind() == ChunkKind::Container; }

// "0" or a non-zero integer.
bool IsNumberedName(std::string_view name)
{
    // Digits only, with no leading zero unless the name is exactly "0": "10" and "0" pass, while
    // "007", "" and "1a" fail.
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
    // The comparison ignores case, so "KUID" and "UserName" also become identity tags, which
    // AddTag keeps apart and FindTag searches first.
    return Nox::EqualsIgnoreCase(name.view(), "kuid") || Nox::EqualsIgnoreCase(name.view(), "username");
}

// The definition of a data entry: the spec's own sub-possibility, then each directly inherited
// spec's sub-possibility or "tagarray", then the spec's own "tagarray".
SoupRef DefinitionLookup(const SoupRef& spec, const std::vector<SoupRef>& inherited, const Nox::PString& name)
{
    if (SoupRef def = SubPossibility(spec, name))
        return def;
    // Bases are tried in order, and the first base holding either its own sub-possibility or a
    // "tagarray" ends the search. When an earlier base has a "tagarray", a later base's
    // sub-possibility of that name is never reached.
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
    // Two trailing digits need a name longer than three characters. "ab12" becomes "ab0", but
    // "a12" falls to the one-digit case below and becomes "a10".
    if (name.size() > 3 && IsDigit(name[name.size() - 1]) && IsDigit(name[name.size() - 2]))
        return std::string(name.substr(0, name.size() - 2)) + "0";
    if (name.size() >= 3 && IsDigit(name.back()))
        return std::string(name.substr(0, name.size() - 1)) + "0";
    return {};
}

} // namespace

TypeCode TypeCodeOf(std::string_view t)
{
    // The map is built once, on the first call. "rgb" shares the three-vector code, and any name
    // not listed, including an empty one, maps to kTypeOther.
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
    // The guard lets a tag outlive the data manager: once the manager is gone, there is nothing to
    // deregister from.
    if (DataManager::Exists())
        DataManager::Instance().ForgetTag(this);
}

void Tag::ReadRules(const SoupRef& tagSpec)
{
    const DefinitionFacts& facts = DataManager::Instance().Facts().Of(tagSpec);
    // Rules and their parameters are appended together, so index i of one vector always matches
    // index i of the other.
    rules.insert(rules.end(), facts.tagRules.begin(), facts.tagRules.end());
    ruleParameters.insert(ruleParameters.end(), facts.tagRuleParameters.begin(), facts.tagRuleParameters.end());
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
    // The children were destroyed above, and each child's destructor reads this container's name
    // for its own ForgetChild call. A root has no parent, so it has nothing to forget.
    if (parent && DataManager::Exists())
        DataManager::Instance().ForgetChild(parent->name, name);
}

int Container::Depth() const
{
    int depth = 0;
    // Counts ancestors: a root is 0 and its child is 1. Bind compares this count against
    // kMaxBindDepth.
    for (const Container* c = parent; c; c = c->parent)
        ++depth;
    return depth;
}

std::string Container::Path() const
{
    std::vector<const Container*> chain;
    // The chain is collected leaf first and read back in reverse, so a root "a" with a child "b"
    // gives "a\b".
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
    // Identity tags are searched before ordinary ones. Once Bind has moved them into tags, the
    // first loop finds nothing and the second finds them.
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
    // Identity tags wait in their own list until the end of Bind moves them to the front of tags.
    if (IsIdentityName(tag->name))
        identityTags.push_back(std::move(tag));
    else
        tags.push_back(std::move(tag));
}

void Container::RemoveOptionalDefinition(const Nox::PString& tagName)
{
    // At most one definition is removed, the first whose name matches. An unmatched name changes
    // nothing.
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
    const DefinitionFacts& facts = DataManager::Instance().Facts().Of(spec);
    rules.insert(rules.end(), facts.containerRules.begin(), facts.containerRules.end());
    ruleParameters.insert(ruleParameters.end(), facts.containerRuleParameters.begin(),
                          facts.containerRuleParameters.end());
}

bool Container::RunContainerRules()
{
    bool ok = true;
    // Every rule runs even after one has failed, so each failing rule gets to report. Rule i is
    // called with ruleParameters[i].
    for (size_t i = 0; i < rules.size(); ++i)
        if (!rules[i](*this, ruleParameters[i]))
            ok = false;
    return ok;
}

bool Container::ValidateConfiguration(const SoupRef& configuration, const SoupRef& spec)
{
    // The order matters: topLevel and the spec's definitions come first, then the container rules,
    // and Bind last, with no parent for the root. Building with forBind true leaves compulsory
    // values to Bind, which gives each missing one a default and a warning.
    topLevel = DataManager::Instance().Facts().Of(spec).topLevel;
    BuildFromSpec(spec, true);
    AttachContainerRules(spec);
    return Bind(configuration, spec, nullptr);
}

bool Container::BuildFromSpec(const SoupRef& spec, bool forBind)
{
    const MergedSpec& merged = DataManager::Instance().Facts().Merged(spec, specName);
    // Base names are added once each, even when several builds run into the same container.
    for (const Nox::PString& base : merged.inheritedSpecs)
        if (std::find(inheritedSpecs.begin(), inheritedSpecs.end(), base) == inheritedSpecs.end())
            inheritedSpecs.push_back(base);
    // Each merge problem is either an inheritance cycle or a chain nested past kMaxInheritMerges.
    // Both are reported, and the build continues with what was merged.
    for (const auto& [cycle, base] : merged.problems) {
        if (cycle)
            Handler().AddError(this, Text<Msg::InheritCycle>(base));
        else
            Handler().AddError(this, Text<Msg::NestedTooDeep>(base, kMaxInheritMerges));
    }

    for (const MergedDefinition& d : merged.subpossibilities) {
        const DefinitionFacts& facts = *d.facts;
        // Element definitions describe child containers rather than tags. They become allowed
        // children, and the compulsory ones also become required children.
        if (facts.isElement) {
            allowedChildren.emplace_back(d.name, facts.elementType);
            if (facts.compulsory)
                requiredChildren.push_back(d.name);
            continue;
        }
        if (!facts.compulsory) {
            if (d.inertWhenOptional)
                continue;
            // A non-compulsory value gets a default-valued tag parked in optionalDefinitions. Any
            // findings it raises are withdrawn if the configuration later supplies that value.
            if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, d.name, d.definition, SoupRef())) {
                tag->ReadRules(d.definition);
                tag->container = this;
                optionalDefinitions.push_back(std::move(tag));
            }
        } else if (!forBind) {
            if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, d.name, d.definition, SoupRef())) {
                tag->ReadRules(d.definition);
                AddTag(std::move(tag));
            }
        }
    }
    allowedElementTypes.insert(allowedElementTypes.end(), merged.allowedElementTypes.begin(),
                               merged.allowedElementTypes.end());
    return merged.ok;
}

std::unique_ptr<Tag> CreateTagFromSpec(Container& container, const Nox::PString& tagName, const SoupRef& tagSpec,
                                       const SoupRef& configuration)
{
    // A second entry with an existing tag's name yields no tag, so the first occurrence in a
    // configuration wins. Optional definitions are not searched here.
    if (container.FindTag(tagName))
        return nullptr;
    const DefinitionFacts& facts = DataManager::Instance().Facts().Of(tagSpec);
    // The index is the tag's position among all of the container's tags at creation time, identity
    // tags included.
    auto tag = std::make_unique<Tag>(tagName, &container, int(container.tags.size() + container.identityTags.size()));
    std::string value = configuration ? configuration.GetString(tagName) : std::string();
    // An empty configured value counts as absent, so the spec's default applies. A default of
    // "parent" takes the container's name: a tag in container "body" gets "body".
    if (value.empty() && tagSpec) {
        value = facts.defaultValue;
        if (value == "parent")
            value = container.name.str();
    }
    tag->value = std::move(value);
    // Only a value read from a configuration replaces a parked optional definition. Tags built
    // without a configuration leave it in place.
    if (configuration && !facts.compulsory)
        container.RemoveOptionalDefinition(tagName);
    Handler().TraceTagType(tagName, facts.typeName);
    SetTagType(container, *tag, tagSpec, bool(configuration));
    return tag;
}

namespace {

const std::vector<FileTableLine>* FileTable(const Nox::PString& source)
{
    const auto& tables = DataManager::Instance().FileTables();
    auto it = tables.find(source.str());
    // Null when no file table is held under that source name.
    return it == tables.end() ? nullptr : &it->second;
}

bool IsOption(const std::vector<FileTableLine>* table, std::string_view value)
{
    if (!table)
        return false;
    // Matches the line's word without regard to case. With no table, no value is an option.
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
        // Each ';'-separated piece is tried until one is an option, so "x;wood" passes if "wood"
        // is listed. Because start may equal the size, a trailing ';' also tries an empty piece.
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
    // With no table for the source, every non-empty value ends up here: it gets a warning and is
    // cleared.
    if (!ok) {
        Handler().AddWarning(&tag, Text<Msg::NotAnOption>(tag.value, tag.name));
        tag.value.clear();
    }
}

} // namespace

void SetTagType(Container& container, Tag& tag, const SoupRef& spec, bool withConfiguration)
{
    DataManager& manager = DataManager::Instance();
    const DefinitionFacts& facts = manager.Facts().Of(spec);
    tag.spec = spec;
    tag.type = facts.type;
    // The type comes from the spec's facts, not from the value. Types with no case here, such as
    // bool or the vectors, get no further setup.
    switch (tag.type) {
    case kTypeFloat:
    case kTypeInt:
        tag.disabled = facts.disabled;
        break;
    case kTypeString: {
        tag.disabled = facts.disabled;
        // Personal details fill these string tags only when the tag was not read from a
        // configuration and the stored detail is non-empty. "website" and "contact-website" both
        // take the website field.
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
        tag.filter = facts.filter;
        break;
    }
    case kTypeCombobox: {
        tag.source = facts.source;
        const std::string_view source = tag.source.view();
        // Attachment-sourced comboboxes are registered with the manager instead of being checked
        // here, with unique ones kept apart. The three sources named below are registered by
        // source name. Any other source is checked now against its file table.
        if (source == "attachment") {
            tag.hasSource = true;
            if (facts.unique)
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
        tag.source = facts.source;
        CheckOptions(tag, false);
        break;
    case kTypeListbox:
        tag.source = facts.source;
        CheckOptions(tag, true);
        break;
    case kTypeKuid:
        // An empty kuid value is replaced by the null KUID's tag text, so the tag always leaves
        // here with text.
        if (tag.value.empty())
            tag.value = KUID::Null.ToTagText();
        break;
    case kTypeFilePath:
    case kTypeFilePathEdit:
        tag.datatype = facts.datatype;
        tag.fileType = true;
        // Every file path except the tag named "script" touches the mesh state. It only flags the
        // mesh asset when the configuration already has one; otherwise it asks the manager to load
        // a mesh for this tag.
        if (tag.name.view() != "script") {
            if (manager.ConfigurationHasMeshAsset())
                manager.SetMeshAsset(true);
            else
                manager.LoadMeshFor(container, tag);
        }
        break;
    case kTypeKuidBrowser:
        tag.category = facts.category;
        tag.filter = facts.filter;
        break;
    case kTypeOther: {
        const std::string_view n = tag.name.view();
        // The names ";", "!" and "rem" pass silently below build code 250. From 250 on, they fall
        // through to the checks below like any other name.
        if ((n == ";" || n == "!" || n == "rem") && manager.BuildCode() < 250)
            break;
        // Obsolete names, and any name under the "category-region-" or "category-era-" prefixes,
        // are errors from build code 290 on and warnings below it. Every other name reaching here
        // is reported as unknown.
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
    // The parent is set before Depth runs, because Depth walks the parent chain. The limit also
    // bounds the recursion through BindChild.
    parent = parentContainer;
    if (Depth() >= kMaxBindDepth) {
        handler.AddError(this, Text<Msg::NestedTooDeep>(name, kMaxBindDepth));
        return false;
    }

    // 1. Direct bases, the compulsory values still to be seen, the obsolete names.
    BindSpec& bindSpec = manager.Facts().ForBind(spec);
    const std::vector<SoupRef>& inherited = bindSpec.inherited;
    // seen is indexed like bindSpec.compulsory, and compulsoryIndex maps each compulsory name to
    // its slot.
    std::vector<char> seen(bindSpec.compulsory.size(), 0);
    // Obsolete names accumulate in this container. BindChild and SetTagType consult them when
    // judging unknown names.
    obsoleteTags.insert(bindSpec.obsolete.begin(), bindSpec.obsolete.end());
    auto definitionOf = [&](const Nox::PString& entryName) -> const SoupRef& {
        // Names come from configurations: the memo is dropped before it grows without bound.
        if (bindSpec.definitions.size() >= kMaxRememberedDefinitions)
            bindSpec.definitions.clear();
        // A name with no definition is memoised as empty too, so each miss is looked up only once
        // until the memo is cleared.
        auto [it, fresh] = bindSpec.definitions.try_emplace(entryName);
        if (fresh)
            it->second = DefinitionLookup(spec, inherited, entryName);
        return it->second;
    };

    // 2. The configuration's entries in order.
    const size_t count = configuration.GetTagCount();
    // Room is reserved for every configured entry plus every compulsory default, so the adds below
    // avoid repeated reallocation.
    tags.reserve(tags.size() + count + bindSpec.compulsory.size());
    for (size_t i = 0; i < count; ++i) {
        const Nox::PString entry = configuration->GetChildName(i);
        const ChunkRef chunk = configuration->GetChildAt(i);
        handler.Trace("we're now doing the tag: %s", entry);
        if (IsContainer(chunk)) {
            // A failing child bind aborts this bind at once, skipping the later entries and the
            // compulsory defaults.
            if (!BindChild(entry, SoupRef(chunk), spec, inherited))
                return false;
            continue;
        }
        // Compulsory names are matched against the raw entry name, before the prefix mapping
        // below.
        if (auto it = bindSpec.compulsoryIndex.find(entry); it != bindSpec.compulsoryIndex.end())
            seen[it->second] = 1;
        // Every "description-..." entry shares the description definition, and every
        // "username-..." entry shares the username one. Other names are looked up as they stand.
        const Nox::PString& lookupName = StartsWith(entry.view(), "description-") ? Keys().description
                                         : StartsWith(entry.view(), "username-")  ? Keys().username
                                                                                  : entry;
        SoupRef def = definitionOf(lookupName);
        if (!def) {
            // Fallback for numbered entries: "mesh12" with no definition of its own borrows the
            // definition of "mesh0", but only when that definition is marked as a sequence.
            const std::string numbered = NumberedForm(entry.view());
            if (!numbered.empty()) {
                const SoupRef& candidate = definitionOf(Nox::PString(numbered));
                if (candidate && manager.Facts().Of(candidate).sequence)
                    def = candidate;
            }
        }
        // Rules are read from the same definition that typed the tag. A duplicate name yields no
        // tag, and the entry is dropped.
        if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, entry, def, configuration)) {
            tag->ReadRules(def);
            AddTag(std::move(tag));
        }
    }

    // 3. Compulsory values the configuration lacks get their defaults.
    const bool hasFile = configuration.HasTag(Keys().file);
    for (size_t p = 0; p < bindSpec.compulsory.size(); ++p) {
        if (seen[p])
            continue;
        const Nox::PString& missing = bindSpec.compulsory[p];
        static const std::unordered_set<std::string_view> kFileDriven = {"lifetime", "maxsize", "minsize", "rate",
                                                                          "velocity"};
        if (hasFile && kFileDriven.count(missing.view()))
            continue;
        // Missing compulsory values are built without a configuration, so they take the spec's
        // default, and string ones may take personal details.
        const SoupRef def = definitionOf(missing);
        if (std::unique_ptr<Tag> tag = CreateTagFromSpec(*this, missing, def, SoupRef())) {
            tag->ReadRules(def);
            handler.AddWarning(tag.get(), Text<Msg::CompulsoryMissing>(missing));
            AddTag(std::move(tag));
        }
    }

    // 4. Identity tags go first, so that they are exported first.
    if (!identityTags.empty()) {
        // Identity tags move to the front in their own order, ahead of all other tags, and their
        // list is then emptied.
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
    // The search depends only on the spec and the entry's name: it is made once per pair.
    BindSpec& bindSpec = manager.Facts().ForBind(spec);
    if (bindSpec.children.size() >= kMaxRememberedDefinitions)
        bindSpec.children.clear();
    auto [known, fresh] = bindSpec.children.try_emplace(entry);
    ChildDefinition& lookup = known->second;
    if (fresh) {
        // Any name starting with "smoke", such as "smoke0", takes the spec named "smoke" without
        // any search.
        if (StartsWith(entry.view(), "smoke")) {
            lookup.found = lookup.special = true;
            lookup.specName = "smoke";
        } else {
            // The own spec comes first, then each direct base. Within each spec the checks run in
            // order, so a spec's "array-element" or a "string-table-" name ends the search before
            // a later base's exact sub-possibility is tried.
            std::vector<SoupRef> specs{spec};
            specs.insert(specs.end(), inherited.begin(), inherited.end());
            SoupRef& def = lookup.definition;
            for (const SoupRef& s : specs) {
                // A name listed among the sub-possibilities, but not as a container, counts as
                // found with an empty definition. That case is reported below as a value used as a
                // container.
                if ((def = SubPossibility(s, entry)) || s.GetContainer(Keys().subpossibilities).HasTag(entry)) {
                    lookup.found = true;
                    break;
                }
                if (StartsWith(entry.view(), "string-table-")) {
                    lookup.found = lookup.special = true;
                    lookup.specName = "string-table";
                    break;
                }
                if ((def = s.GetContainer(Keys().arrayElement))) {
                    lookup.found = true;
                    break;
                }
                // Only plain numbers such as "0" or "12" take the first container sub-possibility
                // marked numarray.
                if (IsNumberedName(entry.view())) {
                    const SoupRef subs = s.GetContainer(Keys().subpossibilities);
                    for (size_t i = 0; i < subs.GetTagCount() && !def; ++i) {
                        const ChunkRef chunk = subs->GetChildAt(i);
                        if (IsContainer(chunk) && manager.Facts().Of(SoupRef(chunk)).numarray)
                            def = SoupRef(chunk);
                    }
                    if (def) {
                        lookup.found = true;
                        break;
                    }
                }
            }
        }
    }
    const SoupRef def = lookup.definition;
    Nox::PString childSpecName = lookup.specName;
    const bool special = lookup.special;
    const bool found = lookup.found;

    if (!found) {
        if (entry.view() == "extensions") {
            // Third-party data: kept verbatim and written back as it came.
            extensions = SoupRef();
            extensions.CopyFrom(childConfiguration);
            return true;
        }
        // An unknown name is only a warning when it is obsolete and the spec has direct bases.
        // Either way the entry stays unbound and the bind goes on.
        if (!inherited.empty() && obsoleteTags.count(entry))
            handler.AddWarning(Text<Msg::ObsoleteTag>(entry, name));
        else
            handler.AddError(this, Text<Msg::UnknownTag>(entry, name));
        // ".cache" gets a second, dedicated error on top of the unknown-name one.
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
        const DefinitionFacts& facts = manager.Facts().Of(def);
        if (!facts.containerTypes.empty()) {
            // The child's own "kind" picks one of the allowed specs; "container-type0" is the default.
            const std::string kind = childConfiguration.GetString(Keys().kind);
            childSpecName = facts.containerTypes.front();
            // With types {"a","b"}, a kind of "b" picks "b", while an empty or unlisted kind keeps
            // "a".
            for (const Nox::PString& type : facts.containerTypes) {
                if (!kind.empty() && type.view() == kind) {
                    childSpecName = type;
                    break;
                }
            }
        } else if (facts.isElement) {
            childSpecName = facts.elementType;
        } else if (facts.isValue) {
            handler.AddError(this, Text<Msg::ValueIsNotContainer>(entry));
            return true;
        } else {
            childSpec = def; // a spec given in place
        }
    }
    // A special or typed child is looked up by spec name. When no such spec exists, the error is
    // reported, but the child is still created and bound with an empty spec.
    if (!childSpec && !childSpecName.empty()) {
        childSpec = manager.SpecByName(childSpecName);
        if (!childSpec) {
            if (childSpecName.view() == "smoke")
                handler.AddError(this, Text<Msg::SmokeSpecNotContainer>());
            else
                handler.AddError(this, Text<Msg::SpecMissing>(childSpecName));
        }
    }

    const DefinitionFacts& childFacts = manager.Facts().Of(childSpec);
    // The child's index is its position among this container's children. It joins the tree before
    // its own bind, so a failing bind still leaves it there.
    auto child = std::make_unique<Container>(entry, this, childSpecName, int(children.size()), childFacts.savingName);
    manager.RegisterChild(name, entry);
    child->allowedElementTypes = childFacts.elementContainerTypes;
    // Only specs with sub-possibilities are built, and compulsory values again wait for the
    // child's own Bind.
    if (childFacts.hasSubpossibilities)
        child->BuildFromSpec(childSpec, true);
    child->AttachContainerRules(childSpec);
    Container* bound = child.get();
    children.push_back(std::move(child));
    // The child's result becomes this call's result, and a false here stops the parent's entry
    // loop in Bind.
    return bound->Bind(childConfiguration, childSpec, this);
}

} // namespace KMXLib

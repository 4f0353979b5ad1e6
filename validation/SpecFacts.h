// KMXLib::SpecFacts: what binding asks of the spec soup, read once for each spec and kept until the
// spec soup changes, so that validating many assets does not walk the same specs again.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/PString.h"
#include "soup/SoupRef.h"
#include "validation/Tag.h"

namespace KMXLib {

// Inheritance is followed depth first; diamonds are merged once per path, so the total number of
// merges is capped to keep a hostile spec file from taking exponential time.
inline constexpr int kMaxInheritMerges = 4096;

// The values one spec container (a tag definition or a container spec) gives through the soup
// getters, read with the same getters binding used to call for every tag.
struct DefinitionFacts {
    std::string defaultValue;
    std::string typeName;
    TypeCode type = kTypeOther;
    bool compulsory = false;
    bool disabled = false;
    bool unique = false;
    bool numarray = false;
    bool sequence = false;
    bool topLevel = false;
    bool isElement = false; // "kind" is "element"
    bool isValue = false;   // "kind" is "value"
    bool hasSubpossibilities = false;
    std::string filter;
    std::string datatype;
    std::string category;
    Nox::PString elementType;
    Nox::PString source;
    Nox::PString savingName;
    // "container-type0", "container-type1" … up to the first one missing.
    std::vector<Nox::PString> containerTypes;
    // Texts of the "container-type…" entries of its own "array-element".
    std::vector<Nox::PString> elementContainerTypes;
    std::vector<TagRule> tagRules;
    std::vector<SoupRef> tagRuleParameters;
    std::vector<ContainerRule> containerRules;
    std::vector<SoupRef> containerRuleParameters;
};

// A spec merged with everything it inherits, depth first, as a container built from it sees it.
struct MergedDefinition {
    Nox::PString name;
    SoupRef definition;
    const DefinitionFacts* facts = nullptr;
    // True when a tag made from the definition without a configuration value can cause nothing:
    // no finding, no source or attachment registration, no mesh load. A container keeps optional
    // definitions only for what they cause, so it need not make these.
    bool inertWhenOptional = false;
};
struct MergedSpec {
    std::vector<MergedDefinition> subpossibilities; // container definitions only, in merge order
    std::vector<Nox::PString> allowedElementTypes;
    std::vector<Nox::PString> inheritedSpecs;        // every base met, first-seen order
    // Findings of the merge, replayed on each container built: an inheritance cycle through the
    // named spec (true), or too many merges (false).
    std::vector<std::pair<bool, Nox::PString>> problems;
    bool ok = true;
};

// How a container entry of a configuration finds its definition in a spec.
struct ChildDefinition {
    bool found = false;
    bool special = false;   // a spec of its own name ("smoke", "string-table")
    Nox::PString specName;  // that spec's name
    SoupRef definition;
};

// What binding a configuration to a spec needs besides the definitions.
struct BindSpec {
    std::vector<SoupRef> inherited;        // the direct bases that exist
    std::vector<Nox::PString> compulsory;  // compulsory non-element definitions, first-seen order
    std::unordered_map<Nox::PString, size_t> compulsoryIndex;
    std::vector<Nox::PString> obsolete;
    // Definitions of data entries by name, filled as names are met.
    std::unordered_map<Nox::PString, SoupRef> definitions;
    // Definitions of container entries by name, filled as names are met.
    std::unordered_map<Nox::PString, ChildDefinition> children;
};

class SpecFacts {
public:
    // The facts of a spec container; an empty soup has the facts of an empty spec.
    const DefinitionFacts& Of(const SoupRef& spec);
    // The merge of `spec` for a container of spec name `specName` (its own name counts as being
    // merged already, so inheriting it is a cycle).
    const MergedSpec& Merged(const SoupRef& spec, const Nox::PString& specName);
    BindSpec& ForBind(const SoupRef& spec);
    // Forgets everything: called whenever the spec soup changes.
    void Clear();
    // Forgets everything once far more is remembered than any spec soup needs (specs read from
    // chunked files are new objects on every look-up). Only between validations: it invalidates
    // every reference handed out.
    void ForgetIfLarge();

private:
    struct Held {
        ChunkRef chunk; // keeps the spec alive, so its address names it while it is cached
        DefinitionFacts facts;
    };
    struct MergedKey {
        const void* spec;
        const void* name;
        bool operator==(const MergedKey&) const = default;
    };
    struct MergedKeyHash {
        size_t operator()(const MergedKey& k) const noexcept
        {
            return std::hash<const void*>()(k.spec) * 31 + std::hash<const void*>()(k.name);
        }
    };
    std::unordered_map<const void*, std::unique_ptr<Held>> facts_;
    std::unordered_map<MergedKey, std::pair<ChunkRef, MergedSpec>, MergedKeyHash> merged_;
    std::unordered_map<const void*, std::pair<ChunkRef, BindSpec>> bind_;
    DefinitionFacts empty_;
};

} // namespace KMXLib

// KMXLib::Container: one bound configuration container, built from its spec, bound to the
// configuration and exported back with the type checks and rules.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/PString.h"
#include "soup/SoupRef.h"
#include "validation/Tag.h"

namespace KMXLib {

// Deepest nesting of containers that binding and export walk; deeper input is reported and cut.
inline constexpr int kMaxBindDepth = 256;

class Container {
public:
    Container(Nox::PString name, Container* parent, Nox::PString specName, int index, Nox::PString savingName);
    virtual ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Root entry: builds the root from its spec and binds the configuration to it.
    virtual bool ValidateConfiguration(const SoupRef& configuration, const SoupRef& spec);
    // Builds the definitions from a spec, following "inherit" depth first. `forBind` leaves the
    // compulsory values to the bind.
    virtual bool BuildFromSpec(const SoupRef& spec, bool forBind);
    // Exports the bound tree into `target`, running the type checks and the rules.
    virtual bool Export(SoupRef& target);
    // Runs the checks and rules of Export, with the same findings and result, writing nothing.
    bool CheckAsExported();
    virtual void AddTag(std::unique_ptr<Tag> tag);
    // Binds the configuration entries to the spec.
    virtual bool Bind(const SoupRef& configuration, const SoupRef& spec, Container* parent);
    virtual void RemoveOptionalDefinition(const Nox::PString& name);
    // Runs this container's rules; the conjunction of their results.
    virtual bool RunContainerRules();

    // Reads the container rules of a spec's "validation".
    void AttachContainerRules(const SoupRef& spec);

    // Look-ups.
    Tag* FindTag(const Nox::PString& name) const;
    Container* FindChild(const Nox::PString& name) const;
    bool HasTag(const Nox::PString& name) const { return FindTag(name) != nullptr; }
    bool IsObsolete(const Nox::PString& name) const { return obsoleteTags.count(name) != 0; }
    // The names from the root down to this container, joined with "\".
    std::string Path() const;
    int Depth() const;

    int layout[2] = {25, 25}; // layout values, unused by validation
    int index = -1;
    Nox::PString name;
    Nox::PString specName;
    Nox::PString savingName;
    std::vector<std::unique_ptr<Container>> children;
    std::vector<std::unique_ptr<Tag>> tags;
    std::vector<std::unique_ptr<Tag>> identityTags;
    std::vector<std::unique_ptr<Tag>> optionalDefinitions;
    std::set<Nox::PString> obsoleteTags;
    Container* parent = nullptr;
    bool topLevel = false;
    std::vector<ContainerRule> rules;
    std::vector<SoupRef> ruleParameters;
    std::vector<Nox::PString> inheritedSpecs;
    SoupRef extensions; // kept verbatim

    // Definitions merged at build time.
    std::vector<std::pair<Nox::PString, Nox::PString>> allowedChildren; // name, element type
    std::vector<Nox::PString> requiredChildren;
    std::vector<Nox::PString> allowedElementTypes;

private:
    // Binds one container entry of the configuration: finds its definition, creates, builds and
    // binds the child. False when the child's bind failed.
    bool BindChild(const Nox::PString& entry, const SoupRef& childConfiguration, const SoupRef& spec,
                   const std::vector<SoupRef>& inherited);
    // Export and CheckAsExported: writes into `target` when there is one.
    bool ExportTo(SoupRef* target);
};

// Adds a tag built from its spec (or none) to `container`, reading the value from the
// configuration when given; none when the container already has a tag of that name.
std::unique_ptr<Tag> CreateTagFromSpec(Container& container, const Nox::PString& name, const SoupRef& tagSpec,
                                       const SoupRef& configuration);
// Types a tag from its spec, with the per-type effects (option checks, source registration).
void SetTagType(Container& container, Tag& tag, const SoupRef& tagSpec, bool withConfiguration);

} // namespace KMXLib

// KMXLib::Tag: one bound configuration value with its type, source and rules.
#pragma once

#include <string>
#include <vector>

#include "engine/PString.h"
#include "soup/SoupRef.h"

namespace KMXLib {

class Container;
class Tag;

// Type codes from a spec's "type"; no type has code 2.
enum TypeCode : int {
    kTypeFloat = 0,
    kTypeString = 1,
    kTypeInt = 3,
    kTypeBool = 4,
    kTypeVector2 = 5,
    kTypeVector3 = 6,
    kTypeVector4 = 7,
    kTypeVector5 = 8,
    kTypeFloatList = 9,
    kTypeCombobox = 10,
    kTypeIntCombobox = 11,
    kTypeListbox = 12,
    kTypeDoubleString = 13,
    kTypeKuid = 14,
    kTypeFilePath = 15,
    kTypeFilePathEdit = 16,
    kTypeStringKuid = 17,
    kTypeKuidBrowser = 18,
    kTypeStringKuidBrowser = 19,
    kTypeOther = 20,
};

TypeCode TypeCodeOf(std::string_view typeName);

// A rule operation: takes the tag and the rule's parameter container, returns pass or fail.
using TagRule = bool (*)(Tag& tag, const SoupRef& parameters);
using ContainerRule = bool (*)(Container& container, const SoupRef& parameters);

class Tag {
public:
    Tag(Nox::PString name, Container* owner, int index) : name(std::move(name)), index(index), container(owner) {}
    virtual ~Tag();
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;

    // Appends the rules named in the spec's "validation" container that the tag-rule table knows.
    virtual void ReadRules(const SoupRef& spec);

    Nox::PString name;
    std::string value;
    int type = kTypeOther;
    int index = -1;
    Container* container = nullptr;
    std::string datatype;
    bool hasSource = false;
    Nox::PString source;
    bool compulsory = true;
    std::vector<TagRule> rules;
    std::vector<SoupRef> ruleParameters;
    bool disabled = false;
    bool fileType = false;
    SoupRef spec;
    std::string category;
    std::string filter;
};

} // namespace KMXLib

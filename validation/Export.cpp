// Exporting the bound tree back into a soup, with the per-type checks and the KUID check.
#include "validation/Container.h"
#include "engine/TextFormat.h"

#include <algorithm>

#include "assetdb/CategoryExpression.h"
#include "core/KUID.h"
#include "soup/ACSConverter.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/Messages.h"
#include "validation/SpecKeys.h"
#include "validation/Rules.h"

namespace KMXLib {

namespace {

// The configuration kind name a spec name is saved as.
std::string ConfigurationKind(std::string_view spec)
{
    // Compares in lower case and saves aliases under their shared kind: "Double-Track" becomes
    // "double-track", then "bridge". Other names are returned lowered.
    std::string kind = Nox::AsciiLowered(spec);
    if (kind == "double-track" || kind == "tunnel")
        return "bridge";
    if (kind == "chunky-track" || kind == "mesh-reducing-track" || kind == "obsolete-track")
        return "track";
    if (kind == "scenery-trackside")
        return "scenery";
    return kind;
}

// Each number that ValueList reads is narrowed from double to float.
std::vector<float> FloatsOf(std::string_view value)
{
    std::vector<float> out;
    for (double d : ValueList(value))
        out.push_back(float(d));
    return out;
}

// Every rule runs even after one fails, so each can report its own finding. rules and
// ruleParameters are matched by index.
bool RunRules(Tag& tag)
{
    bool ok = true;
    for (size_t i = 0; i < tag.rules.size(); ++i)
        if (!tag.rules[i](tag, tag.ruleParameters[i]))
            ok = false;
    return ok;
}

// The dot must come after the last slash of either kind. "dir.v2/mesh" has its dot at 3 and its
// slash at 6, so it gives "". "Body.IM" gives "im".
std::string Extension(std::string_view value)
{
    const size_t dot = value.find_last_of('.');
    const size_t slash = value.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
        return {};
    return Nox::AsciiLowered(value.substr(dot + 1));
}

// A value of a list tag with a source that names no member of it.
bool CheckSourceMember(Tag& tag)
{
    DataManager& manager = DataManager::Instance();
    Container& container = *tag.container;
    // A listed member passes at once; the attachment cases below are only tried for values that
    // are not listed.
    if (manager.IsSourceMember(tag.source, tag.value))
        return true;
    // A mesh-element's attachment must be a point on the mesh of the sibling named by its
    // att-parent. With no such sibling, or no mesh known for it, the value passes.
    if (tag.source.view() == "attachment" && container.specName.view() == "mesh-element") {
        const Tag* attParent = container.FindTag("att-parent");
        if (!attParent) {
            Handler().AddError(&tag, Text<Msg::NoAttParent>(container.name));
            return false;
        }
        const Container* sibling = container.parent ? container.parent->FindChild(Nox::PString(attParent->value)) : nullptr;
        const LoadedMesh* mesh = sibling ? manager.MeshFor(sibling) : nullptr;
        if (mesh && !mesh->HasAttachment(tag.value)) {
            Handler().AddError(&tag, Text<Msg::AttachmentNotOnMesh>(tag.value, container.name, mesh->name));
            return false;
        }
        return true;
    }
    const std::string_view kind = container.specName.view();
    if (tag.source.view() == "attachment" &&
        (kind == "effect-corona" || kind == "effect-attachment" || container.name.view() == "effect-corona" ||
         container.name.view() == "effect-attachment")) {
        // Effect containers take their mesh from their grandparent rather than from a sibling.
        const Container* grandparent = container.parent ? container.parent->parent : nullptr;
        const LoadedMesh* mesh = grandparent ? manager.MeshFor(grandparent) : nullptr;
        if (mesh && !mesh->HasAttachment(tag.value)) {
            Handler().AddError(&tag, Text<Msg::AttachmentNotOnMesh>(tag.value, container.name, mesh->name));
            return false;
        }
        return true;
    }
    // When the DataManager reports a mesh failure or a mesh asset, an unlisted value is let
    // through without a finding.
    if (manager.MeshFailure() || manager.MeshAsset())
        return true;
    Handler().AddError(&tag, Text<Msg::NotInSource>(tag.name, tag.value, container.Path()));
    return false;
}

// Only a wrong category fails the tag. A null, unknown or non-local KUID is a warning and the tag
// still passes. Values inside an obsolete-table are not checked.
bool CheckKuid(Tag& tag)
{
    if (tag.container->name.view() == "obsolete-table")
        return true;
    const KUID parsed = KUID::Parse(tag.value, false);
    if (parsed.IsNull()) {
        Handler().AddWarning(&tag, Text<Msg::NullKuid>(tag.name));
        return true;
    }
    const KuidFacts facts = DataManager::Instance().LookupKuid(parsed);
    if (!facts.known) {
        Handler().AddWarning(&tag, Text<Msg::KuidNotInDatabase>(facts.kuid.ToTagText()));
        return true;
    }
    if (!facts.local) {
        Handler().AddWarning(&tag, Text<Msg::KuidNotLocal>(facts.kuid.ToTagText()));
        return true;
    }
    // The category check is skipped when the tag names no category and for mesh-asset.
    if (!tag.category.empty() && tag.name.view() != "mesh-asset" &&
        !VLXMatchCategories(tag.category, facts.categories)) {
        Handler().AddError(&tag, Text<Msg::KuidWrongCategory>(tag.name));
        return false;
    }
    return true;
}

bool NeedsTagName(Tag& tag)
{
    if (!tag.name.empty())
        return true;
    Handler().AddError(&tag, Text<Msg::EmptyTagName>(tag.name, tag.container->name));
    return false;
}

// Runs the rules and the type check of one tag and writes its value.
bool ExportTag(Tag& tag, SoupRef* target)
{
    // With a null target, every check runs and nothing is written.
    DataManager& manager = DataManager::Instance();
    ErrorHandler& handler = Handler();
    Container& container = *tag.container;
    const std::string& value = tag.value;
    bool ok = true;
    switch (tag.type) {
    case kTypeFloat:
        ok = RunRules(tag);
        if (target)
            target->SetFloat(tag.name, ScanFloat(value).value_or(0.0f));
        break;
    case kTypeInt:
        ok = RunRules(tag);
        if (target)
            target->SetInt(tag.name, ScanInt(value).value_or(0));
        break;
    case kTypeBool:
        ok = RunRules(tag);
        // Only the exact text "1" is true.
        if (target)
            target->SetBool(tag.name, value == "1");
        break;
    case kTypeFloatList: {
        ok = RunRules(tag);
        if (target)
            target->SetFloatList(tag.name, FloatsOf(value));
        break;
    }
    case kTypeVector2:
    case kTypeVector3:
    case kTypeVector4:
    case kTypeVector5: {
        ok = RunRules(tag);
        // For kTypeVector2 this gives 2; the other vector types count up from there by their
        // distance from it.
        const int expected = tag.type - kTypeVector2 + 2;
        // An empty vector fails without a finding of its own here; the rules have already run.
        if (value.empty()) {
            ok = false;
        } else if (manager.BuildCode() >= 289) {
            const std::vector<double> numbers = ValueList(value);
            if (int(numbers.size()) != expected) {
                handler.AddError(&tag, Text<Msg::WrongCount>(tag.name, expected, int(numbers.size())));
                ok = false;
            }
        }
        if (target)
            target->SetFloatList(tag.name, FloatsOf(value));
        break;
    }
    case kTypeString:
        if (value.empty()) {
            // An empty string is allowed only in a "sound" container below build code 310.
            if (!(container.name.view() == "sound" && manager.BuildCode() < 310)) {
                handler.AddError(&tag, Text<Msg::EmptyString>(tag.name, container.name));
                ok = false;
            }
        } else {
            ok = RunRules(tag);
        }
        if (target)
            target->SetString(tag.name, value);
        break;
    case kTypeCombobox:
    case kTypeListbox:
        ok = RunRules(tag);
        if (value.empty()) {
            if (tag.type == kTypeCombobox)
                handler.AddError(&tag, Text<Msg::EmptyCombobox>(tag.name, container.name));
            else
                handler.AddError(&tag, Text<Msg::EmptyListbox>(tag.name, container.name));
        } else if (tag.hasSource && !CheckSourceMember(tag)) {
            ok = false;
        }
        if (target)
            target->SetString(tag.name, value);
        break;
    case kTypeIntCombobox:
        ok = RunRules(tag);
        if (value.empty())
            handler.AddError(&tag, Text<Msg::EmptyCombobox>(tag.name, container.name));
        if (target)
            target->SetInt(tag.name, ScanInt(value).value_or(0));
        break;
    case kTypeKuid:
        ok = RunRules(tag);
        if (target)
            target->SetKUID(tag.name, KUID::Parse(value, false));
        break;
    case kTypeStringKuid:
        ok = RunRules(tag);
        // NeedsTagName is evaluated before `ok`, so its finding is still made when the rules have
        // already failed. The same holds for CheckKuid.
        ok = NeedsTagName(tag) && ok;
        if (target)
            target->SetKUID(Nox::PString(Nox::AsciiLowered(tag.name.view())), KUID::Parse(value, false));
        break;
    case kTypeDoubleString:
        ok = RunRules(tag);
        ok = NeedsTagName(tag) && ok;
        if (value.empty()) {
            // An empty double-string is only a warning but still fails the tag.
            handler.AddWarning(&tag, Text<Msg::EmptyFilePath>(tag.name, container.name));
            ok = false;
        }
        if (target)
            target->SetString(Nox::PString(Nox::AsciiLowered(tag.name.view())), value);
        break;
    case kTypeFilePath:
    case kTypeFilePathEdit: {
        ok = RunRules(tag);
        if (value.empty()) {
            handler.AddError(&tag, Text<Msg::EmptyFilePath>(tag.name, container.name));
            ok = false;
        } else {
            const std::string ext = Extension(value);
            auto oneOf = [&ext](std::initializer_list<std::string_view> list) {
                return std::find(list.begin(), list.end(), ext) != list.end();
            };
            // Each datatype has its own list. For example, "sky.TGA" gives "tga", which passes for
            // "image". Datatypes not listed here have no extension check.
            if (tag.datatype == "meshes" && !oneOf({"im", "lm", "txt", "pm"})) {
                handler.AddError(&tag, Text<Msg::MeshExtension>());
                ok = false;
            } else if (tag.datatype == "image" && !oneOf({"bmp", "tga", "jpg", "texture", "txt"})) {
                handler.AddError(&tag, Text<Msg::ImageExtension>());
                ok = false;
            } else if (tag.datatype == "animation" && ext != "kin") {
                handler.AddError(&tag, Text<Msg::AnimationExtension>());
                ok = false;
            }
        }
        if (target)
            target->SetString(tag.name, value);
        break;
    }
    case kTypeKuidBrowser:
        ok = RunRules(tag);
        ok = CheckKuid(tag) && ok;
        if (target)
            target->SetKUID(tag.name, KUID::Parse(value, false));
        break;
    case kTypeStringKuidBrowser:
        ok = RunRules(tag);
        ok = NeedsTagName(tag) && ok;
        ok = CheckKuid(tag) && ok;
        if (target)
            target->SetKUID(Nox::PString(Nox::AsciiLowered(tag.name.view())), KUID::Parse(value, false));
        break;
    default:
        // Other types are saved as strings with no rules run and always pass.
        if (target)
            target->SetString(tag.name, value);
        break;
    }
    return ok;
}

} // namespace

bool Container::Export(SoupRef& target) { return ExportTo(&target); }

// Runs the same walk as Export with no target, so only the findings remain.
bool Container::CheckAsExported() { return ExportTo(nullptr); }

bool Container::ExportTo(SoupRef* target)
{
    if (target)
        target->EnsureContainer();
    bool ok = true;
    bool allPassed = true;
    for (const auto& tag : tags) {
        // The kind value is rewritten in the bound tree itself, also when only checking.
        if (tag->name == Keys().kind)
            tag->value = ConfigurationKind(tag->value);
        // Once a tag has failed, later float and string tags are left out.
        if (!allPassed && (tag->type == kTypeFloat || tag->type == kTypeString))
            continue;
        // allPassed never turns true again, so the skipping lasts for the rest of this container's
        // tags but not for its children.
        if (!ExportTag(*tag, target)) {
            ok = false;
            allPassed = false;
        }
    }
    for (const auto& child : children) {
        Handler().Trace("now exporting the container %s", child->name);
        SoupRef sub;
        if (target) {
            sub = SoupRef::NewContainer();
            // savingName, when set, replaces the child's name in the output.
            target->SetContainer(child->savingName.empty() ? child->name : child->savingName, sub);
        }
        if (!child->ExportTo(target ? &sub : nullptr))
            ok = false;
        // Container rules run after the child's own export, whatever its result.
        if (!child->RunContainerRules())
            ok = false;
    }
    // Extensions are copied as they are, unchecked, and only when writing.
    if (extensions && target) {
        SoupRef copy;
        copy.CopyFrom(extensions);
        target->SetContainer("extensions", copy);
    }
    return ok;
}

} // namespace KMXLib

// The tag and container rules named by the spec files' "validation" entries.
#include "validation/Rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "engine/File.h"
#include "engine/TextFormat.h"
#include "validation/Container.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/Messages.h"

namespace KMXLib {

namespace {

// Only ASCII digits count, so the locale plays no part.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a piece ("12abc" -> 12, "-1.5e2" -> -150); 0 when none.
double LeadingNumber(std::string_view piece)
{
    // Scans an optional sign, digits and an optional fraction, then an exponent, and hands only
    // that span to from_chars; anything after it is ignored.
    size_t i = 0;
    if (i < piece.size() && (piece[i] == '-' || piece[i] == '+'))
        ++i;
    const size_t digitsStart = i;
    while (i < piece.size() && IsDigit(piece[i]))
        ++i;
    if (i < piece.size() && piece[i] == '.') {
        ++i;
        while (i < piece.size() && IsDigit(piece[i]))
            ++i;
    }
    // Neither digits nor a fraction were found (as in "", "-" or "."), so there is no number; ".5"
    // passes because two characters were read.
    if (i == digitsStart || (i == digitsStart + 1 && piece[digitsStart] == '.'))
        return 0.0;
    size_t end = i;
    // The exponent is taken only when a digit follows "e" and its optional sign, so "2e+" reads as
    // 2 rather than failing.
    if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
        size_t j = i + 1;
        if (j < piece.size() && (piece[j] == '-' || piece[j] == '+'))
            ++j;
        if (j < piece.size() && IsDigit(piece[j])) {
            while (j < piece.size() && IsDigit(piece[j]))
                ++j;
            end = j;
        }
    }
    std::string_view text = piece.substr(0, end);
    // from_chars does not accept a leading plus, so it is dropped; a minus is kept.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A failed parse gives 0, so a value too large for a double, such as "1e999", counts as zero.
    if (result.ec != std::errc())
        return 0.0;
    return value;
}

// Only negative numbers fail, so 0 passes; a piece that is not a number reads as 0 and passes too.
// An empty value fails without an error.
bool IsPositive(Tag& tag, const SoupRef&)
{
    if (tag.value.empty())
        return false;
    const std::vector<double> numbers = ValueList(tag.value);
    if (std::any_of(numbers.begin(), numbers.end(), [](double d) { return d < 0; })) {
        Handler().AddError(&tag, Text<Msg::Negative>(tag.name));
        return false;
    }
    return true;
}

// Every piece reading as 0 fails, including text with no number and the empty piece between two
// adjacent separators, so "1,,2" is reported.
bool IsNotZero(Tag& tag, const SoupRef&)
{
    if (tag.value.empty())
        return false;
    const std::vector<double> numbers = ValueList(tag.value);
    if (std::any_of(numbers.begin(), numbers.end(), [](double d) { return d == 0; })) {
        Handler().AddError(&tag, Text<Msg::Zero>(tag.name));
        return false;
    }
    return true;
}

bool Range(Tag& tag, const SoupRef& parameters)
{
    if (tag.value.empty())
        return false;
    // A missing bound defaults to 0, so a spec giving only "max" also sets the lower bound to 0.
    // Both bounds are inclusive.
    const double low = parameters.GetFloat("min", 0.0f);
    const double high = parameters.GetFloat("max", 0.0f);
    const std::vector<double> numbers = ValueList(tag.value);
    // One error covers the whole tag: with min 0 and max 10, "5 11" fails once, because of 11.
    if (std::all_of(numbers.begin(), numbers.end(), [&](double d) { return d >= low && d <= high; }))
        return true;
    Handler().AddError(&tag, Text<Msg::OutOfRange>(tag.name, low, high));
    return false;
}

bool ArraySize(Tag& tag, const SoupRef& parameters)
{
    // Without a "size" parameter the rule fails, with no error.
    if (tag.value.empty() || !parameters.HasTag("size"))
        return false;
    // Builds below 289 pass without the count being checked.
    if (DataManager::Instance().BuildCode() < 289)
        return true;
    const int size = parameters.GetInt("size", 0);
    // Pieces are counted, not numbers: "1  2" with two spaces is three pieces.
    const int count = int(ValueList(tag.value).size());
    if (count == size)
        return true;
    Handler().AddError(&tag, Text<Msg::WrongCount>(tag.name, size, count));
    return false;
}

// File checks look in a loose folder, so an asset inside an archive passes them unchecked.
bool AssetInArchive()
{
    const DataManager& manager = DataManager::Instance();
    return manager.InArchive() || manager.LocationIsArchive();
}

bool ScriptFileExists(Tag& tag, const SoupRef&)
{
    if (tag.value.empty())
        return false;
    // A value starting with "/" is accepted without any lookup.
    if (tag.value.front() == '/' || AssetInArchive())
        return true;
    const std::string folder = DataManager::Instance().AssetFolder();
    // Any extension the value has is replaced, so "foo.gs" looks for "foo.gse" first and then
    // "foo.gs".
    if (FolderHoldsFile(folder, WithExtension(tag.value, ".gse")) || FolderHoldsFile(folder, WithExtension(tag.value, ".gs")))
        return true;
    Handler().AddError(&tag, Text<Msg::ScriptMissing>(tag.value));
    return false;
}

bool NeedCollateMeshes(Tag& tag, const SoupRef&)
{
    if (tag.container->HasTag("collate-meshes"))
        return true;
    Handler().AddError(&tag, Text<Msg::NeedsCollateMeshes>(tag.name, "collate-meshes"));
    return false;
}

bool IsTracksideType(Tag& tag, const SoupRef&)
{
    // When "type" is missing, the error goes on this tag; when it is present but wrong, the error
    // goes on the "type" tag itself.
    Tag* type = tag.container->FindTag("type");
    if (!type) {
        Handler().AddError(&tag, Text<Msg::NoTypeTag>(tag.name, "type", "trackside"));
        return false;
    }
    if (type->value == "trackside")
        return true;
    Handler().AddError(type, Text<Msg::NotTracksideType>("type", "trackside", tag.name));
    return false;
}

bool NotOwnParent(Tag& tag, const SoupRef&)
{
    // The tag's name is compared with its container's name; the tag's value plays no part.
    if (tag.name != tag.container->name)
        return true;
    Handler().AddError(&tag, Text<Msg::OwnParent>());
    return false;
}

const Container* Grandparent(const Tag& tag)
{
    // Requires tag.container to be set; gives null when that container has no parent.
    return tag.container->parent ? tag.container->parent->parent : nullptr;
}

bool MustBeOwnParent(Tag& tag, const SoupRef&)
{
    const Container* grandparent = Grandparent(tag);
    // With no grandparent, or no mesh known for it, the rule fails with no error.
    const LoadedMesh* mesh = grandparent ? DataManager::Instance().MeshFor(grandparent) : nullptr;
    if (!mesh)
        return false;
    if (mesh->HasAttachment(tag.value))
        return true;
    Handler().AddError(&tag, Text<Msg::NotParentAttachment>(tag.value, mesh->name));
    return false;
}

bool MustBeInLightContainer(Tag& tag, const SoupRef&)
{
    const Container* grandparent = Grandparent(tag);
    const Container* lights = grandparent ? grandparent->FindChild("lights") : nullptr;
    if (!lights) {
        Handler().AddError(&tag, Text<Msg::NoLightsContainer>());
        return false;
    }
    bool ok = true;
    for (double d : ValueList(tag.value)) {
        // A double outside the long long range cannot be cast, so it is clamped first, and NaN or
        // infinity becomes 0; fractions are cut, so 2.7 looks for light "2".
        const long long number = std::isfinite(d) ? (long long)std::clamp(d, -1e18, 1e18) : 0;
        // The loop does not stop at a missing light, so each missing number gets its own error.
        if (!lights->FindChild(Nox::PString(std::to_string(number)))) {
            Handler().AddError(&tag, Text<Msg::LightMissing>(number));
            ok = false;
        }
    }
    return ok;
}

bool MustBePaired(Tag& tag, const SoupRef& parameters)
{
    // Only the exact text "0" is exempt; "0.0" still has to be paired.
    if (tag.name.view() == "initial-count" && tag.value == "0")
        return true;
    // The parameters "0" and "1" name the two tags, and both must be in the tag's container. Each
    // missing one gives its own error, so two are reported when both are absent.
    const std::string first = parameters.GetString("0");
    const std::string second = parameters.GetString("1");
    const bool hasFirst = tag.container->HasTag(Nox::PString(first));
    const bool hasSecond = tag.container->HasTag(Nox::PString(second));
    if (!hasFirst)
        Handler().AddError(&tag, Text<Msg::NotPaired>(second, first));
    if (!hasSecond)
        Handler().AddError(&tag, Text<Msg::NotPaired>(first, second));
    return hasFirst && hasSecond;
}

bool UniqueNames(Container& container, const SoupRef&)
{
    bool ok = true;
    std::unordered_set<Nox::PString> seen;
    for (const auto& child : container.children) {
        // The first name wins; each later repeat is reported on the repeated entry.
        if (!seen.insert(child->name).second) {
            Handler().AddError(child.get(), Text<Msg::DuplicateName>(child->name, container.name));
            ok = false;
        }
    }
    // Children and tags are checked separately, so a child and a tag may share a name.
    seen.clear();
    for (const auto& tag : container.tags) {
        if (!seen.insert(tag->name).second) {
            Handler().AddError(tag.get(), Text<Msg::DuplicateName>(tag->name, container.name));
            ok = false;
        }
    }
    return ok;
}

bool HasValidTextureFile(Container& container, const SoupRef&)
{
    if (AssetInArchive())
        return true;
    // Only the first "texture" or "asset-filename" tag decides the result; any later one is never
    // looked at.
    for (const auto& tag : container.tags) {
        if (tag->name.view() != "texture" && tag->name.view() != "asset-filename")
            continue;
        if (!tag->value.empty() &&
            FolderHoldsFile(DataManager::Instance().AssetFolder(), WithExtension(tag->value, ".texture")))
            return true;
        Handler().AddError(tag.get(), Text<Msg::TextureFileMissing>(tag->value));
        return false;
    }
    // No such tag was found, so the error goes on the container.
    Handler().AddError(&container, Text<Msg::NoTextureTag>());
    return false;
}

} // namespace

std::vector<double> ValueList(std::string_view value)
{
    std::vector<double> numbers;
    size_t start = 0;
    while (true) {
        const size_t end = value.find_first_of(" ,", start);
        // A piece runs to the next space or comma, or to the end, so the list always holds at
        // least one number: "" gives {0} and "3," gives {3, 0}.
        numbers.push_back(LeadingNumber(value.substr(start, end == std::string_view::npos ? value.npos : end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return numbers;
}

std::string WithExtension(std::string_view name, std::string_view extension)
{
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    std::string out(name);
    // Only a dot after the last slash is an extension, so "dir.v2/foo" becomes
    // "dir.v2/foo.texture" while "a/b.tga" becomes "a/b.texture".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        out.erase(dot);
    out += extension;
    return out;
}

bool FolderHoldsFile(const std::string& folder, std::string_view name)
{
    std::string relative(name);
    // Backslashes become slashes, so a subfolder written either way is split off the same way.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::string directory = folder;
    const size_t slash = relative.find_last_of('/');
    std::string fileName = relative;
    if (slash != std::string::npos) {
        // The subfolder joins the folder path: "tex/a.texture" under folder F searches F/tex for
        // "a.texture".
        directory += "/" + relative.substr(0, slash);
        fileName = relative.substr(slash + 1);
    }
    // A name ending in a slash leaves no file name to find.
    if (fileName.empty())
        return false;
    Nox::File::Find find;
    // Lists every entry of the directory and skips folders. If the directory cannot be opened, the
    // loop never runs and the result is false.
    for (bool ok = find.Open(directory + "/*"); ok; ok = find.Next())
        if (!find.IsFolder() && Nox::EqualsIgnoreCase(find.GetName(), fileName))
            return true;
    return false;
}

TagRule TagRuleByName(std::string_view keyword)
{
    // Keywords must match exactly, case included; a linear scan of the table is used.
    static constexpr std::pair<std::string_view, TagRule> kRules[] = {
        {"istracksidetype", IsTracksideType},
        {"needcollatemeshes", NeedCollateMeshes},
        {"ispositive", IsPositive},
        {"isnotzero", IsNotZero},
        {"scriptfileexists", ScriptFileExists},
        {"range", Range},
        {"arraysize", ArraySize},
        {"notownparent", NotOwnParent},
        {"mustbeownparent", MustBeOwnParent},
        {"mustbeinlightcontainer", MustBeInLightContainer},
        {"mustbepaired", MustBePaired},
    };
    for (const auto& [name, rule] : kRules)
        if (name == keyword)
            return rule;
    return nullptr;
}

ContainerRule ContainerRuleByName(std::string_view keyword)
{
    // Only these two keywords name container rules; a keyword can name a tag rule, a container
    // rule or neither.
    if (keyword == "uniquenames")
        return UniqueNames;
    if (keyword == "hasvalidtexturefile")
        return HasValidTextureFile;
    return nullptr;
}

} // namespace KMXLib

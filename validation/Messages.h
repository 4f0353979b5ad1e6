// The numbered validation messages: pinned numbers, the arguments each takes, and safe formatting.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/PString.h"

namespace KMXLib {

// Message numbers are the contract with the string tables: never renumber or reuse one.
enum class Msg : int {
    AnimationWithoutMesh = 88,
    AnimationExtension = 93,
    ImageExtension = 94,
    MeshExtension = 95,
    EmptyFilePath = 96,
    EmptyTagName = 97,
    EmptyCombobox = 101,
    EmptyListbox = 102,
    EmptyString = 103,
    AttachmentNotOnMesh = 104,
    UnknownTag = 107,
    SmokeSpecNotContainer = 108,
    TagTypeTrace = 109,
    SpecMissing = 110,
    KindHasNoSpec = 112,
    ValueIsNotContainer = 113,
    CompulsoryMissing = 114,
    KindMissing = 115,
    NotAnOption = 116,
    ObsoleteTag = 117,
    NoAttParent = 118,
    AliasUsed = 119,
    ProgressiveMesh = 122,
    MeshNotInArchive = 131,
    MeshNotLoadable = 132,
    TextureMissing = 133,
    AnimationFailed4 = 140,
    AnimationFailed3 = 141,
    AnimationFailed2 = 142,
    MeshHasNoSkeleton = 143,
    TextureOutsideAsset = 144,
    CacheFolder = 145,
    DuplicateName = 149,
    NotTracksideType = 153,
    NoTypeTag = 154,
    NeedsCollateMeshes = 155,
    Negative = 156,
    Zero = 157,
    OutOfRange = 158,
    OwnParent = 160,
    NotParentAttachment = 161,
    LightMissing = 162,
    NoLightsContainer = 163,
    NotPaired = 164,
    NullKuid = 165,
    KuidNotInDatabase = 166,
    KuidWrongCategory = 167,
    KuidNotLocal = 168,
    TextureDescriptionMissing = 186,
    AlphaSizeMismatch = 189,
    NotPowerOfTwo = 190,
    BadImage = 191,
    ScriptMissing = 197,
    WrongCount = 198,
    NotInSource = 199,
    LodOneLevel = 200,
    LodMeasureLow = 201,
    LodNoAttachments = 202,
    TextureFileMissing = 203,
    NoTextureTag = 204,
    NestedTooDeep = 205,
    InheritCycle = 206,
};

// What each message is formatted with: one letter per argument, in order. 's' a text, 'd' an
// integer, 'f' a floating-point number (passed as double).
struct MessageSignature {
    Msg message;
    std::string_view args;
};

inline constexpr MessageSignature kMessageSignatures[] = {
    {Msg::AnimationWithoutMesh, "s"},      {Msg::AnimationExtension, ""},
    {Msg::ImageExtension, ""},             {Msg::MeshExtension, ""},
    {Msg::EmptyFilePath, "ss"},            {Msg::EmptyTagName, "ss"},
    {Msg::EmptyCombobox, "ss"},            {Msg::EmptyListbox, "ss"},
    {Msg::EmptyString, "ss"},              {Msg::AttachmentNotOnMesh, "sss"},
    {Msg::UnknownTag, "ss"},               {Msg::SmokeSpecNotContainer, ""},
    {Msg::TagTypeTrace, "ss"},             {Msg::SpecMissing, "s"},
    {Msg::KindHasNoSpec, ""},              {Msg::ValueIsNotContainer, "s"},
    {Msg::CompulsoryMissing, "s"},         {Msg::KindMissing, ""},
    {Msg::NotAnOption, "ss"},              {Msg::ObsoleteTag, "ss"},
    {Msg::NoAttParent, "s"},               {Msg::AliasUsed, ""},
    {Msg::ProgressiveMesh, ""},            {Msg::MeshNotInArchive, "s"},
    {Msg::MeshNotLoadable, "s"},           {Msg::TextureMissing, "s"},
    {Msg::AnimationFailed4, "s"},          {Msg::AnimationFailed3, "s"},
    {Msg::AnimationFailed2, "s"},          {Msg::MeshHasNoSkeleton, "s"},
    {Msg::TextureOutsideAsset, "ss"},      {Msg::CacheFolder, ""},
    {Msg::DuplicateName, "ss"},            {Msg::NotTracksideType, "sss"},
    {Msg::NoTypeTag, "sss"},               {Msg::NeedsCollateMeshes, "ss"},
    {Msg::Negative, "s"},                  {Msg::Zero, "s"},
    {Msg::OutOfRange, "sff"},              {Msg::OwnParent, ""},
    {Msg::NotParentAttachment, "ss"},      {Msg::LightMissing, "d"},
    {Msg::NoLightsContainer, ""},          {Msg::NotPaired, "ss"},
    {Msg::NullKuid, "s"},                  {Msg::KuidNotInDatabase, "s"},
    {Msg::KuidWrongCategory, "s"},         {Msg::KuidNotLocal, "s"},
    {Msg::TextureDescriptionMissing, "s"}, {Msg::AlphaSizeMismatch, "s"},
    {Msg::NotPowerOfTwo, "s"},             {Msg::BadImage, "s"},
    {Msg::ScriptMissing, "s"},             {Msg::WrongCount, "sdd"},
    {Msg::NotInSource, "sss"},             {Msg::LodOneLevel, "s"},
    {Msg::LodMeasureLow, "s"},             {Msg::LodNoAttachments, "s"},
    {Msg::TextureFileMissing, "s"},        {Msg::NoTextureTag, ""},
    {Msg::NestedTooDeep, "sd"},            {Msg::InheritCycle, "s"},
};

constexpr std::string_view SignatureOf(Msg message)
{
    for (const MessageSignature& s : kMessageSignatures)
        if (s.message == message)
            return s.args;
    return "?";
}

// One formatting argument.
using MessageArg = std::variant<std::string, long long, double>;

// Formats a printf-style text with type-checked formatting. A text whose conversions do not fit
// the arguments (wrong count or type, a width or precision above 255, an unknown conversion)
// gives the raw text followed by the arguments instead, so a damaged table never crashes or
// loses what the finding was about.
std::string FormatMessageText(std::string_view format, const std::vector<MessageArg>& args);

// The conversion letters of a printf-style text ("%s" -> 's', "%5.2f" -> 'f', "%i" -> 'd');
// "%%" is skipped. Positional conversions ("%1$s") and anything unknown give "?".
std::string ConversionsOf(std::string_view format);

namespace detail {
template <typename T>
constexpr char ArgKind()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return '?';
    else if constexpr (std::is_integral_v<U>)
        return 'd';
    else if constexpr (std::is_floating_point_v<U>)
        return 'f';
    else if constexpr (std::is_convertible_v<const U&, std::string_view> || std::is_same_v<U, Nox::PString>)
        return 's';
    else
        return '?';
}

template <Msg M, typename... A>
constexpr bool ArgsMatch()
{
    constexpr std::string_view sig = SignatureOf(M);
    if (sig.size() != sizeof...(A))
        return false;
    constexpr char kinds[] = {ArgKind<A>()..., '\0'};
    for (size_t i = 0; i < sizeof...(A); ++i)
        if (kinds[i] != sig[i])
            return false;
    return true;
}

inline MessageArg ToArg(const Nox::PString& s) { return s.str(); }
inline MessageArg ToArg(std::string_view s) { return std::string(s); }
inline MessageArg ToArg(const std::string& s) { return s; }
inline MessageArg ToArg(const char* s) { return std::string(s ? s : ""); }
template <std::integral T>
MessageArg ToArg(T v) { return static_cast<long long>(v); }
template <std::floating_point T>
MessageArg ToArg(T v) { return static_cast<double>(v); }
} // namespace detail

// The text of message `number` from the validation string table formatted with `args`.
Nox::PString FormatMessage(int number, const std::vector<MessageArg>& args);

// The text of message M; the arguments are checked against its signature when compiling.
template <Msg M, typename... A>
Nox::PString Text(const A&... args)
{
    static_assert(detail::ArgsMatch<M, A...>(), "arguments do not match the message's signature");
    return FormatMessage(static_cast<int>(M), std::vector<MessageArg>{detail::ToArg(args)...});
}

} // namespace KMXLib

// Formatting of the numbered validation messages from their printf-style texts.
#include "validation/Messages.h"

#include <fmt/args.h>
#include <fmt/printf.h>

#include <optional>

#include "validation/DataManager.h"

namespace KMXLib {

namespace {

// Widths and precisions above this are refused: a damaged text must not make one finding
// allocate megabytes.
constexpr int kMaxWidth = 255;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at format[i]; false when it exceeds kMaxWidth.
bool ReadBoundedNumber(std::string_view format, size_t& i)
{
    // Stops as soon as the value passes 255, so a long digit run cannot overflow: "%300s" fails at
    // its third digit, while "%255s" passes and leaves i on the 's'.
    long value = 0;
    while (i < format.size() && IsDigit(format[i])) {
        value = value * 10 + (format[i] - '0');
        if (value > kMaxWidth)
            return false;
        ++i;
    }
    return true;
}

char KindOfArg(const MessageArg& arg)
{
    if (std::holds_alternative<std::string>(arg))
        return 's';
    if (std::holds_alternative<long long>(arg))
        return 'd';
    // double is the one alternative left after the two tests above.
    return 'f';
}

std::string ArgText(const MessageArg& arg)
{
    if (const auto* s = std::get_if<std::string>(&arg))
        return *s;
    if (const auto* i = std::get_if<long long>(&arg))
        return std::to_string(*i);
    return fmt::format("{}", std::get<double>(arg));
}

// A text whose conversions are all a plain "%s" (or "%%") filled with as many text arguments,
// as printf would fill it; nullopt for any other text or arguments. Most messages are such.
std::optional<std::string> FilledWithTexts(std::string_view format, const std::vector<MessageArg>& args)
{
    std::string out;
    out.reserve(format.size() + 64);
    size_t next = 0;
    // Argument texts are appended verbatim and never scanned, so a '%' inside an argument stays as
    // it is; "%5s" or "%d" yields nullopt.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // A lone '%' at the end reads as '\0', which is not 's' and gives nullopt.
        const char conversion = i + 1 < format.size() ? format[++i] : '\0';
        if (conversion == '%') {
            out += '%';
            continue;
        }
        const std::string* text = conversion == 's' && next < args.size() ? std::get_if<std::string>(&args[next]) : nullptr;
        if (!text)
            return std::nullopt;
        out += *text;
        ++next;
    }
    // Extra arguments also send the text to the checked path below.
    if (next != args.size())
        return std::nullopt;
    return out;
}

// "Bad %q" with argument "x" gives "Bad %q x".
std::string RawWithArgs(std::string_view format, const std::vector<MessageArg>& args)
{
    std::string out(format);
    for (const MessageArg& arg : args) {
        out += ' ';
        out += ArgText(arg);
    }
    return out;
}

} // namespace

// Follows printf's order per conversion: flags, width, precision, length modifiers, conversion
// letter; "%-08.3f and %s" gives "fs".
std::string ConversionsOf(std::string_view format)
{
    std::string kinds;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        // A positional argument ("%1$s") cannot be checked against the argument order.
        size_t digits = i;
        while (digits < format.size() && IsDigit(format[digits]))
            ++digits;
        if (digits > i && digits < format.size() && format[digits] == '$')
            return kinds + '?';
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            ++i;
        // A '*' width consumes an extra argument, which one letter per argument cannot express.
        if (i < format.size() && format[i] == '*')
            return kinds + '?';
        if (!ReadBoundedNumber(format, i))
            return kinds + '?';
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (i < format.size() && format[i] == '*')
                return kinds + '?';
            if (!ReadBoundedNumber(format, i))
                return kinds + '?';
        }
        // Length modifiers are dropped, so "%lld" gives 'd' and "%Lf" gives 'f'.
        while (i < format.size() && std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos)
            ++i;
        if (i >= format.size())
            return kinds + '?';
        const char c = format[i];
        // '%c' counts as an integer conversion.
        if (std::string_view("diuxXoc").find(c) != std::string_view::npos)
            kinds += 'd';
        else if (std::string_view("fFeEgGaA").find(c) != std::string_view::npos)
            kinds += 'f';
        else if (c == 's')
            kinds += 's';
        else
            return kinds + '?';
    }
    return kinds;
}

std::string FormatMessageText(std::string_view format, const std::vector<MessageArg>& args)
{
    if (std::optional<std::string> filled = FilledWithTexts(format, args))
        return std::move(*filled);
    const std::string kinds = ConversionsOf(format);
    // A trailing '?' never equals a KindOfArg letter, so any '?' makes `fits` false and the raw
    // text is returned.
    bool fits = kinds.size() == args.size();
    for (size_t i = 0; fits && i < args.size(); ++i)
        fits = kinds[i] == KindOfArg(args[i]);
    if (!fits)
        return RawWithArgs(format, args);

    fmt::dynamic_format_arg_store<fmt::printf_context> store;
    for (const MessageArg& arg : args) {
        if (const auto* s = std::get_if<std::string>(&arg))
            store.push_back(*s);
        else if (const auto* i = std::get_if<long long>(&arg))
            store.push_back(*i);
        else
            store.push_back(std::get<double>(arg));
    }
    // A format_error from fmt still falls back to the raw text with its arguments.
    try {
        return fmt::vsprintf(fmt::string_view(format.data(), format.size()),
                             fmt::basic_format_args<fmt::printf_context>(store));
    } catch (const fmt::format_error&) {
        return RawWithArgs(format, args);
    }
}

Nox::PString FormatMessage(int number, const std::vector<MessageArg>& args)
{
    // The text comes from the DataManager singleton's validation table.
    const Nox::PString text = DataManager::Instance().GetValidationText(number);
    return Nox::PString(FormatMessageText(text.view(), args));
}

} // namespace KMXLib

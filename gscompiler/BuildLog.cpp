// BuildLog: the ordered lines a compile run collects, and the reporting operations that fill it.
#include "gscompiler/BuildLog.h"

#include <cstdarg>

namespace GSCompiler {

std::string BuildLog::Text() const
{
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void GSCompileContext::Report(bool error, bool warning, int line, const char* format, ...)
{
    if (error)
        ++errors_;
    if (warning)
        ++warnings_;
    char message[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (log_)
        log_->Append(unitName_ + "(" + std::to_string(line) + ") : " + message);
}

void GSCompileContext::Plain(std::string_view text)
{
    if (log_)
        log_->Append(text.substr(0, kMaxMessage));
}

}  // namespace GSCompiler

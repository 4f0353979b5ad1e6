// BuildLog: the ordered lines a compile run collects, and the reporting operations that fill it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace GSCompiler {

// Every diagnostic, banner and summary of a run, oldest first. Nothing is
// printed while compiling; the driver flushes the log at the end.
class BuildLog {
 public:
    void Append(std::string_view line) { lines_.emplace_back(line); }
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    // All lines, each followed by a newline.
    std::string Text() const;
    void Clear() { lines_.clear(); }

 private:
    std::vector<std::string> lines_;
};

// The state a compilation shares between its phases for reporting: the error
// and warning counters and the name of the unit being compiled.
class GSCompileContext {
 public:
    static constexpr size_t kMaxMessage = 255;

    explicit GSCompileContext(BuildLog* log = nullptr) : log_(log) {}

    // Counts an error and/or a warning, formats the message (cut at 255
    // characters) and appends "<unit>(<line>) : <message>".
    void Report(bool error, bool warning, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Appends a ready text (cut at 255 characters) without counting it.
    void Plain(std::string_view text);
    // Appends a ready text as Plain does and counts it as an error.
    void PlainError(std::string_view text)
    {
        ++errors_;
        Plain(text);
    }

    int Errors() const noexcept { return errors_; }
    int Warnings() const noexcept { return warnings_; }
    void SetUnitName(std::string_view name) { unitName_ = name; }
    const std::string& UnitName() const noexcept { return unitName_; }
    BuildLog* Log() const noexcept { return log_; }
    void ResetCounters() { errors_ = warnings_ = 0; }

 private:
    BuildLog* log_;
    std::string unitName_;
    int errors_ = 0;
    int warnings_ = 0;
};

}  // namespace GSCompiler

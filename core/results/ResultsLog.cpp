// Results log: adding entries with placeholder substitution, copying, and the console report.
#include "core/results/ResultsLog.h"

#include "core/SubstituteVariable.h"

#include <ostream>

namespace {

// Only the ASCII letters a to z are raised and every other byte stays, so a variable named "kuid"
// fills the placeholder "$(KUID)".
std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// The KUID shown on a result line: the property's value read back as a KUID, so an entry without
// an asset (or with a value that is no KUID) shows "<NULL>".
std::string AssetText(const VelmarPropertyRef& property)
{
    if (!property)
        return KUID::Null.ToTagText();
    return KUID::Parse(property->ValueAsText(), false).ToTagText();
}

} // namespace

// The last message goes out under the lock while the log is still whole. The recursive mutex lets
// a subscriber read the log back from inside ReceiveMessage on the same thread. Dropping
// subscribers and then leaving every source means neither side keeps a pointer to this object.
ResultsLog::~ResultsLog()
{
    {
        std::lock_guard guard(lock_);
        NotifySubscribers("list-destroyed");
    }
    DropSubscribers();
    UnsubscribeFromAll();
}

void ResultsLog::AddResult(ResultSeverity severity, VelmarPropertyRef property, std::string_view message,
                           const ResultVariables* variables)
{
    std::lock_guard guard(lock_);
    ResultEntry entry;
    entry.severity = severity;
    // A given property wins. Without one, the entry takes the innermost pushed context, and with
    // an empty stack it has no property.
    entry.property = property ? std::move(property) : (context_.empty() ? nullptr : context_.back());
    entry.message.assign(message);
    if (variables) {
        // Variables are applied in list order, and each one rewrites the message as the one before
        // left it.
        for (size_t i = 0; i < variables->Count(); ++i)
            SubstituteVariable(variables->ValueText(i), entry.message, UpperAscii(variables->Name(i)));
    }
    entries_.push_back(std::move(entry));
    // Comment entries fall to the default case and are counted nowhere.
    switch (severity) {
    case ResultSeverity::Warning: ++warnings_; break;
    case ResultSeverity::Error: ++errors_; break;
    case ResultSeverity::Success: ++successes_; break;
    default: break;
    }
    // Any new entry marks the log unprinted again. A fresh log starts out printed, so an empty log
    // never reads as pending.
    printed_ = false;
    // Subscribers are called with the lock held, before AddResult returns.
    NotifySubscribers("list-updated");
}

void ResultsLog::PushContext(VelmarPropertyRef property)
{
    std::lock_guard guard(lock_);
    context_.push_back(std::move(property));
}

void ResultsLog::PopContext()
{
    std::lock_guard guard(lock_);
    if (!context_.empty())
        context_.pop_back();
}

void ResultsLog::CopyFrom(const ResultsLog& other)
{
    if (&other == this)
        return;
    // Both locks at once, deadlock-free even when two logs copy each other concurrently.
    std::scoped_lock guard(lock_, other.lock_);
    // The context stack is not copied, and no subscriber is notified.
    entries_ = other.entries_;
    warnings_ = other.warnings_;
    errors_ = other.errors_;
    successes_ = other.successes_;
    // The copy is unprinted even when `other` was printed.
    printed_ = false;
}

std::string_view ResultsLog::SeverityPrefix(ResultSeverity severity)
{
    switch (severity) {
    case ResultSeverity::Comment: return "; ";
    case ResultSeverity::Warning: return "! ";
    case ResultSeverity::Error: return "- ";
    case ResultSeverity::Success: return "+ ";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

std::string ResultsLog::FormatResults()
{
    std::lock_guard guard(lock_);
    // The flag is set under the lock before the report is built, so an entry added meanwhile waits
    // and then clears it again.
    printed_ = true;
    std::string report;
    // The summary counts come from the entries themselves. One error and two warnings give "OK (1
    // Errors, 2 Warnings)", and the line says OK whatever the counts.
    int errors = 0;
    int warnings = 0;
    for (const ResultEntry& entry : entries_) {
        report += SeverityPrefix(entry.severity);
        report += AssetText(entry.property);
        report += " : ";
        report += entry.message;
        report += '\n';
        if (entry.severity == ResultSeverity::Error)
            ++errors;
        else if (entry.severity == ResultSeverity::Warning)
            ++warnings;
    }
    report += "OK (" + std::to_string(errors) + " Errors, " + std::to_string(warnings) + " Warnings)\n";
    return report;
}

void ResultsLog::PrintResults(FILE* out)
{
    // The report is built under the lock but written after the lock is released, so a slow stream
    // does not hold up threads that are adding entries.
    std::string report = FormatResults();
    fwrite(report.data(), 1, report.size(), out);
}

void ResultsLog::PrintResults(std::ostream& out) { out << FormatResults(); }

std::vector<ResultEntry> ResultsLog::Entries() const
{
    std::lock_guard guard(lock_);
    return entries_;
}

size_t ResultsLog::EntryCount() const
{
    std::lock_guard guard(lock_);
    return entries_.size();
}

int32_t ResultsLog::WarningCount() const
{
    std::lock_guard guard(lock_);
    return warnings_;
}

int32_t ResultsLog::ErrorCount() const
{
    std::lock_guard guard(lock_);
    return errors_;
}

int32_t ResultsLog::SuccessCount() const
{
    std::lock_guard guard(lock_);
    return successes_;
}

bool ResultsLog::IsPrinted() const
{
    std::lock_guard guard(lock_);
    return printed_;
}

size_t ResultsLog::ContextDepth() const
{
    std::lock_guard guard(lock_);
    return context_.size();
}

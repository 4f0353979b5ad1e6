// The validation findings list with its duplicate suppression.
#include "validation/ErrorHandler.h"

#include <memory>

#include "core/VelmarLog.h"

namespace KMXLib {

namespace {
// The handler of the process, made by CreateErrorHandler, dropped by DeleteErrorHandler and
// reached through Handler().
std::unique_ptr<ErrorHandler> g_handler;
}

size_t ErrorHandler::KeyHash::operator()(const Key& k) const noexcept
{
    // Mixes the subject pointer, the identity of the interned message and the subject kind. Equal
    // keys must also compare equal field by field, so two messages sharing an identity count as
    // one text.
    size_t h = std::hash<const void*>()(k.subject);
    h ^= std::hash<const void*>()(k.message) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h ^ size_t(k.subjectKind);
}

// A tag wins over a container when a finding has both. The kind keeps a tag and a container at the
// same address apart.
ErrorHandler::Key ErrorHandler::KeyOf(const Finding& f)
{
    if (f.tag)
        return {f.tag, 2, f.message.Identity()};
    if (f.container)
        return {f.container, 1, f.message.Identity()};
    return {nullptr, 0, f.message.Identity()};
}

void ErrorHandler::Reset()
{
    entries_.clear();
    seen_.clear();
    messageCounts_.clear();
}

bool ErrorHandler::Add(Container* container, Tag* tag, const Nox::PString& message, Severity severity)
{
    Finding finding{container, tag, message, severity};
    // Severity is not part of the key, so a warning with the same text and subject as an earlier
    // error is dropped and reports false.
    if (!seen_.insert(KeyOf(finding)).second)
        return false;
    // Counts per message text feed IsNewMessage, whatever the subject.
    ++messageCounts_[message];
    entries_.push_back(std::move(finding));
    return true;
}

bool ErrorHandler::AddError(Container* s, const Nox::PString& m) { return Add(s, nullptr, m, Severity::Error); }
bool ErrorHandler::AddError(Tag* s, const Nox::PString& m) { return Add(nullptr, s, m, Severity::Error); }
bool ErrorHandler::AddError(const Nox::PString& m) { return Add(nullptr, nullptr, m, Severity::Error); }
bool ErrorHandler::AddWarning(Container* s, const Nox::PString& m) { return Add(s, nullptr, m, Severity::Warning); }
bool ErrorHandler::AddWarning(Tag* s, const Nox::PString& m) { return Add(nullptr, s, m, Severity::Warning); }
bool ErrorHandler::AddWarning(const Nox::PString& m) { return Add(nullptr, nullptr, m, Severity::Warning); }
bool ErrorHandler::AddNote(Container* s, const Nox::PString& m) { return Add(s, nullptr, m, Severity::Note); }
bool ErrorHandler::AddNote(Tag* s, const Nox::PString& m) { return Add(nullptr, s, m, Severity::Note); }
bool ErrorHandler::AddNote(const Nox::PString& m) { return Add(nullptr, nullptr, m, Severity::Note); }

bool ErrorHandler::IsNewMessage(const Nox::PString& message) const
{
    return messageCounts_.find(message) == messageCounts_.end();
}

// After entries are erased, their keys must leave seen_, or re-adding the same finding would still
// be suppressed; both indexes are recomputed from what remains.
void ErrorHandler::Rebuild()
{
    seen_.clear();
    messageCounts_.clear();
    for (const Finding& f : entries_) {
        seen_.insert(KeyOf(f));
        ++messageCounts_[f.message];
    }
}

void ErrorHandler::RemoveEntriesOf(const Tag* tag)
{
    const size_t before = entries_.size();
    // erase_if on a vector keeps the remaining findings in the order they were made.
    std::erase_if(entries_, [tag](const Finding& f) { return f.tag == tag; });
    if (entries_.size() != before)
        Rebuild();
}

void ErrorHandler::RemoveEntriesOf(const Container* container)
{
    const size_t before = entries_.size();
    // Findings made through the Tag* overloads carry a null container, so the findings on a
    // container's tags stay.
    std::erase_if(entries_, [container](const Finding& f) { return f.container == container; });
    if (entries_.size() != before)
        Rebuild();
}

void CreateErrorHandler()
{
    // A second call keeps the existing handler and its findings.
    if (!g_handler)
        g_handler = std::make_unique<ErrorHandler>();
}

void DeleteErrorHandler() { g_handler.reset(); }

bool HasErrorHandler() { return g_handler != nullptr; }

ErrorHandler& Handler()
{
    if (!g_handler)
        RaiseError("KMXLib::Handler> error handler not created");
    return *g_handler;
}

} // namespace KMXLib

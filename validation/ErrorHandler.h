// KMXLib::ErrorHandler: the process's list of validation findings, each kept once per subject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/PString.h"

namespace KMXLib {

class Container;
class Tag;

enum class Severity : int { Note = 0, Warning = 2, Error = 3 };

struct Finding {
    Container* container = nullptr; // subject container, or none
    Tag* tag = nullptr;             // subject tag, or none
    Nox::PString message;
    Severity severity = Severity::Error;
};

// Findings are appended in the order they are made. An entry with the same subject and the same
// text as an earlier one is dropped, so a rule met twice on one tag reports once. The duplicate
// check is a hash look-up, so a value producing a million findings stays linear.
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void Reset();

    virtual bool AddError(Container* subject, const Nox::PString& message);
    virtual bool AddError(Tag* subject, const Nox::PString& message);
    virtual bool AddError(const Nox::PString& message);
    virtual bool AddWarning(Container* subject, const Nox::PString& message);
    virtual bool AddWarning(Tag* subject, const Nox::PString& message);
    virtual bool AddWarning(const Nox::PString& message);
    virtual bool AddNote(Container* subject, const Nox::PString& message);
    virtual bool AddNote(Tag* subject, const Nox::PString& message);
    virtual bool AddNote(const Nox::PString& message);

    // Progress hooks of the binding; they record nothing. Trace gets a progress format with one
    // "%s" and its subject ("we're now doing the tag: %s"); TraceTagType gets the tag and the type
    // of message 109. Nothing is formatted unless an override wants the text.
    virtual bool Trace(std::string_view, const Nox::PString&) { return true; }
    virtual bool TraceTagType(const Nox::PString&, std::string_view) { return true; }

    // True when no entry holds that message text.
    virtual bool IsNewMessage(const Nox::PString& message) const;

    virtual void RemoveEntriesOf(const Tag* tag);
    virtual void RemoveEntriesOf(const Container* container);

    const std::vector<Finding>& Entries() const { return entries_; }

private:
    struct Key {
        const void* subject;
        int subjectKind; // 0 none, 1 container, 2 tag
        const void* message;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept;
    };

    bool Add(Container* container, Tag* tag, const Nox::PString& message, Severity severity);
    static Key KeyOf(const Finding& finding);
    void Rebuild();

    std::vector<Finding> entries_;
    std::unordered_set<Key, KeyHash> seen_;
    std::unordered_map<Nox::PString, size_t> messageCounts_;
};

// The process's handler, created at start-up. Handler() raises when none exists.
void CreateErrorHandler();
void DeleteErrorHandler();
ErrorHandler& Handler();
bool HasErrorHandler();

} // namespace KMXLib

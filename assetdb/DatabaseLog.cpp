// The database log: open and closed entry lists, task sections, the trim worker.
#include "assetdb/DatabaseLog.h"

#include "core/results/ResultsLog.h"
#include "engine/Time.h"

#include <algorithm>

// Sets the pending delay to 0 and takes the worker out under the lock, then pulses wake_ so a
// waiting worker rereads the delay, trims and returns. The join happens outside the lock because
// the worker needs lock_ to finish.
VLXLog::~VLXLog()
{
    std::unique_ptr<Nox::Thread> worker;
    {
        std::lock_guard guard(lock_);
        pendingDelayMs_ = 0;
        worker = std::move(worker_);
    }
    wake_.Pulse();
    if (worker)
        worker->Join();
    UnsubscribeFromAll();
    open_.clear();
    closed_.clear();
    tasks_.clear();
}

// Compares shared_ptr identity, so only the same entry object is found, never an equal copy.
std::vector<VLXLogEntryRef>::iterator VLXLog::FindOpen(const VLXLogEntryRef& entry)
{
    return std::find(open_.begin(), open_.end(), entry);
}

VLXLogEntryRef VLXLog::AddEntry(const std::optional<KUID>& kuid, const VLXLogEntryRef& parent, std::string_view text,
                                uint8_t type)
{
    // The mutex is recursive because ReceiveMessage calls AddEntry while already holding it.
    std::lock_guard guard(lock_);
    if (disabled_)
        return nullptr;
    auto entry = std::make_shared<VLXLogEntry>();
    entry->type = type;
    entry->kuid = kuid;
    entry->text = std::string(text);
    if (!parent) {
        entry->open = false;
        entry->level = 0;
        entry->sequence = ++sequence_;
        closed_.push_back(entry);
    } else {
        auto at = FindOpen(parent);
        if (at == open_.end())
            return nullptr;
        entry->level = uint8_t(parent->level + 1);
        entry->sequence = ++sequence_;
        entry->open = false;
        // The end of the parent's section: the first later entry that is not deeper than the parent.
        auto end = std::find_if(at + 1, open_.end(),
                                [&](const VLXLogEntryRef& e) { return e->level <= parent->level; });
        // Example: open levels [A0, B1, C1, D0] with parent A. The search passes B and C and stops
        // at D, so the entry lands between C and D. It is marked closed but stays in the open list
        // until its section closes.
        open_.insert(end, entry);
    }
    RequestTrim(false);
    return entry;
}

void VLXLog::UpdateEntry(const VLXLogEntryRef& entry, uint8_t type, const std::string* text, const KUID* kuid)
{
    std::lock_guard guard(lock_);
    if (disabled_ || FindOpen(entry) == open_.end())
        return;
    if (type != kTypeUnchanged)
        entry->type = type;
    if (text)
        entry->text = *text;
    if (kuid)
        entry->kuid = *kuid;
    // Every change takes the next counter value, so the highest sequence always marks the latest
    // change.
    entry->sequence = ++sequence_;
}

void VLXLog::CloseLocked(const VLXLogEntryRef& entry)
{
    auto at = FindOpen(entry);
    if (at == open_.end())
        return;
    entry->open = false;
    entry->sequence = ++sequence_;
    auto end = at + 1;
    // Example: closing S in [S0 open, a1, T1 open, b2]. T is still open, so S is only marked
    // closed and stays in the open list. It moves only when it is closed again.
    while (end != open_.end() && (*end)->level > entry->level) {
        if ((*end)->open)
            return;
        ++end;
    }
    for (auto it = at; it != end; ++it) {
        (*it)->sequence = ++sequence_;
        closed_.push_back(*it);
    }
    open_.erase(at, end);
}

void VLXLog::CloseEntry(const VLXLogEntryRef& entry)
{
    std::lock_guard guard(lock_);
    if (!disabled_)
        CloseLocked(entry);
}

VLXLogEntryRef VLXLog::OpenTaskSection(std::string_view text, ResultsLog& task)
{
    std::lock_guard guard(lock_);
    if (disabled_)
        return nullptr;
    auto entry = std::make_shared<VLXLogEntry>();
    entry->text = std::string(text);
    entry->sequence = ++sequence_;
    open_.push_back(entry);
    RequestTrim(false);
    // The key is the task as a message source, which ReceiveMessage matches against
    // message.sender. mirrored starts at 0, so the first update copies every result. Opening a
    // second section for the same task replaces the mapping and leaves the older section open.
    tasks_[&task] = TaskSection{entry, &task, 0};
    SubscribeTo(task);
    return entry;
}

void VLXLog::ReceiveMessage(const NuMessageData& message)
{
    std::lock_guard guard(lock_);
    auto it = tasks_.find(message.sender);
    if (disabled_ || it == tasks_.end())
        return;
    TaskSection& mapped = it->second;
    if (message.name == "list-updated") {
        std::vector<ResultEntry> entries = mapped.task->Entries();
        // If the task's list shrank (5 mirrored, now 3), mirroring restarts and all 3 are added
        // again.
        if (entries.size() < mapped.mirrored)
            mapped.mirrored = 0;
        for (size_t i = mapped.mirrored; i < entries.size(); ++i) {
            const ResultEntry& result = entries[i];
            std::optional<KUID> kuid;
            if (auto asset = dynamic_cast<const VelmarPropertyAssetID*>(result.property.get()))
                kuid = asset->Kuid();
            // Warning maps to 1 and Error to 2; every other severity maps to 0, matching
            // VLXLogEntry::type.
            uint8_t type = result.severity == ResultSeverity::Warning ? 1 : result.severity == ResultSeverity::Error ? 2 : 0;
            AddEntry(kuid, mapped.section, result.message, type);
        }
        mapped.mirrored = entries.size();
    } else if (message.name == "list-destroyed" || message.name == "pipe-closed") {
        if (mapped.task->ErrorCount() > 0)
            mapped.section->type = 2;
        else if (mapped.task->WarningCount() > 0)
            mapped.section->type = 1;
        // The section is copied first because erasing the mapping invalidates `mapped`.
        VLXLogEntryRef section = mapped.section;
        tasks_.erase(it);
        CloseLocked(section);
    }
}

void VLXLog::Shutdown()
{
    std::unique_ptr<Nox::Thread> worker;
    {
        std::lock_guard guard(lock_);
        disabled_ = true;
        // Open entries keep their old sequence numbers when moved; disabled_ then blocks all
        // further adds, updates and closes.
        for (const VLXLogEntryRef& entry : open_) {
            entry->open = false;
            closed_.push_back(entry);
        }
        open_.clear();
        // The immediate request sets the delay to 0, so a worker that is already sleeping trims on
        // its next loop instead of waiting.
        RequestTrim(true);
        worker = std::move(worker_);
    }
    // The trim runs at once; joining it here leaves no thread of a closed database behind (a
    // process forked later could not join it).
    if (worker)
        worker->Join();
}

bool VLXLog::IsDisabled() const
{
    std::lock_guard guard(lock_);
    return disabled_;
}

// The open list and the task mappings are kept. Restore calls this under the same recursive lock.
void VLXLog::Clear()
{
    std::lock_guard guard(lock_);
    closed_.clear();
    sequence_ = 0;
}

VLXLogSnapshot VLXLog::Snapshot() const
{
    std::lock_guard guard(lock_);
    VLXLogSnapshot snapshot;
    snapshot.sequence = sequence_;
    snapshot.entries.reserve(closed_.size());
    for (const VLXLogEntryRef& entry : closed_) {
        VLXLogRecord record;
        record.type = entry->type;
        record.hasKuid = entry->kuid.has_value();
        // hasKuid records whether a KUID is present; KUID::Null only fills the field when it is
        // absent.
        record.kuid = entry->kuid.value_or(KUID::Null);
        record.text = entry->text;
        record.level = entry->level;
        record.sequence = entry->sequence;
        snapshot.entries.push_back(std::move(record));
    }
    return snapshot;
}

// Replaces only the closed list and the counter; open entries are left as they are.
void VLXLog::Restore(const VLXLogSnapshot& snapshot)
{
    std::lock_guard guard(lock_);
    Clear();
    sequence_ = snapshot.sequence;
    for (const VLXLogRecord& record : snapshot.entries) {
        auto entry = std::make_shared<VLXLogEntry>();
        entry->type = record.type;
        if (record.hasKuid)
            entry->kuid = record.kuid;
        entry->text = record.text;
        entry->open = false;
        entry->level = record.level;
        entry->sequence = record.sequence;
        closed_.push_back(std::move(entry));
    }
}

// Returns copies so callers can read them without holding the lock.
std::vector<VLXLogEntry> VLXLog::OpenEntries() const
{
    std::lock_guard guard(lock_);
    std::vector<VLXLogEntry> copy;
    for (const VLXLogEntryRef& entry : open_)
        copy.push_back(*entry);
    return copy;
}

std::vector<VLXLogEntry> VLXLog::ClosedEntries() const
{
    std::lock_guard guard(lock_);
    std::vector<VLXLogEntry> copy;
    for (const VLXLogEntryRef& entry : closed_)
        copy.push_back(*entry);
    return copy;
}

uint32_t VLXLog::Sequence() const
{
    std::lock_guard guard(lock_);
    return sequence_;
}

// Called with lock_ held. The delay is 0 when immediate, or once more than 100 requests have
// arrived since the last trim that removed entries; otherwise it is 2000 ms. The count resets only
// when a trim removed something, so with fewer than kMaxEntries every later request trims at once.
void VLXLog::RequestTrim(bool immediate)
{
    ++trimRequests_;
    pendingDelayMs_ = (immediate || trimRequests_ > 100) ? 0 : kTrimDelayMs;
    wake_.Pulse();
    if (workerRunning_)
        return;
    workerRunning_ = true;
    // A worker that has finished set workerRunning_ to false before returning, so this join only
    // waits for its thread to exit.
    if (worker_)
        worker_->Join();
    worker_ = std::make_unique<Nox::Thread>([this] { TrimWorker(); });
    worker_->Resume();
}

void VLXLog::TrimWorker()
{
    for (;;) {
        int delay;
        {
            std::lock_guard guard(lock_);
            // Each wait uses the latest delay, so requests that keep arriving push the trim back
            // until a quiet spell passes or the delay is 0.
            delay = pendingDelayMs_;
            if (delay == 0) {
                Trim();
                workerRunning_ = false;
                return;
            }
            pendingDelayMs_ = 0;
        }
        // Waits on wake_ outside the lock, so other callers can add entries meanwhile.
        wake_.Wait(delay);
    }
}

bool VLXLog::Trim()
{
    // Example: levels [0,1,1,0] skip index 0, which is followed by a deeper entry, and remove
    // index 1. The last element always qualifies.
    auto removeOne = [](std::vector<VLXLogEntryRef>& list) {
        // The first entry not directly followed by a deeper one: a section goes after its entries.
        for (size_t i = 0; i < list.size(); ++i) {
            if (i + 1 < list.size() && list[i + 1]->level > list[i]->level)
                continue;
            list.erase(list.begin() + ptrdiff_t(i));
            return true;
        }
        return false;
    };
    bool removed = false;
    while (open_.size() + closed_.size() > kMaxEntries) {
        // Closed entries go first; the open list is trimmed only when the closed list is empty.
        if (!removeOne(closed_.empty() ? open_ : closed_))
            break;
        removed = true;
    }
    if (removed) {
        pendingDelayMs_ = 0;
        trimRequests_ = 0;
    }
    return removed;
}

void VLXLog::WaitForTrimWorker()
{
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!workerRunning_)
                return;
        }
        // Polls every 5 ms and holds the lock only for the check.
        Nox::Time::Delay(5);
    }
}

VLXLog& VLXDatabaseLog()
{
    // A function-local static, built on first call and destroyed at process exit.
    static VLXLog log;
    return log;
}

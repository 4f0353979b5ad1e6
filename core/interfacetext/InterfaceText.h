// InterfaceTextDB: the message texts named by "$" keys, a key-to-text table filled once by a loader.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/RWLock.h"
#include "engine/PString.h"

class InterfaceTextDB {
public:
    static constexpr const char* kFileName = "interfacetext.chump";
    static constexpr const char* kSourceName = "data";
    // Misses reported to the engine log; later misses stay silent.
    static constexpr int kMaxMissingReports = 10;

    // Fills an empty table (with AddText). The table knows no file format: the loader that
    // reads the interface-text files lives with the soups.
    using Loader = void (*)(InterfaceTextDB& table);

    InterfaceTextDB() = default;
    virtual ~InterfaceTextDB() = default;
    InterfaceTextDB(const InterfaceTextDB&) = delete;
    InterfaceTextDB& operator=(const InterfaceTextDB&) = delete;

    // The process's table, filled on first use by the loader given to SetProcessLoader.
    static InterfaceTextDB& Instance();
    // Chooses how the process's table is filled; set once at start-up, before the first lookup.
    static void SetProcessLoader(Loader loader);

    // Runs `loader` unless a load was already attempted (a failed load is not retried). A null
    // loader does nothing, so a later call with a real one still loads.
    void EnsureLoaded(Loader loader);
    // Stores the text of `key` unless the key already has one: the first text of a key wins.
    void AddText(std::string_view key, std::string text);
    // The text stored for `key` (case-sensitive, keys include the leading '$'). A missing key or
    // an empty text gives the key itself and, with warnIfMissing, counts as a miss. An empty key
    // is returned unchanged. No placeholder is filled here.
    std::string GetString(const Nox::PString& key, bool warnIfMissing);

    int MissingKeyCount() const { return m_missing.load(); }

private:
    RWLock m_lock;
    std::unordered_map<std::string, std::string> m_texts;
    std::atomic<bool> m_loaded{false};  // set once the first load attempt is over
    std::atomic<int> m_missing{0};
};

// The text in force for a message key, through the process's table.
std::string LocalizeText(const Nox::PString& key);

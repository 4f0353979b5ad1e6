// The interface-text table: filling it once and looking up message keys.
#include "core/interfacetext/InterfaceText.h"

#include "core/VelmarLog.h"

namespace {
std::atomic<InterfaceTextDB::Loader> g_processLoader{nullptr};
}

InterfaceTextDB& InterfaceTextDB::Instance()
{
    static InterfaceTextDB s_db;
    s_db.EnsureLoaded(g_processLoader.load(std::memory_order_acquire));
    return s_db;
}

void InterfaceTextDB::SetProcessLoader(Loader loader) { g_processLoader.store(loader, std::memory_order_release); }

void InterfaceTextDB::EnsureLoaded(Loader loader)
{
    // Once loaded, lookups need only the shared lock, so they run in parallel.
    if (loader == nullptr || m_loaded.load(std::memory_order_acquire)) return;
    RWLockHold hold(m_lock, true);
    if (m_loaded.load(std::memory_order_relaxed)) return;
    m_texts.clear();
    loader(*this);
    m_loaded.store(true, std::memory_order_release);  // one attempt per process, whatever its outcome
}

void InterfaceTextDB::AddText(std::string_view key, std::string text)
{
    // Called by the loader while EnsureLoaded holds the exclusive lock (the lock is reentrant).
    RWLockHold hold(m_lock, true);
    m_texts.try_emplace(std::string(key), std::move(text));
}

std::string InterfaceTextDB::GetString(const Nox::PString& key, bool warnIfMissing)
{
    if (key.empty()) return {};
    std::string text;
    {
        RWLockHold hold(m_lock, false);
        auto found = m_texts.find(std::string(key.view()));
        if (found != m_texts.end()) text = found->second;
    }
    if (!text.empty() || !warnIfMissing) return text;
    if (m_missing.fetch_add(1) + 1 <= kMaxMissingReports)
        ReportError("InterfaceTextDB::GetString> Tag '%s' not found in '%s'", key.c_str(), kFileName);
    return std::string(key.view());
}

std::string LocalizeText(const Nox::PString& key) { return InterfaceTextDB::Instance().GetString(key, true); }

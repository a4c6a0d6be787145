// A connection's folder pairs: the pair number and the session of each, in the order they
// were added. The list holds its sessions by shared ownership: a walk that has to let go of
// the connection mutex (to call into a pair, or from the pipe server's thread, which must
// not wait behind the controller) takes a snapshot under the mutex and walks that, so a
// pair taken out meanwhile stays alive until the walk is past it. The list itself is
// guarded by the connection mutex.
#pragma once

#include "SessionService.h"

#include <memory>
#include <utility>
#include <vector>

class CConnectionSessionList {
public:
    typedef std::shared_ptr<ISessionService> Entry;

    void Add(UINT_PTR key, Entry session) { m_entries.emplace_back(key, std::move(session)); }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    UINT_PTR GetKeyAt(int index) const { return m_entries.at(static_cast<size_t>(index)).first; }
    ISessionService* GetAt(int index) const { return m_entries.at(static_cast<size_t>(index)).second.get(); }
    // The session at the index with a reference of the caller's, for use after the
    // connection mutex is let go.
    Entry EntryAt(int index) const { return m_entries.at(static_cast<size_t>(index)).second; }
    // The first session of the key, or null.
    ISessionService* Lookup(UINT_PTR key) const {
        for (const auto& entry : m_entries)
            if (entry.first == key)
                return entry.second.get();
        return nullptr;
    }
    // The index of the session, or -1.
    int Find(const ISessionService* session) const {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].second.get() == session)
                return static_cast<int>(i);
        return -1;
    }
    // Takes the entry out; the caller's reference keeps the session alive.
    Entry TakeAt(int index) {
        Entry session = std::move(m_entries.at(static_cast<size_t>(index)).second);
        m_entries.erase(m_entries.begin() + index);
        return session;
    }
    void RemoveAt(int index) { m_entries.erase(m_entries.begin() + index); }
    void RemoveAll() { m_entries.clear(); }
    // The sessions in order, each kept alive by the copy.
    std::vector<Entry> Snapshot() const {
        std::vector<Entry> sessions;
        sessions.reserve(m_entries.size());
        for (const auto& entry : m_entries)
            if (entry.second)
                sessions.push_back(entry.second);
        return sessions;
    }

private:
    std::vector<std::pair<UINT_PTR, Entry>> m_entries;
};

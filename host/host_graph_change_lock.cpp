#include "host_graph_change_lock.hpp"

#include <algorithm>

bool HostGraphChangeLock::admitted(const Admits& admits) const {
    if (!admits) return false;
    for (const auto& [thread, components] : m_awaiting)
        if (admits(components)) return true;
    return false;
}

void HostGraphChangeLock::Take(const Admits& admits) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    if (m_holder == self) {
        ++m_depth;
        return;
    }
    if (auto guest = m_guests.find(self); guest != m_guests.end()) {
        ++guest->second;
        return;
    }
    for (;;) {
        // Free only once the guests of the last holder have left too.
        if (m_depth == 0 && m_guests.empty()) {
            m_holder = self;
            m_depth = 1;
            return;
        }
        if (admitted(admits)) {
            m_guests[self] = 1;
            return;
        }
        // Woken when the lock comes free and whenever what its holders await changes.
        m_changed.wait(lock);
    }
}

void HostGraphChangeLock::Give() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(m_lock);
    if (m_holder == self && m_depth > 0) {
        if (--m_depth == 0) m_holder = std::thread::id();
    } else if (auto guest = m_guests.find(self); guest != m_guests.end()) {
        if (--guest->second == 0) m_guests.erase(guest);
    } else {
        return;
    }
    m_changed.notify_all();
}

bool HostGraphChangeLock::HeldByCaller() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(m_lock);
    return (m_holder == self && m_depth > 0) || m_guests.count(self) != 0;
}

void HostGraphChangeLock::BeginAwaiting(std::vector<const void*> components) {
    {
        std::lock_guard lock(m_lock);
        m_awaiting.emplace_back(std::this_thread::get_id(), std::move(components));
    }
    m_changed.notify_all();
}

void HostGraphChangeLock::EndAwaiting() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    const auto own = std::find_if(m_awaiting.rbegin(), m_awaiting.rend(),
                                  [&](const auto& entry) { return entry.first == self; });
    if (own != m_awaiting.rend()) m_awaiting.erase(std::next(own).base());
    if (m_holder != self) return;
    // A guest still in may be changing the graph: the holder goes on only once it is out.
    m_changed.wait(lock, [&] { return m_guests.empty(); });
}

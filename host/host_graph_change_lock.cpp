#include "host_graph_change_lock.hpp"

#include <algorithm>

bool HostGraphChangeLock::admitted(const Admits& admits) const {
    if (!admits) return false;
    for (const Awaiting& entry : m_awaiting)
        if (admits(entry.targets) || admits(entry.waitedFor)) return true;
    return false;
}

int HostGraphChangeLock::depthOf(std::thread::id thread) const {
    if (m_holder == thread && m_depth > 0) return m_depth;
    const auto guest = m_guests.find(thread);
    return guest == m_guests.end() ? 0 : guest->second;
}

bool HostGraphChangeLock::waits(std::thread::id thread) const {
    const auto newest = std::find_if(m_awaiting.rbegin(), m_awaiting.rend(),
                                     [&](const Awaiting& entry) { return entry.thread == thread; });
    return newest != m_awaiting.rend() && newest->depth == depthOf(thread);
}

bool HostGraphChangeLock::othersWait(std::thread::id self) const {
    if (m_depth > 0 && m_holder != self && !waits(m_holder)) return false;
    return std::all_of(m_guests.begin(), m_guests.end(),
                       [&](const auto& guest) { return guest.first == self || waits(guest.first); });
}

void HostGraphChangeLock::Take(const Admits& admits) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    if (depthOf(self) > 0) {
        // A change begun inside the caller's own wait (code it runs meanwhile) changes the
        // graph: it waits until every other thread in the lock waits. Until then the caller
        // still waits itself, so that two threads in this spot never wait for each other.
        m_changed.wait(lock, [&] { return othersWait(self); });
        if (m_holder == self)
            ++m_depth;
        else
            ++m_guests[self];
        return;
    }
    for (;;) {
        // Free only once the guests of the last holder have left too.
        if (m_depth == 0 && m_guests.empty()) {
            m_holder = self;
            m_depth = 1;
            return;
        }
        if (admitted(admits) && othersWait(self)) {
            m_guests[self] = 1;
            return;
        }
        // Woken when the lock comes free and whenever what its threads await, or whether
        // they wait, changes.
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

bool HostGraphChangeLock::HeldByCaller() const {
    std::lock_guard lock(m_lock);
    return depthOf(std::this_thread::get_id()) > 0;
}

void HostGraphChangeLock::BeginAwaiting(std::vector<const void*> targets, std::vector<const void*> waitedFor,
                                        std::vector<const void*> runsFor) {
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(m_lock);
        m_awaiting.push_back(
            {self, depthOf(self), std::move(targets), std::move(waitedFor), std::move(runsFor)});
    }
    m_changed.notify_all();
}

// The caller keeps waiting (its entry stays) until it may go on: two threads ending their
// waits at once never wait for each other.
void HostGraphChangeLock::EndAwaiting() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return othersWait(self); });
    const auto own = std::find_if(m_awaiting.rbegin(), m_awaiting.rend(),
                                  [&](const Awaiting& entry) { return entry.thread == self; });
    if (own != m_awaiting.rend()) m_awaiting.erase(std::next(own).base());
    m_changed.notify_all();
}

bool HostGraphChangeLock::Awaited(const void* component) {
    std::lock_guard lock(m_lock);
    return std::any_of(m_awaiting.begin(), m_awaiting.end(), [&](const Awaiting& entry) {
        return std::find(entry.targets.begin(), entry.targets.end(), component) != entry.targets.end();
    });
}

void HostGraphChangeLock::Forget(const void* component) {
    {
        std::lock_guard lock(m_lock);
        for (Awaiting& entry : m_awaiting) {
            std::erase(entry.targets, component);
            std::erase(entry.waitedFor, component);
            std::erase(entry.runsFor, component);
        }
    }
    m_changed.notify_all();
}

// A search through the waits, breadth first, keeping where each component was reached from:
// a thread of a component waits for what its own wait names.
std::vector<const void*> HostGraphChangeLock::Circle(const std::vector<const void*>& waitedOn,
                                                     const std::vector<const void*>& runsFor) const {
    const auto in = [](const std::vector<const void*>& list, const void* component) {
        return std::find(list.begin(), list.end(), component) != list.end();
    };
    std::lock_guard lock(m_lock);
    std::map<const void*, const void*> reachedFrom;
    std::vector<const void*> queue;
    const auto reach = [&](const void* component, const void* from) {
        if (component != nullptr && reachedFrom.try_emplace(component, from).second)
            queue.push_back(component);
    };
    for (const void* component : waitedOn) reach(component, nullptr);
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const void* component = queue[next];
        if (in(runsFor, component)) {
            std::vector<const void*> circle;
            for (const void* step = component; step != nullptr; step = reachedFrom[step])
                circle.push_back(step);
            std::reverse(circle.begin(), circle.end());
            return circle;
        }
        for (const Awaiting& entry : m_awaiting) {
            if (!in(entry.runsFor, component)) continue;
            for (const void* awaited : entry.targets) reach(awaited, component);
            for (const void* awaited : entry.waitedFor) reach(awaited, component);
        }
    }
    return {};
}

/*
 * Keeps the host's tables of models, made components, killed and left-behind components,
 * main-thread run times and per-module thread counts, with every operation under one mutex. Made
 * components sit in a vector of entries in the order of their making, each with an identity from a
 * counter that only grows, so lookups by name, identity or address are linear scans. ThreadBegins
 * raises a module's thread count and ThreadEnds lowers it and notifies the one condition variable
 * that all three thread waits share. LeaveBehind moves a component out of the entries, and
 * AwaitAllThreadsEnded then ignores any thread count kept under that component's address.
 */
#include "host_components.hpp"

#include <algorithm>
#include <chrono>

#include "tarn/dataflow/definitions.hpp"

bool HostComponents::AddModel(TARNComponentDefinition& definition) {
    if (definition.name == nullptr) return false;
    std::lock_guard lock(m_lock);
    // try_emplace leaves an existing entry untouched when the name is taken, and `.second` is then
    // false; the map keeps the caller's pointer, which Model hands back, so the definition is not
    // copied.
    return m_models.try_emplace(definition.name, &definition).second;
}

TARNComponentDefinition* HostComponents::Model(const std::string& name) const {
    std::lock_guard lock(m_lock);
    auto found = m_models.find(name);
    return found == m_models.end() ? nullptr : found->second;
}

std::vector<std::string> HostComponents::ModelNames() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> names;
    for (const auto& [name, definition] : m_models) names.push_back(name);
    return names;
}

HostComponents::Id HostComponents::Add(const std::string& name, TARNComponent* component) {
    std::lock_guard lock(m_lock);
    // Pre-increment: the first identity given is 1, so NoId (0) is never handed out, and Remove
    // does not lower the counter, so no identity is given twice.
    m_components.push_back({name, component, ++m_lastId});
    return m_lastId;
}

TARNComponent* HostComponents::Find(const std::string& name) const {
    std::lock_guard lock(m_lock);
    // Add does not check names, so with two entries of one name the earlier-made one is found.
    for (const Entry& entry : m_components)
        if (entry.name == name) return entry.component;
    return nullptr;
}

TARNComponent* HostComponents::Find(Id id) const {
    std::lock_guard lock(m_lock);
    for (const Entry& entry : m_components)
        if (entry.id == id) return entry.component;
    return nullptr;
}

HostComponents::Id HostComponents::IdOf(const TARNComponent* component) const {
    std::lock_guard lock(m_lock);
    for (const Entry& entry : m_components)
        if (entry.component == component) return entry.id;
    return NoId;
}

std::vector<HostComponents::Id> HostComponents::Ids() const {
    std::lock_guard lock(m_lock);
    std::vector<Id> ids;
    for (const Entry& entry : m_components) ids.push_back(entry.id);
    return ids;
}

std::string HostComponents::NameOf(Id id) const {
    std::lock_guard lock(m_lock);
    for (const Entry& entry : m_components)
        if (entry.id == id) return entry.name;
    // An identity not in the table gives an empty name.
    return "";
}

void HostComponents::Remove(const TARNComponent* component) {
    std::lock_guard lock(m_lock);
    // Thread counts are not touched here; only the main-thread time, the entry, the killed mark
    // and the left-behind mark go.
    m_mainThreadRan.erase(component);
    std::erase_if(m_components, [&](const Entry& entry) { return entry.component == component; });
    std::erase(m_killed, component);
    std::erase(m_leftBehind, component);
}

bool HostComponents::Rename(const std::string& oldName, const std::string& newName) {
    std::lock_guard lock(m_lock);
    auto named = [&](const std::string& name) {
        return std::find_if(m_components.begin(), m_components.end(),
                            [&](const Entry& entry) { return entry.name == name; });
    };
    auto found = named(oldName);
    // A name that is already taken includes the entry's own, so Rename("a", "a") returns false and
    // changes nothing.
    if (found == m_components.end() || named(newName) != m_components.end()) return false;
    found->name = newName;
    return true;
}

std::vector<std::string> HostComponents::Names() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> names;
    for (const Entry& entry : m_components) names.push_back(entry.name);
    return names;
}

bool HostComponents::Has(const TARNComponent* component) const {
    std::lock_guard lock(m_lock);
    return std::any_of(m_components.begin(), m_components.end(),
                       [&](const Entry& entry) { return entry.component == component; });
}

void HostComponents::MarkKilled(const TARNComponent* component) {
    std::lock_guard lock(m_lock);
    // The find keeps each component listed once, so a second MarkKilled changes nothing.
    if (std::find(m_killed.begin(), m_killed.end(), component) == m_killed.end())
        m_killed.push_back(component);
}

bool HostComponents::IsKilled(const TARNComponent* component) const {
    std::lock_guard lock(m_lock);
    return std::find(m_killed.begin(), m_killed.end(), component) != m_killed.end();
}

void HostComponents::LeaveBehind(TARNComponent* component) {
    std::lock_guard lock(m_lock);
    // Unlike Remove, this keeps the killed mark and the main-thread time, so IsKilled and
    // MainThreadRanAt still answer for the component.
    std::erase_if(m_components, [&](const Entry& entry) { return entry.component == component; });
    if (std::find(m_leftBehind.begin(), m_leftBehind.end(), component) == m_leftBehind.end())
        m_leftBehind.push_back(component);
}

std::vector<TARNComponent*> HostComponents::LeftBehind() const {
    std::lock_guard lock(m_lock);
    return m_leftBehind;
}

bool HostComponents::IsLeftBehind(const TARNComponent* component) const {
    std::lock_guard lock(m_lock);
    return std::find(m_leftBehind.begin(), m_leftBehind.end(), component) != m_leftBehind.end();
}

void HostComponents::MainThreadRan(const void* component) {
    std::lock_guard lock(m_lock);
    // Overwritten on each call: only the latest run is kept.
    m_mainThreadRan[component] = std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point> HostComponents::MainThreadRanAt(
    const void* component) const {
    std::lock_guard lock(m_lock);
    const auto found = m_mainThreadRan.find(component);
    if (found == m_mainThreadRan.end()) return std::nullopt;
    return found->second;
}

void HostComponents::ThreadBegins(const void* module) {
    std::lock_guard lock(m_lock);
    ++m_threads[module];
}

// Notified under the lock: the waiter may destroy the module, and with it the kernel, as
// soon as it sees the count fall; this thread must be done with everything by then.
void HostComponents::ThreadEnds(const void* module) {
    std::lock_guard lock(m_lock);
    // The entry goes once its count reaches zero or below, because every wait tests for the
    // module's absence from the map, not for a zero count.
    if (--m_threads[module] <= 0) m_threads.erase(module);
    m_threadEnded.notify_all();
}

int HostComponents::Threads(const void* module) const {
    std::lock_guard lock(m_lock);
    auto found = m_threads.find(module);
    return found == m_threads.end() ? 0 : found->second;
}

bool HostComponents::AwaitThreadsEnded(const void* module, long timeout) {
    std::unique_lock lock(m_lock);
    auto ended = [&] { return m_threads.find(module) == m_threads.end(); };
    // Any negative timeout, not only -1, waits without limit.
    if (timeout < 0) {
        m_threadEnded.wait(lock, ended);
        return true;
    }
    // With a predicate, wait_for returns the predicate's value at its end, so false means threads
    // still ran when the time ran out; a timeout of 0 only checks.
    return m_threadEnded.wait_for(lock, std::chrono::microseconds(timeout), ended);
}

bool HostComponents::AwaitThreadsEnded(const void* module, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    return m_threadEnded.wait_until(lock, deadline,
                                    [&] { return m_threads.find(module) == m_threads.end(); });
}

std::vector<const void*> HostComponents::AwaitAllThreadsEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    const auto leftBehind = [&](const void* module) {
        return std::find(m_leftBehind.begin(), m_leftBehind.end(), module) != m_leftBehind.end();
    };
    // The wait's result is not used: the list built after it tells what still runs.
    m_threadEnded.wait_until(lock, deadline, [&] {
        return std::all_of(m_threads.begin(), m_threads.end(),
                           [&](const auto& entry) { return entry.second == 0 || leftBehind(entry.first); });
    });
    std::vector<const void*> running;
    // Example: with module A at 2 threads and B at 1 but left behind when the deadline passes, the
    // result is {A}.
    for (const auto& [module, count] : m_threads)
        if (count != 0 && !leftBehind(module)) running.push_back(module);
    return running;
}

// The components the host made, the models it can make them of, and the threads it runs
// for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TARNComponent;
class TARNComponentDefinition;

// Tables only: HostKernel decides what to do with them. Every operation may be called from
// any thread.
//
// Each component made gets an identity of its own, never given to another: a component is
// known by it whatever it is named by then, and an identity kept after the component went
// finds nothing, even when a later component lies at its address.
class HostComponents {
  public:
    using Id = std::uint64_t;
    // No component's.
    static constexpr Id NoId = 0;

    // Files a model under its name; false (nothing changed) when that name is taken or the
    // definition has no name.
    bool AddModel(TARNComponentDefinition& definition);
    // Null when there is no model of that name.
    TARNComponentDefinition* Model(const std::string& name) const;
    std::vector<std::string> ModelNames() const;

    // Files the component under `name`; its identity.
    Id Add(const std::string& name, TARNComponent* component);
    // Null when there is none of that name.
    TARNComponent* Find(const std::string& name) const;
    // Null when the component of that identity is no longer in the table (destroyed, or left
    // behind).
    TARNComponent* Find(Id id) const;
    // The identity of the component in the table, NoId when it is not in it.
    Id IdOf(const TARNComponent* component) const;
    // The identities of the components in the table, in the order of their making.
    std::vector<Id> Ids() const;
    // The name of the component of that identity now, empty when it is not in the table.
    std::string NameOf(Id id) const;
    // Whether `holds` answers true for one of the components in the table, each asked under
    // the table's lock: none of them is removed (and so none destroyed) while it is asked.
    template <class Holds>
    bool Any(Holds holds) const {
        std::lock_guard lock(m_lock);
        for (const Entry& entry : m_components)
            if (holds(*entry.component)) return true;
        return false;
    }
    // Removes the component from the table, or from those left behind.
    void Remove(const TARNComponent* component);
    // False when there is no `oldName` or `newName` is taken.
    bool Rename(const std::string& oldName, const std::string& newName);
    // In the order of their making.
    std::vector<std::string> Names() const;
    // Whether the component is in the table (under whatever name).
    bool Has(const TARNComponent* component) const;

    // A killed component may still run its Core: it is kept from destruction until its
    // threads end.
    void MarkKilled(const TARNComponent* component);
    bool IsKilled(const TARNComponent* component) const;

    // A component whose Core outlived its destruction's wait leaves the table for the list
    // of those left behind: no name finds it and no walk over the components meets it any
    // more, until the kernel destroys it once its threads have ended.
    void LeaveBehind(TARNComponent* component);
    std::vector<TARNComponent*> LeftBehind() const;
    // Whether `holds` answers true for one of the components left behind, each asked under
    // the table's lock: none of them is destroyed while it is asked.
    template <class Holds>
    bool AnyLeftBehind(Holds holds) const {
        std::lock_guard lock(m_lock);
        for (const TARNComponent* component : m_leftBehind)
            if (holds(*component)) return true;
        return false;
    }
    bool IsLeftBehind(const TARNComponent* component) const;

    // When the scheduler last ran a main thread of the component (its body claimed it), if
    // ever since it was filed; forgotten with the component.
    void MainThreadRan(const void* component);
    std::optional<std::chrono::steady_clock::time_point> MainThreadRanAt(const void* component) const;

    // The threads the host's bodies run for a module, counted from before the body tells
    // its creator that it started until after its last use of the module.
    void ThreadBegins(const void* module);
    void ThreadEnds(const void* module);
    int Threads(const void* module) const;
    // Waits until no thread runs for `module`, at most `timeout` microseconds (-1: no
    // limit); false when some still run.
    bool AwaitThreadsEnded(const void* module, long timeout);
    // The same until `deadline`: an end waiting for several modules gives them all one.
    bool AwaitThreadsEnded(const void* module, std::chrono::steady_clock::time_point deadline);
    // Waits until no thread runs for any module but the components left behind, at most
    // until `deadline`; the modules whose threads still run then.
    std::vector<const void*> AwaitAllThreadsEnded(std::chrono::steady_clock::time_point deadline);

  private:
    mutable std::mutex m_lock;
    std::condition_variable m_threadEnded;
    std::map<std::string, TARNComponentDefinition*> m_models;
    struct Entry {
        std::string name;
        TARNComponent* component;
        Id id;
    };
    std::vector<Entry> m_components;
    Id m_lastId = NoId;
    std::vector<const TARNComponent*> m_killed;
    std::vector<TARNComponent*> m_leftBehind;
    std::map<const void*, int> m_threads;
    std::map<const void*, std::chrono::steady_clock::time_point> m_mainThreadRan;
};

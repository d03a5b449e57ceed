// HostGraphChangeLock: the one lock under which a host kernel changes its graph.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Changes of the graph (connections and moves, kill, shutdown, rename, start, and the
// re-creation of a module's elements by Dynamic) hold it, one after the other, whichever
// thread asks: the control thread, a component's thread, a sequential Core running in its
// writer's StopWriting. Reading and writing elements never take it. Re-entrant: a change
// made inside another on the same thread (a Dynamic that removes an input, which detaches
// it) goes on.
//
// A holder that has to wait for other threads (a shutdown for a component's Core to
// return, a destruction for the walks that hold the component's inputs) names the
// components it waits for (Awaiting). A thread that runs for one of them and asks for the
// lock meanwhile is let in beside the holder, as a guest: the wait cannot end before that
// thread gets on, and it would otherwise wait for the holder, which waits for it, until the
// holder's deadline. The holder does nothing to the graph while it waits; once its wait is
// over it waits for its guests to leave, and goes on alone.
class HostGraphChangeLock {
  public:
    // Whether the calling thread runs for one of `awaited`: one of their threads, or one
    // running one of their Cores. Asked under the lock's own mutex, so that no component
    // awaited goes while it is asked about.
    using Admits = std::function<bool(const std::vector<const void*>& awaited)>;

    HostGraphChangeLock() = default;
    HostGraphChangeLock(const HostGraphChangeLock&) = delete;
    HostGraphChangeLock& operator=(const HostGraphChangeLock&) = delete;

    // Takes the lock, once more when the calling thread holds it already (as its holder or
    // as a guest). While another thread holds it, waits, and enters as a guest as soon as
    // `admits` answers true for what the holders await.
    void Take(const Admits& admits);
    // Gives one level back; the last frees the lock.
    void Give();
    // Whether the calling thread holds the lock (as its holder or as a guest).
    bool HeldByCaller();

    // The calling thread, which holds the lock, waits for `components` until EndAwaiting.
    // The ends of an awaiting nest on each thread.
    void BeginAwaiting(std::vector<const void*> components);
    // Its wait is over: the holder then waits until its guests have left.
    void EndAwaiting();

  private:
    bool admitted(const Admits& admits) const;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread::id m_holder;
    int m_depth = 0;
    // Threads let in beside the holder, with their depth.
    std::map<std::thread::id, int> m_guests;
    // What the threads in the lock wait for, each with the thread that waits.
    std::vector<std::pair<std::thread::id, std::vector<const void*>>> m_awaiting;
};

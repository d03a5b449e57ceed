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
// return, a destruction for the walks that hold the component's inputs) names what it waits
// for (Awaiting): the components it works on meanwhile (its targets: a start, a shutdown, a
// destruction, code run on a component), and those whose threads it waits for besides (the
// readers a shutdown waits to give back what they hold). A thread that runs for one of
// either and asks for the lock meanwhile is let in beside the holder, as a guest: the wait
// cannot end before that thread gets on, and it would otherwise wait for the holder, which
// waits for it, until the holder's deadline. Only the targets are pinned (Awaited): a
// component only waited for may be destroyed meanwhile, and is forgotten first (Forget).
//
// A change whose wait would close a circle of waits (a component it waits for has a thread
// that waits, in a change of its own, for a component whose thread waits ... for one that the
// caller runs for) would wait for the caller's own thread: the lock finds such a circle
// (Circle) from what each waiting thread in it runs for and waits for. A thread that waits for
// the lock itself closes none: one that runs for a component a wait names is let in as soon
// as that wait begins.
//
// Of the threads in the lock, one at most changes the graph at a time: the others wait
// (each inside its Awaiting, with no change of its own under way at that depth). A guest
// enters, a thread in the lock begins a change inside its own wait (a Death or Birth it runs
// there changing the graph), and a wait ends, only once every other thread in the lock
// waits. So a change that finds an element under the lock finds it still there at its end,
// whoever else is let in meanwhile.
class HostGraphChangeLock {
  public:
    // Whether the calling thread runs for one of `awaited`: one of their threads, or one
    // running one of their Cores. Asked under the lock's own mutex about components that
    // are alive: a component is forgotten (Forget), under that mutex, before it is deleted.
    using Admits = std::function<bool(const std::vector<const void*>& awaited)>;

    HostGraphChangeLock() = default;
    HostGraphChangeLock(const HostGraphChangeLock&) = delete;
    HostGraphChangeLock& operator=(const HostGraphChangeLock&) = delete;

    // Takes the lock, once more when the calling thread holds it already (as its holder or
    // as a guest), once no other thread in the lock changes the graph. While another thread
    // holds it, waits, and enters as a guest as soon as `admits` answers true for what the
    // threads in the lock await and every one of them waits.
    void Take(const Admits& admits);
    // Gives one level back; the last frees the lock.
    void Give();
    // Whether the calling thread holds the lock (as its holder or as a guest).
    bool HeldByCaller() const;

    // The calling thread, which holds the lock, waits for the threads of `targets` and
    // `waitedFor` until EndAwaiting, and changes nothing meanwhile (a change it makes inside,
    // from code it runs while it waits, takes the lock once more first). It works on
    // `targets`: they are Awaited meanwhile. The ends of an awaiting nest on each thread.
    // `runsFor`: the components the calling thread runs for, which wait meanwhile (see Circle).
    void BeginAwaiting(std::vector<const void*> targets, std::vector<const void*> waitedFor = {},
                       std::vector<const void*> runsFor = {});
    // Its wait is over: it goes on once every other thread in the lock waits; the holder
    // waits until its guests have left.
    void EndAwaiting();
    // Whether a thread in the lock waits for `component` as one of its targets. Such a
    // change still works on it and on what it names: it must not be destroyed, not even by a
    // thread let in beside that change, until the wait is over.
    bool Awaited(const void* component);
    // `component` is about to be deleted: no wait names it from now on, and no thread asking
    // for the lock is asked about it. Called by the thread that deletes it, which holds the
    // lock and has made sure first that it is no target (Awaited).
    void Forget(const void* component);
    // The circle a wait of the calling thread for the threads of `waitedOn` would close, when
    // that thread runs for `runsFor`: the components from one of `waitedOn` to one of
    // `runsFor`, each of which has a thread that waits for the next in a wait of the lock's
    // (Awaiting). Empty when there is none. Asked by a thread in the lock before it begins
    // that wait, while every other thread in it waits: a thread that would close the circle
    // later finds it then.
    std::vector<const void*> Circle(const std::vector<const void*>& waitedOn,
                                    const std::vector<const void*>& runsFor) const;

  private:
    struct Awaiting {
        std::thread::id thread;
        // The thread's depth in the lock when it began to wait.
        int depth;
        std::vector<const void*> targets;
        std::vector<const void*> waitedFor;
        // What the waiting thread runs for.
        std::vector<const void*> runsFor;
    };

    bool admitted(const Admits& admits) const;
    // The depth of `thread` in the lock, 0 when it is not in.
    int depthOf(std::thread::id thread) const;
    // Whether `thread`, in the lock, waits: its newest awaiting began at its depth now.
    bool waits(std::thread::id thread) const;
    // Whether every thread in the lock but `self` waits.
    bool othersWait(std::thread::id self) const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread::id m_holder;
    int m_depth = 0;
    // Threads let in beside the holder, with their depth.
    std::map<std::thread::id, int> m_guests;
    // What the threads in the lock wait for, in the order they began.
    std::vector<Awaiting> m_awaiting;
};

// HostKernel: the host's kernel object, standing in for the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/kernel.hpp"
#include "host_components.hpp"
#include "host_engine_time.hpp"
#include "host_event_service.hpp"
#include "host_graph_change_lock.hpp"
#include "host_kernel_link.hpp"
#include "host_recorder.hpp"
#include "host_registrations.hpp"
#include "host_thread_gate.hpp"
#include "kernel_binding.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/runtime/mutex.hpp"

class HostEngineModule;
class HostPackage;
class TARNComponentDefinition;
class TARNModule;
class TARNOutput;

// The host's implementation of the kernel object: what the SDK of a package (or of the
// tests, in process) reaches through TARNPrivate::kernel, by way of the kernel's link
// (HostKernelLink), which outlives the kernel and, from the kernel's end on, answers every
// call as a call with no kernel. It provides reports (printed when asked, kept only by a
// HostRecorder), the symbol table with its lock, engine properties by
// name, the check level, the removal bracket, the shutdown event and the global mutex, and
// hands engine time to HostEngineTime and multi-event waits and triggers to
// HostEventService. It makes, starts, stops, kills, renames and connects components
// (host_kernel_components.cpp) and runs their threads' bodies. It counts the overflows of
// the outputs' rings, by output (FifoOverflows). The notices a module sends
// when it makes or removes an input or output are taken in silence: the host keeps no
// model of the graph for them to update. Every other operation answers neutrally (false,
// 0, null) and reports once, at level 1, that the host does not provide it.
//
// Several kernels may live at once, and the SDK reaches the one bound now, whichever kernel
// a thread belongs to. A thread the SDK asks for is run by the kernel that made its module
// (one of its components, one it left behind, or its Engine module), which counts it and
// whose end waits for it; one for a module that no kernel made (a program's own) by the
// kernel bound at its start, unless that kernel's end has begun; and one for a component
// that an ended kernel left behind for good, or asked for through an ended kernel's link,
// by none: uncounted, it reaches no kernel's names, reports, clock or waits.
//
// Changes of the graph (creating, starting, shutting down, killing, renaming and
// destroying components, attaching, detaching and moving inputs, and the re-creation of a
// module's elements, which the SDK brackets with BeginChange and EndChange) follow one
// another under one lock (HostGraphChangeLock), whichever thread asks. A change never waits
// for the thread that asks for it: shutting down or killing a component from one of its own
// threads, or from inside its Core (a sequential Core, or one run in its writer's walk),
// tells it to die and answers true at once; its death runs as that thread leaves the Core.
// Its destruction asked from there is refused at once, with a report; a start asked of it
// while it dies waits for its death, or, asked from there, is refused with a report. A
// thread of a component left behind changes nothing (AdmitsChange), and from the beginning
// of the kernel's end no component is made.
// Every wait of a change for other threads has a deadline, and a thread it waits for may
// change the graph meanwhile (it is let in beside it, one change at a time). A change
// reaches a component, an input or an output only through the kernel's tables under that
// lock: by name or identity, or by an address it checks there (an attach or detach by
// reference, against the inputs and outputs alive). Nothing found is used after a point
// where other changes may run (a wait, a Birth, Core or Death): it is found again.
//
// All operations may be called from any thread.
class HostKernel final : public TARNKernel {
  public:
    // Binds its link as the kernel of the host's own copy of the SDK (TARNPrivate::kernel)
    // for its whole life, so that host-side SDK code always reaches a kernel, and binds
    // back the previous one when destroyed (KernelBinding): destroy kernels in the reverse
    // order of their making. Makes the "Engine" module, and destroys it first.
    HostKernel();
    // Tells every running component to die, then destroys them, newest first, each after
    // its threads, all against one deadline ("Engine.shutdownTimeout" from then); then those
    // left behind before whose threads have ended (see DestroyComponent). A component
    // stuck in its Core takes no time from those beside it: a healthy one is destroyed
    // whatever else is stuck. From its beginning no component is made (a creation a death
    // asks for is refused with a report), so that the end ends every component there is;
    // and no wait of it outlasts that deadline: the threads of modules still running then
    // are shut out at the gate (HostThreadGate::Abandon). Then it ends its link: the calls
    // through it that are in flight return, and every later one of another thread is
    // refused as a call with no kernel, before the Engine module and the kernel's members go.
    ~HostKernel();

    HostKernel(const HostKernel&) = delete;
    HostKernel& operator=(const HostKernel&) = delete;

    // --- For the host and its tests -------------------------------------------------

    // The kernel object the host hands out for this kernel: what the host's own copy of the
    // SDK is bound to and what a package is given (HostPackage::Init). It outlives the
    // kernel.
    HostKernelLink& Link() { return m_link; }

    // Attaches `recorder` (null detaches): from then on it keeps what the kernel receives.
    // HostRecorder attaches and detaches itself.
    void SetRecorder(HostRecorder* recorder);
    // From now on each report is printed as it arrives, in the Format below: information
    // and warnings on `out`, errors on `errors`; null for both stops. The streams must
    // outlive the echo.
    void EchoReports(std::ostream* out, std::ostream* errors);
    // Prints one report the way the host shows them: "info: ", "warning: " or "error: ",
    // then the message and, when not 0, " (parameter)".
    static std::string Format(const HostReport& report);
    // Prints `line` (with its own end of line) on the echo's `out` or `errors` stream, under
    // the lock the echo prints reports under, so that the host's own lines and reports from
    // other threads never interleave. Nothing while the echo is off.
    void EchoLine(const std::string& line, bool toErrors = false);

    void SetCheckLevel(int level);
    // The overflows the rings of the SDK signalled for `output` (SignalFifoOverflow): each
    // time its writer took a published element back before every FIFO-group reader of it
    // had taken it. Counted from the output's registration; GetNbFifoOverflows answers the
    // kernel's total over every output.
    unsigned long FifoOverflows(const TARNOutput* output) const;
    // Removal brackets opened and closed so far (BeginChange / EndChange).
    long ChangesOpened() const;
    long ChangesClosed() const;
    // Runs `hook` (null: nothing) with the element's full name whenever a module tells the
    // kernel that an input or output is being removed; it runs inside the removal bracket,
    // which lets a test throw from the middle of a removal.
    void SetRemovalNoticeHook(std::function<void(const char* fullName)> hook);
    // Runs `hook` (null: nothing) on each component main thread the host's bodies run, with
    // the component, before the thread is counted by any kernel: a test holds a thread there
    // to stand for a scheduler that runs it late. For every kernel of the process.
    static void SetThreadStartHook(std::function<void(const void* component)> hook);
    // The last state word each module reported.
    std::map<std::string, unsigned int> ModuleStates() const;

    // The "Engine" module: the engine properties ("Engine.shutdownTimeout", ...) and the
    // module behind the symbol "Engine.time". It lives as long as the kernel.
    HostEngineModule& EngineModule() { return *m_engine; }
    // The engine module's "refreshInputProperties" ran for `inputName` (kept by a recorder
    // only: the engine has nothing to show again).
    void InputPropertiesRefreshed(const char* inputName);
    // Engine functions the host knows by name (TARN::CoreFunction). The host does not own
    // them; a function must be removed before it is destroyed.
    void AddCoreFunction(TARNCoreFunction* function);
    void RemoveCoreFunction(TARNCoreFunction* function);

    // --- Components (host_kernel_components.cpp) -------------------------------------

    // Holds the graph still: the graph-change lock, for one change, re-entrant. Host code
    // that looks a component up and uses it (reads its state, tells it to die) holds it
    // from the look-up to the last use, and waits for nothing meanwhile: no change of the
    // graph, a destruction included, runs in between. Refused to a thread the kernel left
    // behind (see AdmitsChange): then Taken answers false, and the caller changes nothing.
    class GraphChange {
      public:
        explicit GraphChange(HostKernel& kernel) : m_kernel(kernel), m_taken(kernel.takeGraphChange()) {}
        ~GraphChange() {
            if (m_taken) m_kernel.giveGraphChange();
        }
        GraphChange(const GraphChange&) = delete;
        GraphChange& operator=(const GraphChange&) = delete;
        bool Taken() const { return m_taken; }

      private:
        HostKernel& m_kernel;
        const bool m_taken;
    };
    // Whether the kernel takes a change of the graph from the calling thread. A thread of a
    // component left behind changes nothing: that component gave up its names and its place
    // in the graph, and what it would change is no longer its to change; every change it
    // asks (a creation, destruction, start, shutdown, kill, rename, attach, detach, move,
    // code run on a component, a re-creation of elements) is refused, answers false and
    // touches nothing. A change the thread was admitted to before it was left behind (it
    // holds the graph-change lock) is carried out whole: what it asks within it is taken.
    bool AdmitsChange() const;

    // A component as the kernel knows it whatever it is named: its identity, given at its
    // making and never to another (HostComponents). The operations by identity find the
    // component under the graph-change lock, and again after every point where other changes
    // may run meanwhile, so that a component destroyed or renamed by then is never reached
    // through what was found before.
    using ComponentId = HostComponents::Id;
    static constexpr ComponentId NoComponent = HostComponents::NoId;
    // CreateComponent, which gives the identity of the component made.
    bool CreateComponent(const char* model, const char* name, ComponentId& made);
    // The component of that identity, null when it was destroyed or left behind. Used
    // beyond a look-up, it is safe only under a GraphChange.
    TARNComponent* Component(ComponentId id);
    // The name of the component of that identity now, empty when there is none.
    std::string ComponentName(ComponentId id) const;
    // The identity of the component of that name now, NoComponent when there is none.
    ComponentId ComponentIdOf(const char* name);
    // Runs `run` on the component of that identity, under the graph-change lock and while
    // waiting for it: its own threads, and those running its Core, may change the graph
    // meanwhile (they are let in beside it), and no change destroys it before `run` returns.
    // False, and nothing run, when there is no such component.
    bool RunOnComponent(ComponentId id, const std::function<void(TARNComponent&)>& run);
    // Runs `run`, code of `module` (a property's setter or getter), as RunOnComponent runs
    // code on a component: while the kernel waits for it, when it is one of the kernel's
    // components; other modules (the Engine, one made by hand) it just runs. The caller holds
    // a GraphChange, under which it found `module`.
    void RunOnModule(const TARNModule* module, const std::function<void()>& run);
    // As their forms by name (StartComponent, ShutdownComponent with a deadline,
    // KillComponent, DestroyComponent with a deadline), for the component of that identity;
    // false when there is none.
    bool StartComponent(ComponentId id);
    bool ShutdownComponent(ComponentId id, std::chrono::steady_clock::time_point deadline);
    bool KillComponent(ComponentId id);
    bool DestroyComponent(ComponentId id, std::chrono::steady_clock::time_point deadline);

    // The models it can make components of, the components it made, their threads.
    HostComponents& Components() { return m_components; }
    // Files a model (a package's or this program's definition) for CreateComponent; false
    // when a model of that name is known already.
    bool AddModel(TARNComponentDefinition& definition);
    // Shuts the component down (a killed one once its threads ended), waits until
    // `deadline` for every thread the host runs for it and for its Core to return (a
    // sequential one's runs on its writers' threads), cuts it off from the graph and waits
    // for the writers' walks in it to leave, gives elements readers cut off from it still
    // hold until then to come back (then leaves them to those readers), unregisters its
    // names, waits out the readers by name that found it, and deletes it. A component whose
    // threads or Core still run at the deadline (a Core that never returns) is not deleted,
    // since no thread may outlive its component: it is reported, cut off, gives up its names
    // (a component made later may take them) and is left behind
    // (HostComponents::LeaveBehind) until the kernel's end, which destroys it if its threads
    // have ended by then. A writer whose thread is inside such a sequential Core is left
    // behind with it. False when there is no component of that name, or when it was left
    // behind. Refused at once, with a report, when asked from the component's own thread or
    // from inside its Core (a sequential reader's Core destroying its writer, whose thread it
    // runs on, too): the destruction would wait for the very code that asks it, and leave the
    // component behind. Refused, with a report, while another change works on the component (a
    // start, a shutdown, a destruction, code run on it: RunOnComponent, a property's setter):
    // asked from a thread let in beside that change, or from code it runs. A change that only
    // waits for the component's threads (a shutdown of its writer) does not keep it: the
    // component is forgotten by that wait before it is deleted. A change that begins to work
    // on it while its destruction waits (from a thread let in beside it) is waited for in
    // turn, until the deadline, before the component is deleted.
    bool DestroyComponent(const char* name, std::chrono::steady_clock::time_point deadline);
    // The same with a deadline of its own, "Engine.shutdownTimeout" from now.
    bool DestroyComponent(const char* name);
    // Whether a change of the graph under way works on the component while it waits (a
    // start, a shutdown, a destruction, code run on it): no change destroys or starts it
    // meanwhile (both are refused with a report), and its own destruction deletes it only
    // once none does. A change that waits for it only as a reader of what it works on does
    // not count.
    bool ChangeAwaits(const TARNComponent& component);
    // "Engine.shutdownTimeout" from now: the one deadline of an end (a graph's, the
    // kernel's) for all the components it stops and destroys, however many of them are
    // stuck. A time-out too long to add to the clock gives the far future.
    std::chrono::steady_clock::time_point ShutdownDeadline();
    // Shuts the component down and waits for its threads and its Core, all until
    // `deadline`: an end that stops several components gives them all one deadline.
    // ShutdownComponent(name) gives its component one of its own. Asked from one of the
    // component's threads or from inside its Core, it tells the component to die and
    // answers true at once (see the class comment).
    bool ShutdownComponent(const char* name, std::chrono::steady_clock::time_point deadline);
    // Keeps a package loaded while components are left behind: their threads may still run
    // its code, or read elements of rings its outputs left to them, which its unloading
    // would delete. Unloaded at the kernel's end, after the components left behind, or
    // never when one of them still runs then.
    void KeepLoadedForLeftBehind(std::unique_ptr<HostPackage> package);
    // "Engine.shutdownTimeout", microseconds.
    long ShutdownTimeout();

    // The gate the kernel's threads come back through from a component's code
    // (HostThreadGate). Each thread holds it, so that it outlives the kernel while a thread
    // the kernel's end left behind still runs, and expires once the last of them has ended.
    std::weak_ptr<const HostThreadGate> ThreadGate() const { return m_gate; }

    // What a thread body learns of the kernel that runs it: that kernel, with the thread
    // counted among its threads already, and its gate; both null when no kernel runs it.
    struct ThreadClaim {
        HostKernel* kernel = nullptr;
        std::shared_ptr<HostThreadGate> gate;
    };
    // The kernel that runs a thread for `module` (see the class comment), under the lock
    // over every kernel alive, so that a kernel's end never misses a thread it runs: the
    // kernel alive that knows the module; for a module that none knows and no kernel left
    // behind for good, `kernel` (the one the thread body was called on, null for none),
    // unless its end has begun, which would not wait for the thread.
    static ThreadClaim ClaimThread(const void* module, HostKernel* kernel);
    // The thread bodies (ComponentMainThread, ModuleThread, ComponentThread) with the claim
    // of the thread apart: `claim` makes it (ClaimThread). The kernel's own bodies claim for
    // themselves; its link's claim while the kernel lives, and as no kernel after its end.
    using ThreadClaimer = std::function<ThreadClaim(const void* module)>;
    static void* RunComponentMainThread(void* argument, const ThreadClaimer& claim);
    static void* RunModuleThread(void* argument, const ThreadClaimer& claim);
    static void* RunComponentThread(void* argument, const ThreadClaimer& claim);

    // Clocks, listeners and keys handlers the packages registered.
    HostRegistrations& Registrations() { return m_registrations; }

    HostEngineTime& Time() { return m_time; }
    HostEventService& Events() { return m_events; }
    // The event service of no kernel, which the kernels hand to the threads of others: it
    // lives as long as the process.
    static TARNEventService& NoKernelsEvents();

    // --- The kernel object ---------------------------------------------------------

    void BeginChange(const char* reason) override;
    void EndChange() override;
    TARNCoreFunction* FindCoreFunction(const char* name) override;
    TARNComponent* FindComponent(const char* name) override;
    bool GetBoolProperty(const char* fullName, bool* found) override;
    long GetIntegerProperty(const char* fullName, bool* found) override;
    double GetFloatProperty(const char* fullName, bool* found) override;
    TARNStackedString<40> GetGlobalConfigValue(const char* key) override;
    void SynchronizationCommand(int command) override;
    bool CreateComponent(const char* model, const char* name, bool flag) override;
    bool StartComponent(const char* name) override;
    bool ShutdownComponent(const char* name) override;
    bool KillComponent(const char* name) override;
    bool RenameComponent(const char* oldName, const char* newName) override;
    unsigned long UpdateKeys() override;
    bool AttachPaths(const char* outputPath, const char* inputPath) override;
    bool AttachPathsVariant(const char* outputPath, const char* inputPath) override;
    void Exit() override;
    TARNSymRec* FindSymbol(const char* fullName) override;
    TARNSymRec* RegisterSymbol(const char* name, int kind) override;
    void ConfirmSymbol() override;
    void UnregisterSymbol(const char* fullName) override;
    void LockSymbols() override;
    void UnlockSymbols() override;
    bool RegisterInput(TARNInput* input) override;
    bool RegisterOutput(TARNOutput* output) override;
    bool RegisterProperty(TARNProperty* property) override;
    bool RegisterAction(TARNAction* action) override;
    void RecorderInputCreated(const char* recorderName, const char* inputFullName) override;
    void OutputCreated(const char* outputFullName, const char* moduleName, const char* registeredName,
                       int index) override;
    void InputRemoving(const char* fullName) override;
    void OutputRemoving(const char* fullName) override;
    bool Parse(const char* text) override;
    bool ParseFile(const char* path) override;
    void ModuleStateChanged(const char* moduleName, unsigned int state) override;
    bool AsynchParse(const char* text) override;
    bool AsynchParseFile(const char* path) override;
    void Run() override;
    void Shutdown() override;
    void Reset() override;
    bool RegisterPackage(const char* name, const char* path) override;
    bool UnregisterPackage(const char* name) override;
    void RegisterStandardPackages() override;
    bool LoadCoreFunction(const char* name, const char* model) override;
    bool UnloadCoreFunction(const char* name) override;
    bool GetSynchronizer(void* owner, TARNSynchronizer** synchronizer) override;
    bool ReleaseSynchronizer(void* owner, TARNSynchronizer** synchronizer) override;
    int GetState() override;
    bool IsDistributedAsMaster() override;
    bool IsDistributedAsSlave() override;
    void About(TARNStackedString<40>& text) override;
    TARNMutex* GlobalOSMutex() override;
    void Release() override;
    int GetKeysState() override;
    void InitializeSession() override;
    void RegisterKeysHandler(TARNHMIKeysHandler* handler) override;
    void UnregisterKeysHandler(TARNHMIKeysHandler* handler) override;
    void StopSendingData() override;
    void StopReplaying() override;
    bool Replay(const char* path) override;
    bool Copy(const char* from, const char* to) override;
    void UpdateTimestamp() override;
    void SetRecording(bool on) override;
    void FromNowOnDataAreUnsorted() override;
    bool RecordTo(const char* a, const char* b, const char* c, bool d, bool e) override;
    bool IsPaused() override;
    bool IsReplaying() override;
    void SignalRecordSkipped() override;
    void SignalFifoOverflow(void* output) override;
    long GetFirstTimestamp() override;
    long GetLastTimestamp() override;
    int GetNbFifoOverflows() override;
    bool Attach(TARNOutput& output, TARNInput& input) override;
    bool Detach(TARNOutput& output, TARNInput& input) override;
    void Play() override;
    void Stop() override;
    void Next() override;
    void Previous() override;
    void Go2Index(int index) override;
    TARNProperty* FindProperty(const char* fullName) override;
    void Go2PreviousIndex() override;
    void Go2NextIndex() override;
    void Record() override;
    long SynchClockCurrentTime() override;
    long GetVirtualClockTimebase() override;
    long GetVirtualClockTimebaseX() override;
    void InitVirtualClockTime(long time, long base, int speed) override;
    void UninitVirtualClockTime() override;
    long TimeReference() override;
    int TimeSpeed() override;
    void SetTimeAdapt(int adapt) override;
    bool RegisterClock(TARNBaseClock* clock, unsigned char* id) override;
    void UnregisterClock(TARNBaseClock* clock) override;
    long GetSystemAccurateTiming() override;
    void SetAbsoluteTimeSpeed(int speed, int flags) override;
    unsigned char GetMasterCurrentClockID() override;
    void Report(const char* message, int level, int parameter, bool fromEngine) override;
    TARNEvent* GetShutdownEvent() override;
    void SignalMasterClockChanged(unsigned char id) override;
    unsigned char GetCurrentClockID() override;
    void SetCurrentTime(long time) override;
    long CurrentTime(bool a, bool b) override;
    bool IsRecording() override;
    void SetTimeSpeed(int speed) override;
    void RegisterRunShutdownListener(TARNRunShutdownListener* listener) override;
    void UnregisterRunShutdownListener(TARNRunShutdownListener* listener) override;
    void RegisterTimeStateListener(TARNTimeStateListener* listener) override;
    int TimeState() override;
    bool ReplayPausePending() override;
    void SetReplayPausePending(bool pending) override;
    void UnregisterTimeStateListener(TARNTimeStateListener* listener) override;
    void RegisterRecordingStateListener(TARNRecordingStateListener* listener) override;
    void UnregisterRecordingStateListener(TARNRecordingStateListener* listener) override;
    void RegisterKeysListener(TARNKeysListener* listener) override;
    void UnregisterKeysListener(TARNKeysListener* listener) override;
    void* ComponentMainThread(void* argument) override;
    int CheckLevel() override;
    void* ModuleThread(void* argument) override;
    void* ComponentThread(void* argument) override;
    int GetAbsoluteTimeSpeed() override;
    TARNCondition* EngineTimeCondition() override;
    void BeginEngineTime() override;
    void EndEngineTime() override;
    void Pause() override;
    TARNEventService* EventService() override;

  private:
    // Holds the graph-change lock for one change (re-entrant), and names what a change waits
    // for meanwhile (host_kernel_components.cpp).
    // Takes it, or answers false and takes nothing when the calling thread may change nothing
    // (AdmitsChange).
    bool takeGraphChange();
    void giveGraphChange();
    // A wait of a change that works on `targets` (which no other change destroys or starts
    // meanwhile) and waits for the threads of `waitedFor` besides: the threads of both are
    // let in beside it.
    class Awaiting {
      public:
        Awaiting(HostKernel& kernel, std::vector<const void*> targets, std::vector<const void*> waitedFor = {})
            : m_kernel(kernel) {
            kernel.m_graphChange.BeginAwaiting(std::move(targets), std::move(waitedFor),
                                               kernel.componentsOfCaller());
        }
        ~Awaiting() { m_kernel.m_graphChange.EndAwaiting(); }
        Awaiting(const Awaiting&) = delete;
        Awaiting& operator=(const Awaiting&) = delete;

      private:
        HostKernel& m_kernel;
    };
    // Whether the calling thread runs for `component`: one of its threads, or one inside its
    // Core (a writer's thread running a sequential Core, and whatever runs under it).
    bool callerRunsFor(const TARNComponent* component) const;
    // The components the calling thread runs for (see callerRunsFor), its own first.
    std::vector<const void*> componentsOfCaller() const;
    // The circle of waits that a wait of the calling thread for the threads of `component` and
    // of its readers would close (HostGraphChangeLock::Circle): from `component` or one of its
    // readers to a component the caller runs for. A reader the caller runs for itself is none:
    // what it holds is its own to give back. Empty when there is none.
    std::vector<const void*> waitCircle(TARNComponent& component);
    // The circle told in a report: "a thread of a waits, in a change of the graph, for b,
    // whose code asks it".
    std::string describeCircle(const std::vector<const void*>& circle) const;
    // What a change that starts or stops `component` waits for besides the component it
    // works on: the components that read its outputs now (a stop waits for what they hold of
    // them, a writer's Core in a start may wait for them to read). Found under the lock, and
    // only for the wait that follows: a reader destroyed meanwhile is forgotten by it.
    std::vector<const void*> readersOf(TARNComponent& component);
    // Runs now the deaths of the sequential readers of `writer` that were told to die and whose
    // Core no walk runs (one that runs dies as it returns): a stop of the writer ends the walks
    // that would run them, and would wait for what they hold of its outputs until its
    // deadline, while they give it back only in their own stops.
    void runDeathsOfDyingReaders(TARNComponent& writer);
    // Waits, until `deadline`, for the changes that work on `component` beside its
    // destruction (let in while the destruction waited) to be over, each time in a wait of its
    // own so that they go on; false when one still works on it then. Once it answers true,
    // no other change runs before the caller's next wait.
    bool awaitNoChangeOn(TARNComponent& component, std::chrono::steady_clock::time_point deadline);
    // Waits until no thread runs for the component and no Core of it runs on a writer's
    // thread, at most until `deadline`.
    bool awaitThreadsAndCore(TARNComponent& component, std::chrono::steady_clock::time_point deadline);
    // Waits, without a deadline, until the scheduler has run every main thread Start made for
    // the component (TARNComponent::unrunMainThreads); answers `deadline`, or the shutdown
    // time-out from the moment its main thread last ran when that is later.
    std::chrono::steady_clock::time_point awaitUnrunThreads(TARNComponent& component,
                                                            std::chrono::steady_clock::time_point deadline);
    // Runs the hook of SetThreadStartHook, if any.
    static void runThreadStartHook(const void* component);
    // Waits until no writer's walk runs the component (it is cut off from the graph), at most
    // until `deadline`.
    bool awaitWalksOut(TARNComponent& component, std::chrono::steady_clock::time_point deadline);
    // Reports once per operation that the host does not provide it.
    void notProvided(const char* operation);
    // Whether `module` is one of this kernel's: a component it made, one it left behind, or
    // its Engine module.
    bool knows(const void* module) const;
    // Made, the kernel joins those alive, which claim the threads of their modules. At its
    // end, before it waits for its threads, it leaves them, and the components it leaves
    // behind for good are nobody's from then on.
    void joinKernels();
    void leaveKernels();
    // The body of every module and component thread but the main one: claims the thread,
    // and on the kernel that claimed it tells the creator it started, runs `body`, and back
    // through the gate reports what it threw; on none only runs `body`.
    template <class Body>
    static void runThread(TARNModule* module, bool* started, const ThreadClaimer& claim, Body body);
    template <class Body>
    void runModuleThread(TARNModule* module, bool* started, const std::shared_ptr<HostThreadGate>& gate,
                         Body body);
    template <class Body>
    static void runUnclaimedThread(TARNModule* module, bool* started, Body body);
    // A component's main thread on the kernel that claimed it.
    void componentMainThread(TARNComponent& component, const std::shared_ptr<HostThreadGate>& gate);
    // A component's main thread: Birth, the Core loop until it dies, and back through the
    // gate the death sequence; false when the gate was shut meanwhile.
    bool runComponentLife(TARNComponent& component, HostThreadGate& gate);
    // Whether `name`, or `name` followed by a point and more, is a symbol.
    bool nameTaken(const std::string& name);
    // Splits "module.element" at the first point; false when either part is empty.
    static bool splitPath(const char* path, std::string& module, std::string& element);
    // The output and the input two paths name; false, reported, when either is missing.
    bool findEnds(const char* outputPath, const char* inputPath, TARNOutput*& output, TARNInput*& input);
    // Attach and Detach on elements found under the graph-change lock, which the caller
    // holds: by path, or the elements of a component the kernel works on. Attach and Detach
    // check first that the elements they are handed are still registered (live).
    bool attach(TARNOutput& output, TARNInput& input);
    bool detach(TARNOutput& output, TARNInput& input);
    // Whether `input` and `output` are inputs and outputs registered now (RegisterInput,
    // RegisterOutput) and not removed since: reported and false otherwise, with `what`
    // ("attach", "detach") in the report. Only their addresses are looked at.
    bool elementsLive(const TARNOutput& output, const TARNInput& input, const char* what);
    // The registered inputs and outputs (under the symbol lock), by full name: removing an
    // element, or a module's end, unregisters its name (UnregisterSymbol), a rename moves it.
    void registerLiveElement(const std::string& fullName, const void* element);
    // The elements it forgets.
    std::vector<const void*> forgetLiveElements(const std::string& fullName);
    // Reports why Attach would refuse to connect `input` to `output` and answers true, or
    // answers false. A move (`moving`) takes an input that is connected already: the
    // variant detaches it once nothing else refuses.
    bool attachRefused(TARNOutput& output, TARNInput& input, bool moving);
    // Every input of `component` and every input connected to its outputs, detached.
    void detachAll(TARNComponent& component);
    // Shutdown with what is left until `deadline`, unless the component is at rest with its
    // main loop ended.
    void shutDownUnlessAtRest(TARNComponent& component, std::chrono::steady_clock::time_point deadline);
    // The work of the operations by name and by identity, under the graph-change lock, on the
    // component of that identity, which is in the table. Each finds it again after every wait
    // and every call of its code. ShutdownComponent's own waits are given `timeout`
    // microseconds, the wait for the threads until `deadline`.
    bool startComponent(ComponentId id);
    bool shutDownComponent(ComponentId id, std::chrono::steady_clock::time_point deadline, long timeout);
    bool killComponent(ComponentId id);
    bool destroyComponent(ComponentId id, std::chrono::steady_clock::time_point deadline);
    // Waits, until the shutdown time-out, for the death of the component of that identity,
    // which is dying, to end; false, reported, when it is asked from the component's own code
    // or the death still runs then, and false when the component went meanwhile.
    bool awaitDeath(ComponentId id);
    // The end of a destruction, once no thread runs for the component, no walk is in it and
    // no change waits for it: it is cut off, its names unregistered, and it is deleted.
    void destroy(TARNComponent& component);
    // Reports the component, cuts it off from the graph, takes its names back and moves it
    // to those left behind.
    void leaveBehind(TARNComponent& component);
    // At the kernel's end: destroys the components left behind whose threads end by
    // `deadline`, shuts the gate on the others, and unloads the packages kept for them
    // unless one still runs.
    void destroyLeftBehind(std::chrono::steady_clock::time_point deadline);
    // At the end, once no thread the kernel runs may call it: ends the link (HostKernelLink).
    void endLink();
    // Whether the calling thread is one the kernel runs for a component left behind: that
    // component gave up its names, and what it tells under them (its state, its reports)
    // is not its any more.
    bool onLeftBehindThread() const;
    // Whether the calling thread is one another kernel runs for its modules, or one no
    // kernel runs (a component left behind for good by an ended kernel). The SDK reaches
    // the kernel bound now, whichever kernel runs the thread.
    bool onAnotherKernelsThread() const;
    // The clock the calling thread is given: this kernel's, or on another kernel's thread
    // one of no kernel, with the waits, triggers, shutdown event and global mutex such a
    // thread is handed (host_kernel.cpp), so that nothing it waits on or arms is this
    // kernel's.
    HostEngineTime& callersTime();
    // Whether the kernel takes nothing from the calling thread: no report, state notice,
    // change bracket or name, neither registered nor given up. True on another kernel's
    // threads, and on those of a component this kernel left behind unless they are inside a
    // change they were admitted to before (which is carried out whole: a destruction it
    // makes gives up the names of what it destroys).
    bool ignoresCallingThread() const;
    // Waits until no reader cut off from the component's outputs holds one of their
    // elements, at most until `deadline`: then reports an error and returns, the elements
    // left to their readers.
    void awaitElementsGivenBack(TARNComponent& component, std::chrono::steady_clock::time_point deadline);
    // Runs the test hook of SetRemovalNoticeHook, if any.
    void removalNotice(const char* fullName);
    // The SDK registers a module's elements through the bound kernel, so the Engine module
    // is made and destroyed with this kernel bound (host_kernel_modules.cpp).
    void createEngineModule();
    void destroyEngineModule();
    // Registers an element's full name with its owner (first data word) and the element
    // (second); false when the name is taken.
    bool registerElement(const char* fullName, int kind, void* owner, void* element);
    // Reads a property by full name through its owning module: found under the symbol lock,
    // read under the owner's module lock.
    template <class Value>
    Value readProperty(const char* fullName, bool* found);
    // Hands the recorder, if any, what the kernel received. The lock is held meanwhile, so
    // that a recorder detaching waits for the calls under way.
    template <class Add>
    void record(Add add) {
        std::lock_guard lock(m_recorderLock);
        if (m_recorder) add(*m_recorder);
    }

    // First made and never destroyed: the kernel object the host hands out for this kernel.
    HostKernelLink& m_link = HostKernelLink::Make(*this);
    // Made next and destroyed last: everything the kernel does, from building its members to
    // destroying them, may reach the SDK, and the SDK reaches this kernel through its link.
    KernelBinding m_binding{&m_link};

    HostEngineTime m_time;
    HostEventService m_events;
    TARNEvent m_shutdown;
    // The engine's recording switch (TARN::StartRecording, TARN::StopRecording).
    std::atomic<bool> m_recording{false};
    TARNMutex m_globalMutex;

    std::mutex m_recorderLock;
    HostRecorder* m_recorder = nullptr;

    mutable std::mutex m_reportLock;
    std::ostream* m_echoOut = nullptr;
    std::ostream* m_echoErrors = nullptr;
    std::set<std::string> m_notProvided;

    // Overflows by output (the ring's argument, the output), and of every output together.
    mutable std::mutex m_overflowLock;
    std::map<const void*, unsigned long> m_overflows;
    unsigned long m_allOverflows = 0;

    // The symbol lock is re-entrant: a caller holding it (LockSymbols) still looks up,
    // registers and unregisters through the other operations.
    mutable std::recursive_mutex m_symbolLock;
    std::map<std::string, TARNSymRec*> m_symbols;
    TARNSymRec* m_unconfirmed = nullptr;
    // The inputs and outputs alive, by full name and by address (several modules made by
    // hand may give one name). Only addresses are kept: an element is never read through
    // them.
    std::multimap<std::string, const void*> m_liveElementsByName;
    std::map<const void*, std::string> m_liveElements;
    // The elements the last UnregisterSymbol forgot whose symbol stood for them, with the
    // symbol's owner: a move registers them again (ConfirmSymbol).
    std::vector<std::pair<const void*, void*>> m_moving;

    mutable std::mutex m_stateLock;
    int m_checkLevel = 0;
    long m_changesOpened = 0;
    long m_changesClosed = 0;
    std::function<void(const char*)> m_removalNoticeHook;
    std::map<std::string, unsigned int> m_moduleStates;

    HostRegistrations m_registrations;
    // The id the next registered clock gets; never 0.
    unsigned char m_nextClockId = 1;

    HostComponents m_components;
    // The kernel's end has begun: no component is made any more. Set under the graph-change
    // lock.
    std::atomic<bool> m_ending{false};
    HostGraphChangeLock m_graphChange;
    std::shared_ptr<HostThreadGate> m_gate = std::make_shared<HostThreadGate>();
    std::mutex m_keptPackagesLock;
    std::vector<std::unique_ptr<HostPackage>> m_keptPackages;

    // Made last and destroyed first: its elements are registered in the symbol table.
    std::unique_ptr<HostEngineModule> m_engine;
};

/*
 * Implements the kernel reached when no engine is bound. NoKernelObject overrides every TARNKernel
 * call with a constant answer or no action. It hands out a few working objects, kept in a NoEngine
 * bundle that is built on first request and never freed. Its engine-time bracket locks and
 * releases that bundle's time mutex, to match the condition whose waits give the mutex back and
 * retake it. Its thread bodies call a per-body refusal that the module layer installs through
 * RefuseThreadsWith.
 */
#include "engine/no_kernel.hpp"

#include <atomic>

#include "engine/kernel.hpp"
#include "engine/polling_event_service.hpp"
#include "tarn/engine/condition.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/runtime/mutex.hpp"

namespace TARNPrivate {

namespace {

// The objects of no engine that the SDK is handed and uses. Made at the first use and never
// destroyed: a thread whose engine has gone may use them up to the process's end, after the
// static destructors too.
struct NoEngine {
    // Handed out by GlobalOSMutex, so code that takes the global mutex still gets a working lock
    // without an engine.
    TARNMutex globalMutex;
    // Starts unset and nothing here ever sets it, so a timed wait on it alone ends with -3.
    TARNEvent shutdown{false};
    // Handed out by EventService; it polls instead of registering, and it refuses triggers.
    PollingEventService events;
    // Engine time stands still and nothing signals the condition: a wait on it ends only by
    // its other events. Its mutex is the engine-time bracket's.
    TARNMutex timeLock;
    TARNEvent timeAbort{false};
    TARNCondition timeCondition{&timeLock, &timeAbort, -1};
};

// Builds the bundle on the first call; the function-local static makes that construction happen
// once even when threads race to it.
NoEngine& noEngine() {
    // Made with new and never deleted, so no static destructor runs on it and its objects stay
    // usable through process teardown.
    static NoEngine* const own = new NoEngine;
    return *own;
}

// Set by the module layer as it is loaded, read by the thread bodies (RefuseThreadsWith).
constinit std::atomic<void (*)(void*)> refusals[3] = {nullptr, nullptr, nullptr};

// Looks up this body's refusal and calls it with the thread's argument when the module layer has
// installed one; the body always returns null. Example: ModuleThread passes ThreadBody::Module,
// index 1, so refusals[1] is the callback used.
void* refuseThread(ThreadBody body, void* argument) {
    // The acquire load pairs with the release store in RefuseThreadsWith, so a callback seen here
    // is fully published.
    if (void (*refuse)(void*) = refusals[static_cast<int>(body)].load(std::memory_order_acquire))
        refuse(argument);
    return nullptr;
}

// Final and without fields: every answer is a literal or a reach into noEngine(), so one constinit
// instance serves all threads at once.
class NoKernelObject final : public TARNKernel {
  public:
    // Constexpr default construction is what lets noKernel below be constinit.
    constexpr NoKernelObject() = default;

    // --- Answered as calls with no kernel ----------------------------------------------

    void BeginChange(const char*) override {}
    // With no graph there is nothing to hold still, so a KernelChange scope's BeginChange and
    // EndChange pair as no-ops.
    void EndChange() override {}
    TARNCoreFunction* FindCoreFunction(const char*) override { return nullptr; }
    TARNComponent* FindComponent(const char*) override { return nullptr; }
    void SynchronizationCommand(int) override {}
    bool CreateComponent(const char*, const char*, bool) override { return false; }
    bool StartComponent(const char*) override { return false; }
    bool ShutdownComponent(const char*) override { return false; }
    bool KillComponent(const char*) override { return false; }
    bool RenameComponent(const char*, const char*) override { return false; }
    unsigned long UpdateKeys() override { return 0; }
    bool AttachPaths(const char*, const char*) override { return false; }
    bool AttachPathsVariant(const char*, const char*) override { return false; }
    void Exit() override {}
    TARNSymRec* FindSymbol(const char*) override { return nullptr; }
    TARNSymRec* RegisterSymbol(const char*, int) override { return nullptr; }
    void ConfirmSymbol() override {}
    void UnregisterSymbol(const char*) override {}
    void LockSymbols() override {}
    void UnlockSymbols() override {}
    bool RegisterInput(TARNInput*) override { return false; }
    bool RegisterOutput(TARNOutput*) override { return false; }
    bool RegisterProperty(TARNProperty*) override { return false; }
    bool RegisterAction(TARNAction*) override { return false; }
    void RecorderInputCreated(const char*, const char*) override {}
    void OutputCreated(const char*, const char*, const char*, int) override {}
    void InputRemoving(const char*) override {}
    void OutputRemoving(const char*) override {}
    bool Parse(const char*) override { return false; }
    bool ParseFile(const char*) override { return false; }
    void ModuleStateChanged(const char*, unsigned int) override {}
    bool AsynchParse(const char*) override { return false; }
    bool AsynchParseFile(const char*) override { return false; }
    void Run() override {}
    void Shutdown() override {}
    void Reset() override {}
    bool RegisterPackage(const char*, const char*) override { return false; }
    bool UnregisterPackage(const char*) override { return false; }
    void RegisterStandardPackages() override {}
    bool LoadCoreFunction(const char*, const char*) override { return false; }
    bool UnloadCoreFunction(const char*) override { return false; }
    int GetState() override { return 0; }
    bool IsDistributedAsMaster() override { return false; }
    bool IsDistributedAsSlave() override { return false; }
    void Release() override {}
    int GetKeysState() override { return 0; }
    void InitializeSession() override {}
    void RegisterKeysHandler(TARNHMIKeysHandler*) override {}
    void UnregisterKeysHandler(TARNHMIKeysHandler*) override {}
    void StopSendingData() override {}
    void StopReplaying() override {}
    bool Replay(const char*) override { return false; }
    bool Copy(const char*, const char*) override { return false; }
    void UpdateTimestamp() override {}
    void SetRecording(bool) override {}
    void FromNowOnDataAreUnsorted() override {}
    bool RecordTo(const char*, const char*, const char*, bool, bool) override { return false; }
    // Not paused, yet every speed and clock reading answers 0, so engine time stands still without
    // being paused.
    bool IsPaused() override { return false; }
    bool IsReplaying() override { return false; }
    void SignalRecordSkipped() override {}
    void SignalFifoOverflow(void*) override {}
    long GetFirstTimestamp() override { return 0; }
    long GetLastTimestamp() override { return 0; }
    int GetNbFifoOverflows() override { return 0; }
    bool Attach(TARNOutput&, TARNInput&) override { return false; }
    bool Detach(TARNOutput&, TARNInput&) override { return false; }
    void Play() override {}
    void Stop() override {}
    void Next() override {}
    void Previous() override {}
    void Go2Index(int) override {}
    TARNProperty* FindProperty(const char*) override { return nullptr; }
    void Go2PreviousIndex() override {}
    void Go2NextIndex() override {}
    void Record() override {}
    long SynchClockCurrentTime() override { return 0; }
    long GetVirtualClockTimebase() override { return 0; }
    long GetVirtualClockTimebaseX() override { return 0; }
    void InitVirtualClockTime(long, long, int) override {}
    void UninitVirtualClockTime() override {}
    long TimeReference() override { return 0; }
    int TimeSpeed() override { return 0; }
    void SetTimeAdapt(int) override {}
    // Refused without touching id, so the caller's id keeps its previous value.
    bool RegisterClock(TARNBaseClock*, unsigned char*) override { return false; }
    void UnregisterClock(TARNBaseClock*) override {}
    long GetSystemAccurateTiming() override { return 0; }
    void SetAbsoluteTimeSpeed(int, int) override {}
    unsigned char GetMasterCurrentClockID() override { return 0; }
    // Reports are dropped, and KernelError still throws after this call returns.
    void Report(const char*, int, int, bool) override {}
    void SignalMasterClockChanged(unsigned char) override {}
    unsigned char GetCurrentClockID() override { return 0; }
    void SetCurrentTime(long) override {}
    long CurrentTime(bool, bool) override { return 0; }
    bool IsRecording() override { return false; }
    void SetTimeSpeed(int) override {}
    void RegisterRunShutdownListener(TARNRunShutdownListener*) override {}
    void UnregisterRunShutdownListener(TARNRunShutdownListener*) override {}
    void RegisterTimeStateListener(TARNTimeStateListener*) override {}
    int TimeState() override { return 0; }
    bool ReplayPausePending() override { return false; }
    void SetReplayPausePending(bool) override {}
    void UnregisterTimeStateListener(TARNTimeStateListener*) override {}
    void RegisterRecordingStateListener(TARNRecordingStateListener*) override {}
    void UnregisterRecordingStateListener(TARNRecordingStateListener*) override {}
    void RegisterKeysListener(TARNKeysListener*) override {}
    void UnregisterKeysListener(TARNKeysListener*) override {}
    int CheckLevel() override { return 0; }
    int GetAbsoluteTimeSpeed() override { return 0; }
    void Pause() override {}

    // Not found: the answer is the type's zero.
    bool GetBoolProperty(const char*, bool* found) override { return notFound(found, false); }
    // Example: GetIntegerProperty(name, &f) sets f to false and returns 0L; with a null found
    // pointer, only the 0L comes back.
    long GetIntegerProperty(const char*, bool* found) override { return notFound(found, 0L); }
    double GetFloatProperty(const char*, bool* found) override { return notFound(found, 0.0); }
    TARNStackedString<40> GetGlobalConfigValue(const char*) override { return TARNStackedString<40>(); }
    // Both synchronizer calls null the out-pointer and answer false, so the caller's pointer is
    // null after either one.
    bool GetSynchronizer(void*, TARNSynchronizer** synchronizer) override {
        return noSynchronizer(synchronizer);
    }
    bool ReleaseSynchronizer(void*, TARNSynchronizer** synchronizer) override {
        return noSynchronizer(synchronizer);
    }
    void About(TARNStackedString<40>& text) override { text = ""; }

    // --- The objects of no engine --------------------------------------------------------

    TARNMutex* GlobalOSMutex() override { return &noEngine().globalMutex; }
    // Each of these returns the same object on every call, and the first such call builds the
    // bundle.
    TARNEvent* GetShutdownEvent() override { return &noEngine().shutdown; }
    TARNEventService* EventService() override { return &noEngine().events; }
    TARNCondition* EngineTimeCondition() override { return &noEngine().timeCondition; }
    // The condition's waits give its mutex back as they begin and take it again as they end
    // (WaitX, AchieveWaitX): the bracket around them must hold it, as an engine's does.
    void BeginEngineTime() override { noEngine().timeLock.Lock(); }
    // Releases the lock that BeginEngineTime took, so the two must pair on one thread, as an
    // EngineTimeSection's scope pairs them.
    void EndEngineTime() override { noEngine().timeLock.Release(); }

    // --- Thread bodies: nothing runs --------------------------------------------------------

    void* ComponentMainThread(void* argument) override {
        return refuseThread(ThreadBody::ComponentMain, argument);
    }
    void* ModuleThread(void* argument) override { return refuseThread(ThreadBody::Module, argument); }
    void* ComponentThread(void* argument) override { return refuseThread(ThreadBody::Component, argument); }

  private:
    // Writes false through found only when the caller supplied it, then returns the type's zero,
    // so callers may pass null when they do not care.
    template <class Value>
    static Value notFound(bool* found, Value zero) {
        if (found != nullptr) *found = false;
        return zero;
    }
    // Nulls the out-pointer when one is given, and answers failure.
    static bool noSynchronizer(TARNSynchronizer** synchronizer) {
        if (synchronizer != nullptr) *synchronizer = nullptr;
        return false;
    }
};

// Constant-initialised and stateless: reachable before any static initialiser runs and
// after every static destructor.
constinit NoKernelObject noKernel;

}  // namespace

// Returns the one constinit object, which is valid before static initialisers and after static
// destructors; Kernel() falls back to it while the kernel pointer is null.
TARNKernel& NoKernel() {
    return noKernel;
}

// Stores the body's refusal with release order, so the acquire load in refuseThread sees it, and a
// later call replaces an earlier one. The enum value indexes the three-slot array directly.
void RefuseThreadsWith(ThreadBody body, void (*refuse)(void* argument)) {
    refusals[static_cast<int>(body)].store(refuse, std::memory_order_release);
}

}  // namespace TARNPrivate

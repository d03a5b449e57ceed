// HostKernelLink: the kernel object the host hands out for one HostKernel, which outlives it.
#pragma once

#include <atomic>

#include "engine/kernel.hpp"

class HostKernel;

// What the host binds its own copy of the SDK to (KernelBinding) and hands to the packages it
// loads (TARNPckInit) in place of its HostKernel: a kernel object that forwards every
// operation to that kernel while the kernel lives. A thread the kernel left behind, and a
// package kept loaded for it, keep the link and call it after the kernel's end. So the end
// ends the link first (Close, then AwaitCalls): from then on a call through it, from any
// thread but the one ending the kernel, is answered as a call with no kernel (the SDK's
// NoKernel), and the calls in flight have returned before anything of the kernel goes. The
// thread ending the kernel still runs SDK code meanwhile (the Engine module's destruction):
// it still reaches the kernel.
//
// A bracket whose two calls hold a lock of the kernel in between (LockSymbols and
// UnlockSymbols, BeginChange and EndChange, BeginEngineTime and EndEngineTime) is in flight
// from its first call to its last: the end waits for it, and while it is open every call
// of its thread through the link still reaches the kernel, so that it closes where it was
// opened and what it reads inside is one kernel's.
//
// The event service it hands out is its own (EventService), and outlives the kernel too: each
// of its operations goes through the link as a call. A wait is not in flight, only the look-up
// of the service it waits in: it may last any time, and the kernel's service touches nothing
// of itself once the wait has begun. A trigger's reset reaches the service the trigger was set
// in even after the close, until the kernel's service has dropped its triggers
// (CloseTriggers): a thread that destroys an event it armed must never leave it armed there.
//
// The thread bodies (ComponentMainThread, ModuleThread, ComponentThread) last a thread's life:
// only the kernel's claim of the thread is in flight. After the close, a live kernel that
// knows the module claims the thread, and otherwise none does (HostKernel::ClaimThread).
//
// Never destroyed: a package keeps the pointer for good. A few words a kernel, kept in a
// list of every link made, so that none is lost. All operations may be called from any thread.
class HostKernelLink final : public TARNKernel {
  public:
    // A new link to `kernel`, open; it lives as long as the process.
    static HostKernelLink& Make(HostKernel& kernel);

    HostKernelLink(const HostKernelLink&) = delete;
    HostKernelLink& operator=(const HostKernelLink&) = delete;

    // For the kernel's end, from the thread that ends it. Close: from now on the calls of
    // every other thread are answered as calls with no kernel, except inside a bracket
    // opened before. AwaitCalls: waits until no call through the link is in flight to the
    // kernel and no bracket of another thread is open on it. End, once the kernel no longer
    // runs SDK code: the calls of the thread that closed the link find no kernel either.
    void Close();
    void AwaitCalls();
    void End();
    // Once the kernel's event service has dropped its triggers (HostEventService::Close),
    // and none is armed there any more: from now on a reset of a trigger no longer reaches
    // the kernel; then waits as AwaitCalls.
    void CloseTriggers();
    bool Closed() const { return m_closed.load(); }

    // --- The kernel object: each forwarded ----------------------------------------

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
    explicit HostKernelLink(HostKernel& kernel);

    // The brackets, by the lock each holds.
    enum class Bracket { Symbols, Change, EngineTime };
    // One call through the link: the kernel it reaches, counted in flight while the link is
    // open (Enter).
    class Call;
    // A call already counted in flight, left when it goes out of scope.
    class Counted;
    // Where a call of the calling thread goes: the kernel while the link is open, counted in
    // flight (`counted`) until Leave; after the close, still the kernel for the thread that
    // closed it and for a thread with a bracket open on it (which the bracket counts), and
    // the kernel of no engine for any other.
    TARNKernel& enter(bool& counted);
    void leave();
    template <class Result, class... Params, class... Args>
    Result forward(Result (TARNKernel::*operation)(Params...), Args&&... args);
    template <class... Params, class... Args>
    void open(Bracket bracket, void (TARNKernel::*operation)(Params...), Args&&... args);
    void close(Bracket bracket, void (TARNKernel::*operation)());
    // ResetTrigger of the link's event service.
    void resetTrigger(TARNEvent* event);
    // Runs a thread body of HostKernel's, which claims the thread through the link.
    template <class ThreadBody>
    void* runThread(void* argument, ThreadBody body);

    HostKernel& m_kernel;
    // The event service handed out (EventService). Never destroyed, as the link.
    class Events;
    Events& m_events;
    // Calls in flight to the kernel, brackets open on it included.
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_triggersClosed{false};
};

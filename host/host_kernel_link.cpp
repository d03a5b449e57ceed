/*
 * Forwards every kernel call from a package to a HostKernel while counting the calls in flight, so
 * that the end of the kernel can wait until none is left. Make creates a link and records it in a
 * process-wide list that is never freed. Close marks the link closed, and after that a new call
 * goes to the kernel TARNPrivate::NoKernel() returns, unless the thread is the one closing or has
 * a bracket open. Brackets are begin/end pairs (change, symbols, engine time); each stays counted
 * per thread until it closes. AwaitCalls and CloseTriggers then wait for the count to reach zero,
 * and trigger resets go to the no-kernel service after CloseTriggers.
 */
#include "host_kernel_link.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/no_kernel.hpp"
#include "host_kernel.hpp"

namespace {

// Every link the process made. Never destroyed, nor are the links: a package keeps its link
// for good, and a thread the kernel left behind may call it up to the process's end.
struct Links {
    // Taken by Make, which may run on any thread.
    std::mutex lock;
    // Entries are only ever added, and the links they point to are never deleted.
    std::vector<const HostKernelLink*> made;
};

Links& links() {
    // Allocated and never deleted, so it outlives static destruction and a late thread still finds
    // it; a function-local static is initialised once, even when threads race.
    static auto* const all = new Links;
    return *all;
}

// The brackets a thread has open through one link, by kind (HostKernelLink::Bracket).
struct OpenBrackets {
    // The link these counts belong to; a thread has at most one entry per link.
    const HostKernelLink* link;
    // Open brackets of each kind, indexed by static_cast<int>(Bracket); opening the same kind
    // twice counts 2.
    int open[3];
};

// The calling thread's, through every link it has a bracket open on: hardly ever more than
// one.
thread_local std::vector<OpenBrackets> openBrackets;

// A linear search of the thread's few entries; nullptr when the thread has no bracket open on this
// link.
OpenBrackets* openBracketsOn(const HostKernelLink* link) {
    for (OpenBrackets& brackets : openBrackets)
        if (brackets.link == link) return &brackets;
    return nullptr;
}

// False for nullptr; otherwise true while any of the three kinds still has a count above zero.
bool anyOpen(const OpenBrackets* brackets) {
    return brackets != nullptr && brackets->open[0] + brackets->open[1] + brackets->open[2] > 0;
}

// The link whose kernel the calling thread is ending, from its Close to its End: a mark of
// the thread itself, which no later thread inherits.
thread_local const HostKernelLink* ending = nullptr;

}  // namespace

// Scopes one forwarded call: it counts the call on entry and gives the count back on exit, if
// enter counted it.
class HostKernelLink::Call {
  public:
    // enter fills m_counted and chooses the target; a call it did not count must not be given
    // back.
    explicit Call(HostKernelLink& link) : m_link(link), m_target(link.enter(m_counted)) {}
    ~Call() {
        // A call that was refused after the close took its count back inside enter already.
        if (m_counted) m_link.leave();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    TARNKernel& Target() const { return m_target; }

  private:
    HostKernelLink& m_link;
    // Before m_target, which its initialisation sets.
    bool m_counted = false;
    // Either the link's HostKernel or the no-kernel object, depending on what enter chose.
    TARNKernel& m_target;
};

// Gives back a count the caller took itself, as resetTrigger and close do; it always leaves on
// destruction.
class HostKernelLink::Counted {
  public:
    explicit Counted(HostKernelLink& link) : m_link(link) {}
    ~Counted() { m_link.leave(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

  private:
    HostKernelLink& m_link;
};

// Each operation finds its service anew, through the link. A trigger set or reset is a call
// in flight; a wait is not (it may last any time): only the look-up of the service it waits
// in is.
class HostKernelLink::Events final : public TARNEventService {
  public:
    // The link outlives this object: neither is ever deleted.
    explicit Events(HostKernelLink& link) : m_link(link) {}

    // The Call stays alive across the whole set, so the end cannot pass it while the service is
    // being armed.
    bool SetTrigger(TARNEvent* event, long time) override {
        const Call call(m_link);
        return call.Target().EventService()->SetTrigger(event, time);
    }
    void ResetTrigger(TARNEvent* event) override { m_link.resetTrigger(event); }
    // service() returns once its Call is gone, so the wait itself is not counted and cannot hold
    // up the end.
    int MsgWait(int n, TARNEvent** events, long timeout) override {
        return service()->MsgWait(n, events, timeout);
    }
    int Wait(int n, TARNEvent** events, long timeout) override { return service()->Wait(n, events, timeout); }

  private:
    // After the close this is the no-kernel object's service, unless the thread is exempt (see
    // enter).
    TARNEventService* service() {
        const Call call(m_link);
        return call.Target().EventService();
    }

    HostKernelLink& m_link;
};

// The event wrapper needs a back-reference to this link, so it is made here, on the heap.
HostKernelLink::HostKernelLink(HostKernel& kernel) : m_kernel(kernel), m_events(*new Events(*this)) {}

// The new link goes into the never-freed list under its lock before it is returned; the caller
// does not own it.
HostKernelLink& HostKernelLink::Make(HostKernel& kernel) {
    auto* link = new HostKernelLink(kernel);
    Links& all = links();
    std::lock_guard lock(all.lock);
    all.made.push_back(link);
    return *link;
}

// The thread mark is set before the flag, so any call this thread makes from here on still reaches
// the kernel.
void HostKernelLink::Close() {
    ending = this;
    m_closed.store(true);
}

// Cleared only by the thread that closed this link; a mark left for another link stays.
void HostKernelLink::End() {
    if (ending == this) ending = nullptr;
}

// From here on, a reset that enters goes to the no-kernel service; the wait covers resets counted
// before the flag was seen.
void HostKernelLink::CloseTriggers() {
    m_triggersClosed.store(true);
    AwaitCalls();
}

// leave notifies only once the link is closed, so this relies on Close having run first; the loop
// reloads the count after each wake until it reads zero.
void HostKernelLink::AwaitCalls() {
    for (int calls = m_calls.load(); calls != 0; calls = m_calls.load()) m_calls.wait(calls);
}

// Counted before the close is looked at, and the end closes before it counts the calls in
// flight (both in the one order of sequentially consistent operations): either this call
// sees the close, or the end sees this call and waits for it.
TARNKernel& HostKernelLink::enter(bool& counted) {
    // The count goes up before the flag is read; see the ordering note above.
    m_calls.fetch_add(1);
    if (!m_closed.load()) {
        counted = true;
        return m_kernel;
    }
    // The close was seen: the count is given back at once, so this call neither holds up the end
    // nor leaves on exit.
    leave();
    counted = false;
    // For example, a thread that began a change before the close and now calls FindComponent still
    // reaches the kernel, uncounted, because its open change holds the end.
    if (ending == this || anyOpen(openBracketsOn(this))) return m_kernel;
    // Any other thread gets the no-kernel object after the close.
    return TARNPrivate::NoKernel();
}

// An event armed through the link is armed in the service the kernel gave the calling thread:
// its own, or, on another kernel's thread, that of no kernel, which lives as long as the
// process. Its reset reaches that service from any thread, the link closed or not, until the
// kernel's service has dropped every trigger (CloseTriggers). Then only that of no kernel may
// still hold one.
void HostKernelLink::resetTrigger(TARNEvent* event) {
    // Counted before the flag is read, which pairs with CloseTriggers setting the flag and then
    // waiting: either this reset sees the flag, or the wait sees the reset.
    m_calls.fetch_add(1);
    if (!m_triggersClosed.load()) {
        const Counted counted(*this);
        // The cast to the TARNKernel base reaches the kernel's own service directly, without
        // enter, so a closed link does not divert the reset.
        static_cast<TARNKernel&>(m_kernel).EventService()->ResetTrigger(event);
        return;
    }
    leave();
    // Uncounted: the no-kernel service lives as long as the process.
    HostKernel::NoKernelsEvents().ResetTrigger(event);
}

// The end waits only once the link is closed: a call that leaves before sees it open and
// has nobody to wake.
void HostKernelLink::leave() {
    // fetch_sub returns the old value, so 1 means the count has just reached zero.
    if (m_calls.fetch_sub(1) == 1 && m_closed.load()) m_calls.notify_all();
}

// Calls any kernel member function through one Call, forwarding the arguments unchanged; the count
// lasts until the result is returned.
template <class Result, class... Params, class... Args>
Result HostKernelLink::forward(Result (TARNKernel::*operation)(Params...), Args&&... args) {
    const Call call(*this);
    return (call.Target().*operation)(std::forward<Args>(args)...);
}

// A bracket opened on the kernel stays counted until it closes. One opened inside another
// after the close is counted too: the bracket around it holds the end meanwhile. The thread
// closing the kernel counts none of its own: the end waits for other threads only.
template <class... Params, class... Args>
void HostKernelLink::open(Bracket bracket, void (TARNKernel::*operation)(Params...), Args&&... args) {
    // Kept by enter: either a count this bracket will hold until close, or none.
    bool counted = false;
    TARNKernel& target = enter(counted);
    try {
        (target.*operation)(std::forward<Args>(args)...);
    } catch (...) {
        // Refused (a change the kernel takes from no thread left behind): nothing is open.
        if (counted) leave();
        // The exception still reaches the caller, and no bracket is recorded.
        throw;
    }
    // A bracket opened on the no-kernel object is not recorded; its close then finds no count and
    // forwards it as a plain call.
    if (&target != &static_cast<TARNKernel&>(m_kernel)) return;
    // An uncounted call that still reached the kernel: the thread is the one closing, or it is
    // inside another bracket.
    if (!counted) {
        // The closing thread with nothing open records nothing: the end waits only for other
        // threads.
        if (!anyOpen(openBracketsOn(this))) return;
        // Nested inside an open bracket after the close: counted now, held up by the outer bracket
        // until this one closes.
        m_calls.fetch_add(1);
    }
    // The thread's entry for this link is made on its first open bracket and then counted by kind.
    OpenBrackets* brackets = openBracketsOn(this);
    if (brackets == nullptr) brackets = &openBrackets.emplace_back(OpenBrackets{this, {0, 0, 0}});
    ++brackets->open[static_cast<int>(bracket)];
}

// Closed where it was opened, then no longer counted.
void HostKernelLink::close(Bracket bracket, void (TARNKernel::*operation)()) {
    OpenBrackets* brackets = openBracketsOn(this);
    // Nothing of this kind is open on this thread for this link, so the close is forwarded as an
    // ordinary counted call.
    if (brackets == nullptr || brackets->open[static_cast<int>(bracket)] == 0) {
        const Call call(*this);
        (call.Target().*operation)();
        return;
    }
    // Counts down before the kernel call, so the thread's record is right even if the operation
    // throws.
    --brackets->open[static_cast<int>(bracket)];
    // The entry is removed once all three kinds are zero, so anyOpen on this link then reads
    // false.
    if (!anyOpen(brackets))
        std::erase_if(openBrackets, [&](const OpenBrackets& each) { return each.link == this; });
    // Gives back the count taken in open once the kernel's close returns; the call goes straight
    // to m_kernel because the bracket was opened there.
    const Counted counted(*this);
    (static_cast<TARNKernel&>(m_kernel).*operation)();
}

// The claim of the thread is the call in flight, the thread's life is not.
template <class ThreadBody>
void* HostKernelLink::runThread(void* argument, ThreadBody body) {
    // The body gets a claim function; its kernel look-up is counted only for the claim, and a
    // thread started after the close claims with nullptr.
    return body(argument, [this](const void* module) {
        const Call call(*this);
        const bool open = &call.Target() == &static_cast<TARNKernel&>(m_kernel);
        return HostKernel::ClaimThread(module, open ? &m_kernel : nullptr);
    });
}

// Runs a component's main thread through the link's claim.
void* HostKernelLink::ComponentMainThread(void* argument) {
    return runThread(argument, &HostKernel::RunComponentMainThread);
}
// Runs a module thread through the link's claim.
void* HostKernelLink::ModuleThread(void* argument) {
    return runThread(argument, &HostKernel::RunModuleThread);
}
// Runs a component thread through the link's claim.
void* HostKernelLink::ComponentThread(void* argument) {
    return runThread(argument, &HostKernel::RunComponentThread);
}

// --- Forwarded ---------------------------------------------------------------------------

void HostKernelLink::BeginChange(const char* reason) {
    // A change bracket, counted on this thread until EndChange.
    open(Bracket::Change, &TARNKernel::BeginChange, reason);
}
void HostKernelLink::EndChange() {
    // Ends the change that BeginChange counted on this thread, if there is one.
    close(Bracket::Change, &TARNKernel::EndChange);
}
// Each forwarded call below is counted only while the kernel runs it, through forward.
TARNCoreFunction* HostKernelLink::FindCoreFunction(const char* name) {
    return forward(&TARNKernel::FindCoreFunction, name);
}
TARNComponent* HostKernelLink::FindComponent(const char* name) {
    return forward(&TARNKernel::FindComponent, name);
}
bool HostKernelLink::GetBoolProperty(const char* fullName, bool* found) {
    return forward(&TARNKernel::GetBoolProperty, fullName, found);
}
long HostKernelLink::GetIntegerProperty(const char* fullName, bool* found) {
    return forward(&TARNKernel::GetIntegerProperty, fullName, found);
}
double HostKernelLink::GetFloatProperty(const char* fullName, bool* found) {
    return forward(&TARNKernel::GetFloatProperty, fullName, found);
}
TARNStackedString<40> HostKernelLink::GetGlobalConfigValue(const char* key) {
    return forward(&TARNKernel::GetGlobalConfigValue, key);
}
void HostKernelLink::SynchronizationCommand(int command) {
    // A void function may return a void expression.
    return forward(&TARNKernel::SynchronizationCommand, command);
}
bool HostKernelLink::CreateComponent(const char* model, const char* name, bool flag) {
    return forward(&TARNKernel::CreateComponent, model, name, flag);
}
bool HostKernelLink::StartComponent(const char* name) {
    return forward(&TARNKernel::StartComponent, name);
}
bool HostKernelLink::ShutdownComponent(const char* name) {
    return forward(&TARNKernel::ShutdownComponent, name);
}
bool HostKernelLink::KillComponent(const char* name) {
    return forward(&TARNKernel::KillComponent, name);
}
bool HostKernelLink::RenameComponent(const char* oldName, const char* newName) {
    return forward(&TARNKernel::RenameComponent, oldName, newName);
}
unsigned long HostKernelLink::UpdateKeys() {
    return forward(&TARNKernel::UpdateKeys);
}
bool HostKernelLink::AttachPaths(const char* outputPath, const char* inputPath) {
    return forward(&TARNKernel::AttachPaths, outputPath, inputPath);
}
bool HostKernelLink::AttachPathsVariant(const char* outputPath, const char* inputPath) {
    return forward(&TARNKernel::AttachPathsVariant, outputPath, inputPath);
}
void HostKernelLink::Exit() {
    return forward(&TARNKernel::Exit);
}
TARNSymRec* HostKernelLink::FindSymbol(const char* fullName) {
    return forward(&TARNKernel::FindSymbol, fullName);
}
TARNSymRec* HostKernelLink::RegisterSymbol(const char* name, int kind) {
    return forward(&TARNKernel::RegisterSymbol, name, kind);
}
void HostKernelLink::ConfirmSymbol() {
    return forward(&TARNKernel::ConfirmSymbol);
}
void HostKernelLink::UnregisterSymbol(const char* fullName) {
    return forward(&TARNKernel::UnregisterSymbol, fullName);
}
void HostKernelLink::LockSymbols() {
    // A symbols bracket, counted like a change.
    open(Bracket::Symbols, &TARNKernel::LockSymbols);
}
void HostKernelLink::UnlockSymbols() {
    // Ends the symbols bracket that LockSymbols counted on this thread, if there is one.
    close(Bracket::Symbols, &TARNKernel::UnlockSymbols);
}
bool HostKernelLink::RegisterInput(TARNInput* input) {
    return forward(&TARNKernel::RegisterInput, input);
}
bool HostKernelLink::RegisterOutput(TARNOutput* output) {
    return forward(&TARNKernel::RegisterOutput, output);
}
bool HostKernelLink::RegisterProperty(TARNProperty* property) {
    return forward(&TARNKernel::RegisterProperty, property);
}
bool HostKernelLink::RegisterAction(TARNAction* action) {
    return forward(&TARNKernel::RegisterAction, action);
}
void HostKernelLink::RecorderInputCreated(const char* recorderName, const char* inputFullName) {
    return forward(&TARNKernel::RecorderInputCreated, recorderName, inputFullName);
}
void HostKernelLink::OutputCreated(const char* outputFullName, const char* moduleName,
                                   const char* registeredName, int index) {
    return forward(&TARNKernel::OutputCreated, outputFullName, moduleName, registeredName, index);
}
void HostKernelLink::InputRemoving(const char* fullName) {
    return forward(&TARNKernel::InputRemoving, fullName);
}
void HostKernelLink::OutputRemoving(const char* fullName) {
    return forward(&TARNKernel::OutputRemoving, fullName);
}
bool HostKernelLink::Parse(const char* text) {
    return forward(&TARNKernel::Parse, text);
}
bool HostKernelLink::ParseFile(const char* path) {
    return forward(&TARNKernel::ParseFile, path);
}
void HostKernelLink::ModuleStateChanged(const char* moduleName, unsigned int state) {
    return forward(&TARNKernel::ModuleStateChanged, moduleName, state);
}
bool HostKernelLink::AsynchParse(const char* text) {
    return forward(&TARNKernel::AsynchParse, text);
}
bool HostKernelLink::AsynchParseFile(const char* path) {
    return forward(&TARNKernel::AsynchParseFile, path);
}
void HostKernelLink::Run() {
    return forward(&TARNKernel::Run);
}
void HostKernelLink::Shutdown() {
    return forward(&TARNKernel::Shutdown);
}
void HostKernelLink::Reset() {
    return forward(&TARNKernel::Reset);
}
bool HostKernelLink::RegisterPackage(const char* name, const char* path) {
    return forward(&TARNKernel::RegisterPackage, name, path);
}
bool HostKernelLink::UnregisterPackage(const char* name) {
    return forward(&TARNKernel::UnregisterPackage, name);
}
void HostKernelLink::RegisterStandardPackages() {
    return forward(&TARNKernel::RegisterStandardPackages);
}
bool HostKernelLink::LoadCoreFunction(const char* name, const char* model) {
    return forward(&TARNKernel::LoadCoreFunction, name, model);
}
bool HostKernelLink::UnloadCoreFunction(const char* name) {
    return forward(&TARNKernel::UnloadCoreFunction, name);
}
bool HostKernelLink::GetSynchronizer(void* owner, TARNSynchronizer** synchronizer) {
    return forward(&TARNKernel::GetSynchronizer, owner, synchronizer);
}
bool HostKernelLink::ReleaseSynchronizer(void* owner, TARNSynchronizer** synchronizer) {
    return forward(&TARNKernel::ReleaseSynchronizer, owner, synchronizer);
}
int HostKernelLink::GetState() {
    return forward(&TARNKernel::GetState);
}
bool HostKernelLink::IsDistributedAsMaster() {
    return forward(&TARNKernel::IsDistributedAsMaster);
}
bool HostKernelLink::IsDistributedAsSlave() {
    return forward(&TARNKernel::IsDistributedAsSlave);
}
void HostKernelLink::About(TARNStackedString<40>& text) {
    return forward(&TARNKernel::About, text);
}
TARNMutex* HostKernelLink::GlobalOSMutex() {
    return forward(&TARNKernel::GlobalOSMutex);
}
void HostKernelLink::Release() {
    return forward(&TARNKernel::Release);
}
int HostKernelLink::GetKeysState() {
    return forward(&TARNKernel::GetKeysState);
}
void HostKernelLink::InitializeSession() {
    return forward(&TARNKernel::InitializeSession);
}
void HostKernelLink::RegisterKeysHandler(TARNHMIKeysHandler* handler) {
    return forward(&TARNKernel::RegisterKeysHandler, handler);
}
void HostKernelLink::UnregisterKeysHandler(TARNHMIKeysHandler* handler) {
    return forward(&TARNKernel::UnregisterKeysHandler, handler);
}
void HostKernelLink::StopSendingData() {
    return forward(&TARNKernel::StopSendingData);
}
void HostKernelLink::StopReplaying() {
    return forward(&TARNKernel::StopReplaying);
}
bool HostKernelLink::Replay(const char* path) {
    return forward(&TARNKernel::Replay, path);
}
bool HostKernelLink::Copy(const char* from, const char* to) {
    return forward(&TARNKernel::Copy, from, to);
}
void HostKernelLink::UpdateTimestamp() {
    return forward(&TARNKernel::UpdateTimestamp);
}
void HostKernelLink::SetRecording(bool on) {
    return forward(&TARNKernel::SetRecording, on);
}
void HostKernelLink::FromNowOnDataAreUnsorted() {
    return forward(&TARNKernel::FromNowOnDataAreUnsorted);
}
bool HostKernelLink::RecordTo(const char* a, const char* b, const char* c, bool d, bool e) {
    return forward(&TARNKernel::RecordTo, a, b, c, d, e);
}
bool HostKernelLink::IsPaused() {
    return forward(&TARNKernel::IsPaused);
}
bool HostKernelLink::IsReplaying() {
    return forward(&TARNKernel::IsReplaying);
}
void HostKernelLink::SignalRecordSkipped() {
    return forward(&TARNKernel::SignalRecordSkipped);
}
void HostKernelLink::SignalFifoOverflow(void* output) {
    return forward(&TARNKernel::SignalFifoOverflow, output);
}
long HostKernelLink::GetFirstTimestamp() {
    return forward(&TARNKernel::GetFirstTimestamp);
}
long HostKernelLink::GetLastTimestamp() {
    return forward(&TARNKernel::GetLastTimestamp);
}
int HostKernelLink::GetNbFifoOverflows() {
    return forward(&TARNKernel::GetNbFifoOverflows);
}
// A count held while the kernel attaches keeps the end from passing the change.
bool HostKernelLink::Attach(TARNOutput& output, TARNInput& input) {
    return forward(&TARNKernel::Attach, output, input);
}
bool HostKernelLink::Detach(TARNOutput& output, TARNInput& input) {
    return forward(&TARNKernel::Detach, output, input);
}
void HostKernelLink::Play() {
    return forward(&TARNKernel::Play);
}
void HostKernelLink::Stop() {
    return forward(&TARNKernel::Stop);
}
void HostKernelLink::Next() {
    return forward(&TARNKernel::Next);
}
void HostKernelLink::Previous() {
    return forward(&TARNKernel::Previous);
}
void HostKernelLink::Go2Index(int index) {
    return forward(&TARNKernel::Go2Index, index);
}
TARNProperty* HostKernelLink::FindProperty(const char* fullName) {
    return forward(&TARNKernel::FindProperty, fullName);
}
void HostKernelLink::Go2PreviousIndex() {
    return forward(&TARNKernel::Go2PreviousIndex);
}
void HostKernelLink::Go2NextIndex() {
    return forward(&TARNKernel::Go2NextIndex);
}
void HostKernelLink::Record() {
    return forward(&TARNKernel::Record);
}
long HostKernelLink::SynchClockCurrentTime() {
    return forward(&TARNKernel::SynchClockCurrentTime);
}
long HostKernelLink::GetVirtualClockTimebase() {
    return forward(&TARNKernel::GetVirtualClockTimebase);
}
long HostKernelLink::GetVirtualClockTimebaseX() {
    return forward(&TARNKernel::GetVirtualClockTimebaseX);
}
void HostKernelLink::InitVirtualClockTime(long time, long base, int speed) {
    return forward(&TARNKernel::InitVirtualClockTime, time, base, speed);
}
void HostKernelLink::UninitVirtualClockTime() {
    return forward(&TARNKernel::UninitVirtualClockTime);
}
long HostKernelLink::TimeReference() {
    return forward(&TARNKernel::TimeReference);
}
int HostKernelLink::TimeSpeed() {
    return forward(&TARNKernel::TimeSpeed);
}
void HostKernelLink::SetTimeAdapt(int adapt) {
    return forward(&TARNKernel::SetTimeAdapt, adapt);
}
bool HostKernelLink::RegisterClock(TARNBaseClock* clock, unsigned char* id) {
    return forward(&TARNKernel::RegisterClock, clock, id);
}
void HostKernelLink::UnregisterClock(TARNBaseClock* clock) {
    return forward(&TARNKernel::UnregisterClock, clock);
}
long HostKernelLink::GetSystemAccurateTiming() {
    return forward(&TARNKernel::GetSystemAccurateTiming);
}
void HostKernelLink::SetAbsoluteTimeSpeed(int speed, int flags) {
    return forward(&TARNKernel::SetAbsoluteTimeSpeed, speed, flags);
}
unsigned char HostKernelLink::GetMasterCurrentClockID() {
    return forward(&TARNKernel::GetMasterCurrentClockID);
}
void HostKernelLink::Report(const char* message, int level, int parameter, bool fromEngine) {
    return forward(&TARNKernel::Report, message, level, parameter, fromEngine);
}
TARNEvent* HostKernelLink::GetShutdownEvent() {
    return forward(&TARNKernel::GetShutdownEvent);
}
void HostKernelLink::SignalMasterClockChanged(unsigned char id) {
    return forward(&TARNKernel::SignalMasterClockChanged, id);
}
unsigned char HostKernelLink::GetCurrentClockID() {
    return forward(&TARNKernel::GetCurrentClockID);
}
void HostKernelLink::SetCurrentTime(long time) {
    return forward(&TARNKernel::SetCurrentTime, time);
}
long HostKernelLink::CurrentTime(bool a, bool b) {
    return forward(&TARNKernel::CurrentTime, a, b);
}
bool HostKernelLink::IsRecording() {
    return forward(&TARNKernel::IsRecording);
}
void HostKernelLink::SetTimeSpeed(int speed) {
    return forward(&TARNKernel::SetTimeSpeed, speed);
}
void HostKernelLink::RegisterRunShutdownListener(TARNRunShutdownListener* listener) {
    return forward(&TARNKernel::RegisterRunShutdownListener, listener);
}
void HostKernelLink::UnregisterRunShutdownListener(TARNRunShutdownListener* listener) {
    return forward(&TARNKernel::UnregisterRunShutdownListener, listener);
}
void HostKernelLink::RegisterTimeStateListener(TARNTimeStateListener* listener) {
    return forward(&TARNKernel::RegisterTimeStateListener, listener);
}
int HostKernelLink::TimeState() {
    return forward(&TARNKernel::TimeState);
}
bool HostKernelLink::ReplayPausePending() {
    return forward(&TARNKernel::ReplayPausePending);
}
void HostKernelLink::SetReplayPausePending(bool pending) {
    return forward(&TARNKernel::SetReplayPausePending, pending);
}
void HostKernelLink::UnregisterTimeStateListener(TARNTimeStateListener* listener) {
    return forward(&TARNKernel::UnregisterTimeStateListener, listener);
}
void HostKernelLink::RegisterRecordingStateListener(TARNRecordingStateListener* listener) {
    return forward(&TARNKernel::RegisterRecordingStateListener, listener);
}
void HostKernelLink::UnregisterRecordingStateListener(TARNRecordingStateListener* listener) {
    return forward(&TARNKernel::UnregisterRecordingStateListener, listener);
}
void HostKernelLink::RegisterKeysListener(TARNKeysListener* listener) {
    return forward(&TARNKernel::RegisterKeysListener, listener);
}
void HostKernelLink::UnregisterKeysListener(TARNKeysListener* listener) {
    return forward(&TARNKernel::UnregisterKeysListener, listener);
}
int HostKernelLink::CheckLevel() {
    return forward(&TARNKernel::CheckLevel);
}
int HostKernelLink::GetAbsoluteTimeSpeed() {
    return forward(&TARNKernel::GetAbsoluteTimeSpeed);
}
TARNCondition* HostKernelLink::EngineTimeCondition() {
    return forward(&TARNKernel::EngineTimeCondition);
}
void HostKernelLink::BeginEngineTime() {
    // An engine-time bracket, counted until EndEngineTime.
    open(Bracket::EngineTime, &TARNKernel::BeginEngineTime);
}
void HostKernelLink::EndEngineTime() {
    // Ends the engine-time bracket that BeginEngineTime counted on this thread, if there is one.
    close(Bracket::EngineTime, &TARNKernel::EndEngineTime);
}
void HostKernelLink::Pause() {
    return forward(&TARNKernel::Pause);
}
// Hands out the link's wrapper, not the kernel's service, so each event operation looks up its
// service again through the link.
TARNEventService* HostKernelLink::EventService() {
    return &m_events;
}

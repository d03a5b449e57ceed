#include "host_kernel.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/symbol_record.hpp"
#include "host_engine_module.hpp"
#include "host_package.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/dataflow/output.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

// What the threads another kernel runs for its components are handed when they ask for the
// kernel's clock, waits and locks: objects of no kernel, which live as long as the process,
// so that such a thread waits, arms its triggers and locks apart from this kernel's
// components, reaches no recorder, and goes on after this kernel's end.
struct NoKernels {
    HostEngineTime time;
    HostEventService events{time};
    TARNEvent shutdown;
    TARNMutex globalMutex;
};

NoKernels& noKernels() {
    // Never destroyed: a thread left behind may use it up to the process's end.
    static NoKernels* const own = new NoKernels;
    return *own;
}

}  // namespace

// Every component is destroyed or left behind for good by now, and every thread the kernel
// runs has ended or is shut out at the gate: the threads that still call the engine are
// those, and threads no kernel runs. From here on their calls through the link find no
// kernel, and those in flight return before anything of the kernel goes. A bracket of engine
// time open through the link holds the end until it closes: the waits inside one, on this
// kernel's clock or on that of no kernel, are woken as by a change of time, so that each
// closes its bracket, and the next one finds no kernel. Then no trigger is armed here any
// more: those still armed are dropped (their events may be destroyed once their resets
// reach the kernel no more), and then the resets stop reaching it.
void HostKernel::endLink() {
    m_link.Close();
    m_time.WakeWaits();
    noKernels().time.WakeWaits();
    m_link.AwaitCalls();
    m_events.Close();
    m_link.CloseTriggers();
}

HostEngineTime& HostKernel::callersTime() {
    return onAnotherKernelsThread() ? noKernels().time : m_time;
}

TARNEventService& HostKernel::NoKernelsEvents() {
    return noKernels().events;
}

HostKernel::HostKernel() : m_events(m_time) {
    try {
        createEngineModule();
        joinKernels();
    } catch (...) {
        // No end runs for a kernel never made: its link answers as no kernel from here on.
        m_link.Close();
        m_link.End();
        throw;
    }
}

HostKernel::~HostKernel() {
    std::chrono::steady_clock::time_point endDeadline;
    {
        // The components go first, newest first, each after its threads: their elements
        // are registered here and their threads use this kernel. One deadline for all of
        // them, those left behind before included. Every running one is told to die before
        // the end waits for any, as a graph's end does: they all end side by side, so that
        // one stuck in its Core takes no time from those beside it.
        KernelBinding binding(&m_link);
        const auto deadline = ShutdownDeadline();
        endDeadline = deadline;
        // From here on no component is made (CreateComponent refuses, with a report): the
        // components the end takes now are all there will be, and each one's death, run by
        // the end, may ask for a creation. Set under the lock, so that a creation under way
        // is over and in the table by then.
        std::vector<ComponentId> ids;
        {
            const GraphChange change(*this);
            m_ending = true;
            ids = m_components.Ids();
        }
        // By identity, each found again under the graph-change lock: the deaths and
        // destructions run components' code, which may rename or destroy others meanwhile.
        for (const ComponentId id : ids) {
            const GraphChange change(*this);
            if (TARNComponent* component = m_components.Find(id))
                if ((component->State() & TARNModule::Running) != 0) component->Die();
        }
        for (auto id = ids.rbegin(); id != ids.rend(); ++id) DestroyComponent(*id, deadline);
        destroyLeftBehind(deadline);
    }
    leaveKernels();
    // A module thread's body reaches this kernel until its very end, after its module
    // already counts it gone. A component left behind that still runs is the one exception:
    // the process is to end before its Core returns. A module's thread that still runs at
    // the end's deadline is shut out at the gate like a component left behind: it touches
    // nothing of the kernel when it comes back.
    const std::vector<const void*> running = m_components.AwaitAllThreadsEnded(endDeadline);
    if (!running.empty()) m_gate->Abandon(running);
    endLink();
    destroyEngineModule();
    m_link.End();
    for (auto& [name, record] : m_symbols) delete record;
}

// --- For the host and its tests ------------------------------------------------------

void HostKernel::SetRecorder(HostRecorder* recorder) {
    {
        std::lock_guard lock(m_recorderLock);
        m_recorder = recorder;
    }
    m_events.SetRecorder(recorder);
}

void HostKernel::EchoReports(std::ostream* out, std::ostream* errors) {
    std::lock_guard lock(m_reportLock);
    m_echoOut = out;
    m_echoErrors = errors;
}

void HostKernel::EchoLine(const std::string& line, bool toErrors) {
    std::lock_guard lock(m_reportLock);
    std::ostream* stream = toErrors ? m_echoErrors : m_echoOut;
    if (stream) *stream << line << std::flush;
}

std::string HostKernel::Format(const HostReport& report) {
    static const char* const prefixes[] = {"info: ", "warning: ", "error: "};
    std::string text = report.level >= 0 && report.level <= 2 ? prefixes[report.level] : "report: ";
    text += report.message;
    if (report.parameter != 0) text += " (" + std::to_string(report.parameter) + ")";
    return text;
}

void HostKernel::SetCheckLevel(int level) {
    std::lock_guard lock(m_stateLock);
    m_checkLevel = level;
}

long HostKernel::ChangesOpened() const {
    std::lock_guard lock(m_stateLock);
    return m_changesOpened;
}

long HostKernel::ChangesClosed() const {
    std::lock_guard lock(m_stateLock);
    return m_changesClosed;
}

std::map<std::string, unsigned int> HostKernel::ModuleStates() const {
    std::lock_guard lock(m_stateLock);
    return m_moduleStates;
}

void HostKernel::notProvided(const char* operation) {
    {
        std::lock_guard lock(m_reportLock);
        if (!m_notProvided.insert(operation).second) return;
    }
    const std::string message = std::string("The host kernel does not provide ") + operation;
    Report(message.c_str(), 1, 0, true);
}

// --- Reports -------------------------------------------------------------------------

// Printed as it comes and handed to the recorder, never kept here: a long run must not grow.
// A component left behind reports nothing: it has given up its name, which its reports
// carry and another component may hold now; and another kernel's components are not this
// kernel's to report.
void HostKernel::Report(const char* message, int level, int parameter, bool fromEngine) {
    if (ignoresCallingThread()) return;
    const HostReport report{message ? message : "", level, parameter, fromEngine};
    {
        std::lock_guard lock(m_reportLock);
        std::ostream* stream = level >= 2 ? m_echoErrors : m_echoOut;
        if (stream) *stream << Format(report) << std::endl;
    }
    record([&](HostRecorder& recorder) { recorder.AddReport(report); });
}

// --- Symbols -------------------------------------------------------------------------

// Both ends of a bracket come from the same thread, and are taken or ignored alike. The
// bracket is a change of the graph (a module removing an element, a re-creation by Dynamic):
// it holds the graph-change lock from one end to the other.
//
// A thread the kernel left behind is refused the bracket (AdmitsChange): the kernel would
// neither hold its graph still for it nor take back the names of what it removes, so the
// change must not happen at all. The bracket's interface answers nothing: the refusal is the
// SDK's integer exception for an error (-5), thrown before the module changes anything, which
// ends the change and, uncaught, the component's code that asked it, as any error does.
void HostKernel::BeginChange(const char* reason) {
    if (onAnotherKernelsThread()) return;
    if (!takeGraphChange()) throw static_cast<int>(TARNModule::ErrorException);
    {
        std::lock_guard lock(m_stateLock);
        ++m_changesOpened;
    }
    record([&](HostRecorder& recorder) { recorder.AddChangeReason(reason ? reason : ""); });
}

void HostKernel::EndChange() {
    if (ignoresCallingThread()) return;
    {
        std::lock_guard lock(m_stateLock);
        ++m_changesClosed;
    }
    giveGraphChange();
}

// Another kernel's component finds nothing here: what it found would be this kernel's.
TARNSymRec* HostKernel::FindSymbol(const char* fullName) {
    if (!fullName || onAnotherKernelsThread()) return nullptr;
    std::lock_guard lock(m_symbolLock);
    auto found = m_symbols.find(fullName);
    return found == m_symbols.end() ? nullptr : found->second;
}

// A component left behind has given up its names and takes no new one.
TARNSymRec* HostKernel::RegisterSymbol(const char* name, int kind) {
    if (!name || ignoresCallingThread()) return nullptr;
    std::lock_guard lock(m_symbolLock);
    auto [position, added] = m_symbols.try_emplace(name, nullptr);
    if (!added) return nullptr;
    auto* record = new TARNSymRec;
    record->name = strdup(name);
    record->kind = kind;
    position->second = record;
    m_unconfirmed = record;
    return record;
}

// A symbol moved to a new name (a record method renamed) is unregistered and registered
// again with the same kind and data words: an input or output it stands for is alive under
// the new name.
void HostKernel::ConfirmSymbol() {
    if (ignoresCallingThread()) return;
    std::lock_guard lock(m_symbolLock);
    if (m_unconfirmed != nullptr)
        for (const auto& [element, owner] : m_moving)
            if (m_unconfirmed->data[1] == element && m_unconfirmed->data[0] == owner)
                registerLiveElement(m_unconfirmed->name, element);
    m_moving.clear();
    m_unconfirmed = nullptr;
}

void HostKernel::UnregisterSymbol(const char* fullName) {
    if (!fullName || ignoresCallingThread()) return;
    std::lock_guard lock(m_symbolLock);
    auto found = m_symbols.find(fullName);
    m_moving.clear();
    for (const void* element : forgetLiveElements(fullName))
        if (found != m_symbols.end() && found->second->data[1] == element)
            m_moving.emplace_back(element, found->second->data[0]);
    if (found == m_symbols.end()) return;
    if (m_unconfirmed == found->second) m_unconfirmed = nullptr;
    delete found->second;
    m_symbols.erase(found);
}

void HostKernel::LockSymbols() {
    m_symbolLock.lock();
}
void HostKernel::UnlockSymbols() {
    m_symbolLock.unlock();
}

// Notices: the engine updates its own model of the graph when a component makes or removes
// an input or output. The host keeps no model of the graph (it attaches inputs and outputs
// by their modules), only which inputs and outputs are alive, so that an attach or detach
// handed one by reference never reaches one removed meanwhile. Nothing is missing and
// nothing to warn of: every component that makes elements calls these. Every name is
// accepted. The module names the element in the list of names it gives back when the
// element goes (UnregisterSymbol).
bool HostKernel::RegisterInput(TARNInput* input) {
    if (input != nullptr && !ignoresCallingThread()) registerLiveElement(input->Name().c_str(), input);
    return true;
}
// An output registered is a new one, whatever was registered at its address before: its
// overflows are counted from 0.
bool HostKernel::RegisterOutput(TARNOutput* output) {
    {
        std::lock_guard lock(m_overflowLock);
        m_overflows.erase(static_cast<const void*>(output));
    }
    if (output != nullptr && !ignoresCallingThread()) registerLiveElement(output->Name().c_str(), output);
    return true;
}

void HostKernel::registerLiveElement(const std::string& fullName, const void* element) {
    std::lock_guard lock(m_symbolLock);
    // One at that address before was never unregistered (its module went without the
    // kernel): that address is this element's now.
    if (auto known = m_liveElements.find(element); known != m_liveElements.end()) {
        const auto [first, last] = m_liveElementsByName.equal_range(known->second);
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == element) {
                m_liveElementsByName.erase(entry);
                break;
            }
    }
    m_liveElements[element] = fullName;
    m_liveElementsByName.emplace(fullName, element);
}

std::vector<const void*> HostKernel::forgetLiveElements(const std::string& fullName) {
    std::lock_guard lock(m_symbolLock);
    std::vector<const void*> forgotten;
    const auto [first, last] = m_liveElementsByName.equal_range(fullName);
    for (auto entry = first; entry != last; ++entry) {
        m_liveElements.erase(entry->second);
        forgotten.push_back(entry->second);
    }
    m_liveElementsByName.erase(first, last);
    return forgotten;
}
void HostKernel::RecorderInputCreated(const char*, const char*) {}
void HostKernel::OutputCreated(const char*, const char*, const char*, int) {}
void HostKernel::SetRemovalNoticeHook(std::function<void(const char*)> hook) {
    std::lock_guard lock(m_stateLock);
    m_removalNoticeHook = std::move(hook);
}

void HostKernel::removalNotice(const char* fullName) {
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(m_stateLock);
        hook = m_removalNoticeHook;
    }
    // Outside the lock: the hook may throw or call back into the kernel.
    if (hook) hook(fullName);
}

void HostKernel::InputRemoving(const char* fullName) {
    if (!ignoresCallingThread()) removalNotice(fullName);
}
void HostKernel::OutputRemoving(const char* fullName) {
    if (!ignoresCallingThread()) removalNotice(fullName);
}

TARNStackedString<40> HostKernel::GetGlobalConfigValue(const char*) {
    notProvided("GetGlobalConfigValue");
    return TARNStackedString<40>();
}

// --- Graph control -------------------------------------------------------------------

void HostKernel::SynchronizationCommand(int command) {
    if (ignoresCallingThread()) return;
    record([&](HostRecorder& recorder) { recorder.AddSynchronizationCommand(command); });
}
// Nothing to let go of: the host owns the kernel and outlives every package it loads.
void HostKernel::Exit() {}
void HostKernel::Release() {}
bool HostKernel::Parse(const char*) {
    notProvided("Parse");
    return false;
}
bool HostKernel::ParseFile(const char*) {
    notProvided("ParseFile");
    return false;
}
bool HostKernel::AsynchParse(const char*) {
    notProvided("AsynchParse");
    return false;
}
bool HostKernel::AsynchParseFile(const char*) {
    notProvided("AsynchParseFile");
    return false;
}
void HostKernel::Run() {
    notProvided("Run");
}
void HostKernel::Shutdown() {
    if (onAnotherKernelsThread()) return;
    m_shutdown.Set();
}
void HostKernel::Reset() {
    notProvided("Reset");
}
bool HostKernel::RegisterPackage(const char*, const char*) {
    notProvided("RegisterPackage");
    return false;
}
bool HostKernel::UnregisterPackage(const char*) {
    notProvided("UnregisterPackage");
    return false;
}
void HostKernel::RegisterStandardPackages() {
    notProvided("RegisterStandardPackages");
}
bool HostKernel::LoadCoreFunction(const char*, const char*) {
    notProvided("LoadCoreFunction");
    return false;
}
bool HostKernel::UnloadCoreFunction(const char*) {
    notProvided("UnloadCoreFunction");
    return false;
}
// The host runs no graph of its own: it runs one while any of its components runs.
// Each component is asked while the table holds it: none is destroyed meanwhile. A query from
// any thread, it takes no change lock.
int HostKernel::GetState() {
    const bool running = m_components.Any(
        [](const TARNComponent& component) { return (component.State() & TARNModule::Running) != 0; });
    return running ? TARN::EngineRunning : TARN::EngineStopped;
}

int HostKernel::CheckLevel() {
    std::lock_guard lock(m_stateLock);
    return m_checkLevel;
}

bool HostKernel::IsDistributedAsMaster() {
    return false;
}
bool HostKernel::IsDistributedAsSlave() {
    return false;
}
void HostKernel::About(TARNStackedString<40>& text) {
    text = "tarnhost, a stand-in for the engine";
}
TARNMutex* HostKernel::GlobalOSMutex() {
    return onAnotherKernelsThread() ? &noKernels().globalMutex : &m_globalMutex;
}

// --- Recording and replay: the host neither records nor replays ---------------------

int HostKernel::GetKeysState() {
    notProvided("GetKeysState");
    return 0;
}
unsigned long HostKernel::UpdateKeys() {
    notProvided("UpdateKeys");
    return 0;
}
void HostKernel::InitializeSession() {
    notProvided("InitializeSession");
}
void HostKernel::StopSendingData() {
    notProvided("StopSendingData");
}
void HostKernel::StopReplaying() {
    notProvided("StopReplaying");
}
bool HostKernel::Replay(const char*) {
    notProvided("Replay");
    return false;
}
bool HostKernel::Copy(const char*, const char*) {
    notProvided("Copy");
    return false;
}
void HostKernel::UpdateTimestamp() {
    notProvided("UpdateTimestamp");
}
void HostKernel::SetRecording(bool on) {
    if (onAnotherKernelsThread()) return;
    m_recording.store(on);
}
void HostKernel::FromNowOnDataAreUnsorted() {
    notProvided("FromNowOnDataAreUnsorted");
}
TARNEvent* HostKernel::GetShutdownEvent() {
    return onAnotherKernelsThread() ? &noKernels().shutdown : &m_shutdown;
}
bool HostKernel::RecordTo(const char*, const char*, const char*, bool, bool) {
    notProvided("RecordTo");
    return false;
}
bool HostKernel::IsRecording() {
    return m_recording.load();
}
bool HostKernel::IsPaused() {
    return callersTime().IsPaused();
}
bool HostKernel::IsReplaying() {
    return false;
}
void HostKernel::SignalRecordSkipped() {
    notProvided("SignalRecordSkipped");
}
// Called by the writer of the ring with the ring's mutex held: counting is all it does.
void HostKernel::SignalFifoOverflow(void* output) {
    std::lock_guard lock(m_overflowLock);
    ++m_overflows[output];
    ++m_allOverflows;
}
unsigned long HostKernel::FifoOverflows(const TARNOutput* output) const {
    std::lock_guard lock(m_overflowLock);
    const auto found = m_overflows.find(static_cast<const void*>(output));
    return found == m_overflows.end() ? 0 : found->second;
}
long HostKernel::GetFirstTimestamp() {
    notProvided("GetFirstTimestamp");
    return -1;
}
long HostKernel::GetLastTimestamp() {
    notProvided("GetLastTimestamp");
    return -1;
}
int HostKernel::GetNbFifoOverflows() {
    std::lock_guard lock(m_overflowLock);
    return static_cast<int>(std::min<unsigned long>(m_allOverflows, INT_MAX));
}
void HostKernel::Play() {
    if (onAnotherKernelsThread()) return;
    m_time.Resume();
}
void HostKernel::Stop() {
    notProvided("Stop");
}
void HostKernel::Pause() {
    if (onAnotherKernelsThread()) return;
    m_time.Pause();
}
void HostKernel::Next() {
    notProvided("Next");
}
void HostKernel::Previous() {
    notProvided("Previous");
}
void HostKernel::Go2Index(int) {
    notProvided("Go2Index");
}
void HostKernel::Go2PreviousIndex() {
    notProvided("Go2PreviousIndex");
}
void HostKernel::Go2NextIndex() {
    notProvided("Go2NextIndex");
}
void HostKernel::Record() {
    notProvided("Record");
}
bool HostKernel::ReplayPausePending() {
    return false;
}
void HostKernel::SetReplayPausePending(bool) {}

// --- Time ----------------------------------------------------------------------------

long HostKernel::SynchClockCurrentTime() {
    notProvided("SynchClockCurrentTime");
    return 0;
}
long HostKernel::GetVirtualClockTimebase() {
    notProvided("GetVirtualClockTimebase");
    return 0;
}
long HostKernel::GetVirtualClockTimebaseX() {
    notProvided("GetVirtualClockTimebaseX");
    return 0;
}
void HostKernel::InitVirtualClockTime(long, long, int) {
    notProvided("InitVirtualClockTime");
}
void HostKernel::UninitVirtualClockTime() {
    notProvided("UninitVirtualClockTime");
}
long HostKernel::TimeReference() {
    return 0;
}
int HostKernel::TimeSpeed() {
    return callersTime().TimeSpeed();
}
int HostKernel::TimeState() {
    return callersTime().TimeState();
}
void HostKernel::SetTimeAdapt(int) {
    notProvided("SetTimeAdapt");
}
bool HostKernel::RegisterClock(TARNBaseClock* clock, unsigned char* id) {
    if (onAnotherKernelsThread()) return false;
    {
        // Every registration gets a fresh id, so a renamed clock is a new clock to the engine.
        std::lock_guard lock(m_stateLock);
        if (id) *id = m_nextClockId;
        m_nextClockId = m_nextClockId == 255 ? 1 : m_nextClockId + 1;
    }
    m_registrations.Register("clock", clock);
    return true;
}
void HostKernel::UnregisterClock(TARNBaseClock* clock) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Unregister("clock", clock);
}
long HostKernel::GetSystemAccurateTiming() {
    return callersTime().MonotonicMicroseconds();
}
int HostKernel::GetAbsoluteTimeSpeed() {
    return callersTime().AbsoluteTimeSpeed();
}
void HostKernel::SetAbsoluteTimeSpeed(int speed, int) {
    if (onAnotherKernelsThread()) return;
    m_time.SetTimeSpeed(speed);
}
unsigned char HostKernel::GetMasterCurrentClockID() {
    return 0;
}
void HostKernel::SignalMasterClockChanged(unsigned char) {
    notProvided("SignalMasterClockChanged");
}
unsigned char HostKernel::GetCurrentClockID() {
    return 0;
}
void HostKernel::SetCurrentTime(long time) {
    if (onAnotherKernelsThread()) return;
    m_time.SetCurrentTime(time);
}
long HostKernel::CurrentTime(bool, bool) {
    return callersTime().CurrentTime();
}
void HostKernel::SetTimeSpeed(int speed) {
    if (onAnotherKernelsThread()) return;
    m_time.SetTimeSpeed(speed);
}
TARNCondition* HostKernel::EngineTimeCondition() {
    return callersTime().Condition();
}
void HostKernel::BeginEngineTime() {
    callersTime().BeginEngineTime();
}
void HostKernel::EndEngineTime() {
    callersTime().EndEngineTime();
}

// --- Listeners, thread bodies, events ------------------------------------------------

// Another kernel's component registers nothing here: this kernel would call it, and it is
// none of this kernel's.

void HostKernel::RegisterRunShutdownListener(TARNRunShutdownListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Register("run/shutdown listener", object);
}
void HostKernel::UnregisterRunShutdownListener(TARNRunShutdownListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Unregister("run/shutdown listener", object);
}
void HostKernel::RegisterTimeStateListener(TARNTimeStateListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Register("time-state listener", object);
}
void HostKernel::UnregisterTimeStateListener(TARNTimeStateListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Unregister("time-state listener", object);
}
void HostKernel::RegisterRecordingStateListener(TARNRecordingStateListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Register("recording-state listener", object);
}
void HostKernel::UnregisterRecordingStateListener(TARNRecordingStateListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Unregister("recording-state listener", object);
}
void HostKernel::RegisterKeysListener(TARNKeysListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Register("keys listener", object);
}
void HostKernel::UnregisterKeysListener(TARNKeysListener* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Unregister("keys listener", object);
}
void HostKernel::RegisterKeysHandler(TARNHMIKeysHandler* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Register("keys handler", object);
}
void HostKernel::UnregisterKeysHandler(TARNHMIKeysHandler* object) {
    if (onAnotherKernelsThread()) return;
    m_registrations.Unregister("keys handler", object);
}
TARNEventService* HostKernel::EventService() {
    return onAnotherKernelsThread() ? &noKernels().events : &m_events;
}

// The host kernel's side of the component life cycle: making components of the known
// models, starting, stopping, killing, renaming and connecting them by name, and the bodies
// of the threads the SDK asks the engine to run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataflow/input_implementation.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "engine/symbol_record.hpp"
#include "runtime/steady_deadline.hpp"
#include "host_engine_module.hpp"
#include "host_kernel.hpp"
#include "host_package.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/runtime/thread.hpp"

namespace {

// The kind of the symbol the host registers for a component's name.
constexpr int ComponentSymbol = 5;
// Why a change is refused a component that another change waits for.
constexpr const char* AwaitedRefusal =
    "a change of the graph that waits for it works on it (a start, a shutdown or a destruction).";
// The step of the host's polls of a component's state.
constexpr long StatePoll = 1'000;  // microseconds
// The step of its polls for a thread the scheduler has not run yet.
constexpr long UnrunPoll = 100;  // microseconds

std::string nameOf(const TARNModuleBase& module) {
    return module.Name() != nullptr ? module.Name() : "";
}

// The module the calling thread runs for, set by the thread bodies; null on every other
// thread.
thread_local const void* runningFor = nullptr;
// The gate of the kernel whose thread body runs the calling thread, set with `runningFor`
// (the gate of no kernel on a thread that no kernel runs); null on every other thread. The
// thread holds that gate to its end, so that no other kernel's gate lies at its address
// meanwhile.
thread_local const HostThreadGate* runningUnder = nullptr;

// The gate of the threads no kernel runs: no kernel's, and never destroyed, as such a
// thread may run up to the process's end.
const HostThreadGate& noKernelsGate() {
    static const auto* const gate = new HostThreadGate;
    return *gate;
}

// Every kernel alive, and the components that the kernels that ended left behind for good.
// Those are never destroyed (destroyLeftBehind keeps them), so no later module lies at one
// of their addresses. Never destroyed either: a thread left behind may claim up to the
// process's end.
struct Kernels {
    std::mutex lock;
    std::vector<HostKernel*> alive;
    std::set<const void*> leftForGood;
};

Kernels& kernels() {
    static auto* const all = new Kernels;
    return *all;
}


// What a thread body sets for its thread, put back as it found it when the body returns:
// a body run on a thread that goes on afterwards (a test's own) must not leave that thread
// passing for its module's, nor for its kernel's.
class RunningAs {
  public:
    RunningAs(const void* module, const HostThreadGate* gate) : m_module(runningFor), m_gate(runningUnder) {
        runningFor = module;
        runningUnder = gate;
    }
    ~RunningAs() {
        runningFor = m_module;
        runningUnder = m_gate;
    }

    RunningAs(const RunningAs&) = delete;
    RunningAs& operator=(const RunningAs&) = delete;

  private:
    const void* m_module;
    const HostThreadGate* m_gate;
};

// The test hook of SetThreadStartHook. Never destroyed: a thread may start up to the process's
// end.
struct ThreadStartHook {
    std::mutex lock;
    std::function<void(const void*)> hook;
};

ThreadStartHook& threadStartHook() {
    static auto* const hook = new ThreadStartHook;
    return *hook;
}

}  // namespace

void HostKernel::SetThreadStartHook(std::function<void(const void* component)> hook) {
    ThreadStartHook& start = threadStartHook();
    std::lock_guard lock(start.lock);
    start.hook = std::move(hook);
}

// Outside the lock: the hook may hold the thread as long as a test needs.
void HostKernel::runThreadStartHook(const void* component) {
    std::function<void(const void*)> hook;
    {
        ThreadStartHook& start = threadStartHook();
        std::lock_guard lock(start.lock);
        hook = start.hook;
    }
    if (hook) hook(component);
}

// --- The graph-change lock -------------------------------------------------------------

// The components awaited are this kernel's, alive while they are awaited: the lock asks
// about them under its own mutex, and a destruction has the lock forget the component, under
// that mutex, before it deletes it (destroy).
bool HostKernel::takeGraphChange() {
    if (!AdmitsChange()) return false;
    m_graphChange.Take([this](const std::vector<const void*>& awaited) {
        return std::any_of(awaited.begin(), awaited.end(), [&](const void* component) {
            return callerRunsFor(static_cast<const TARNComponent*>(component));
        });
    });
    return true;
}

bool HostKernel::AdmitsChange() const {
    return !onLeftBehindThread() || m_graphChange.HeldByCaller();
}

void HostKernel::giveGraphChange() {
    m_graphChange.Give();
}

bool HostKernel::callerRunsFor(const TARNComponent* component) const {
    return component != nullptr &&
           (runningFor == component || component->coreOwner.load() == TARN::GetCurrentThreadId());
}

std::vector<const void*> HostKernel::componentsOfCaller() const {
    std::vector<const void*> components;
    if (runningFor != nullptr) components.push_back(runningFor);
    const unsigned long self = TARN::GetCurrentThreadId();
    m_components.Any([&](const TARNComponent& component) {
        if (component.coreOwner.load() == self && &component != runningFor) components.push_back(&component);
        return false;
    });
    return components;
}

std::vector<const void*> HostKernel::waitCircle(TARNComponent& component) {
    const std::vector<const void*> runsFor = componentsOfCaller();
    if (runsFor.empty()) return {};
    std::vector<const void*> waitedOn{&component};
    for (const void* reader : readersOf(component))
        if (std::find(runsFor.begin(), runsFor.end(), reader) == runsFor.end()) waitedOn.push_back(reader);
    return m_graphChange.Circle(waitedOn, runsFor);
}

std::string HostKernel::describeCircle(const std::vector<const void*>& circle) const {
    const auto name = [this](const void* module) {
        const std::string named =
            m_components.NameOf(m_components.IdOf(static_cast<const TARNComponent*>(module)));
        return named.empty() ? std::string("a module") : named;
    };
    std::string text = "a thread of " + name(circle.front());
    for (std::size_t step = 1; step < circle.size(); ++step)
        text += (step == 1 ? " waits, in a change of the graph, for " : ", whose thread waits for ") +
                name(circle[step]);
    return text + ", whose code asks it";
}

std::vector<const void*> HostKernel::readersOf(TARNComponent& component) {
    std::vector<const void*> waited;
    TARNMutexGuard guard(component.moduleLock);
    for (TARNOutput* output : component.outputs) {
        auto& writer = static_cast<TARNOutputImplementation&>(*output);
        TARNMutexGuard list(writer.inputListLock);
        for (TARNInput* input : writer.connectedInputs)
            if (TARNModule* reader = static_cast<TARNInputImplementation*>(input)->owner)
                waited.push_back(reader);
    }
    return waited;
}

// A sequential component has no thread: its Core runs on its writers' threads, under its
// core mutex, which is free once none runs it.
bool HostKernel::awaitThreadsAndCore(TARNComponent& component,
                                     std::chrono::steady_clock::time_point deadline) {
    if (!m_components.AwaitThreadsEnded(&component, deadline)) return false;
    for (;;) {
        if (component.coreMutex.TryLock()) {
            component.coreMutex.Release();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        TARN::Sleep(StatePoll);
    }
}

// The component's code has not begun on such a thread: a time-out, which bounds that code,
// does not bound the scheduler. It counts from the moment the thread ran, for this component
// whatever deadline the caller shares with others (an end's), which a wait for another
// component's late thread may have spent.
std::chrono::steady_clock::time_point HostKernel::awaitUnrunThreads(
    TARNComponent& component, std::chrono::steady_clock::time_point deadline) {
    if (component.unrunMainThreads.load() > 0) {
        const Awaiting awaiting(*this, {&component});
        while (component.unrunMainThreads.load() > 0) TARN::Sleep(UnrunPoll);
    }
    const auto ran = m_components.MainThreadRanAt(&component);
    if (!ran) return deadline;
    return std::max(deadline, TARNPrivate::SteadyDeadlineFrom(*ran, ShutdownTimeout()));
}

bool HostKernel::awaitWalksOut(TARNComponent& component, std::chrono::steady_clock::time_point deadline) {
    while (component.walksIn.load() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        TARN::Sleep(StatePoll);
    }
    return true;
}

// --- Models and components -----------------------------------------------------------

bool HostKernel::AddModel(TARNComponentDefinition& definition) {
    return m_components.AddModel(definition);
}

long HostKernel::ShutdownTimeout() {
    bool found = false;
    const long timeout = GetIntegerProperty("Engine.shutdownTimeout", &found);
    return found && timeout >= 0 ? timeout : 10'000'000;
}

std::chrono::steady_clock::time_point HostKernel::ShutdownDeadline() {
    return TARNPrivate::SteadyDeadline(ShutdownTimeout());
}

TARNComponent* HostKernel::FindComponent(const char* name) {
    return name != nullptr && !onAnotherKernelsThread() ? m_components.Find(name) : nullptr;
}

TARNComponent* HostKernel::Component(ComponentId id) {
    return onAnotherKernelsThread() ? nullptr : m_components.Find(id);
}

std::string HostKernel::ComponentName(ComponentId id) const {
    return m_components.NameOf(id);
}

HostKernel::ComponentId HostKernel::ComponentIdOf(const char* name) {
    return m_components.IdOf(FindComponent(name));
}

bool HostKernel::RunOnComponent(ComponentId id, const std::function<void(TARNComponent&)>& run) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    TARNComponent* component = Component(id);
    if (component == nullptr) return false;
    const Awaiting awaiting(*this, {component});
    run(*component);
    return true;
}

void HostKernel::RunOnModule(const TARNModule* module, const std::function<void()>& run) {
    const GraphChange change(*this);
    if (!change.Taken()) return;
    // A property's owner may be any module: only one of the kernel's components is waited for.
    const auto* component = dynamic_cast<const TARNComponent*>(module);
    if (component == nullptr || !m_components.Has(component)) {
        run();
        return;
    }
    const Awaiting awaiting(*this, {component});
    run();
}

bool HostKernel::CreateComponent(const char* model, const char* name, bool) {
    ComponentId made = NoComponent;
    return CreateComponent(model, name, made);
}

// The model's factory runs with this kernel reached by the package's own copy of the SDK
// (bound by its TARNPckInit); a failure of the constructor has been reported by it and
// ends here.
bool HostKernel::CreateComponent(const char* model, const char* name, ComponentId& made) {
    made = NoComponent;
    if (model == nullptr || name == nullptr || onAnotherKernelsThread()) return false;
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    TARNComponentDefinition* definition = m_components.Model(model);
    if (definition == nullptr) {
        Report(("There is no component model " + std::string(model) + ".").c_str(), 2, 0, true);
        return false;
    }
    // A model filed without a factory is listed like any other: say why it makes nothing.
    if (m_ending) {
        Report(("Can't create component " + std::string(name) + ": the host is ending.").c_str(), 2, 0, true);
        return false;
    }
    if (definition->factory == nullptr) {
        Report(("Can't create component " + std::string(name) + ": the model " + model +
                " has no factory (its record's .factory is null).")
                   .c_str(),
               2, 0, true);
        return false;
    }
    if (FindSymbol(name) != nullptr) {
        Report(("Can't create component " + std::string(name) + ". The name is already used.").c_str(), 2, 0,
               true);
        return false;
    }
    // An engine counts the tables once it has the definition; up to then a table may still
    // say NotCounted, which means "count up to the all-zero record".
    definition->CountRecords();
    TARNModuleBase* instance = nullptr;
    try {
        instance = definition->factory(name, *definition);
    } catch (...) {
        instance = nullptr;
    }
    if (instance == nullptr) {
        Report(("Can't create component " + std::string(name) + " of model " + model + ".").c_str(), 2, 0,
               true);
        return false;
    }
    auto* component = static_cast<TARNComponent*>(instance);
    // The component's destructor gives its name back with its elements' names.
    registerElement(name, ComponentSymbol, component, component);
    made = m_components.Add(name, component);
    // As the engine does once a component exists: a model that declares its elements in
    // Dynamic() (the component bases do) has none until it runs. This also notifies the
    // component's state. Nothing of the component is used after it: its Dynamic() is its
    // own code.
    component->CallDynamic();
    return true;
}

bool HostKernel::StartComponent(const char* name) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    const ComponentId id = ComponentIdOf(name);
    if (id == NoComponent) {
        Report(("There is no component " + std::string(name ? name : "") + ".").c_str(), 2, 0, true);
        return false;
    }
    return startComponent(id);
}

bool HostKernel::StartComponent(ComponentId id) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    return Component(id) != nullptr && startComponent(id);
}

// A sequential start runs Birth and the Cores for what waits already on this thread; they
// may wait for the component's readers, which may change the graph meanwhile. No change
// destroys the component while the start waits for it; what the start ran may have changed
// the graph all the same (a Birth that destroys it through a change of its own is refused,
// one that kills it is not), so its state is read from the component found again.
bool HostKernel::startComponent(ComponentId id) {
    TARNComponent* component = m_components.Find(id);
    if (m_components.IsKilled(component)) return false;
    // A change that waits for it works on it (stops or destroys it): asked from a thread let
    // in beside that change, a start would give it threads under that change's feet.
    if (ChangeAwaits(*component)) {
        Report(("Can't start component " + nameOf(*component) + " now: " + AwaitedRefusal).c_str(), 2, 0, true);
        return false;
    }
    // A dying component still counts as running: the SDK's start would find it so and start
    // nothing. The start waits for its death to end, and starts it then.
    if ((component->State() & TARNModule::Dying) != 0) {
        if (!awaitDeath(id)) return false;
        component = m_components.Find(id);
    }
    // Its core mutex is the calling thread's: the start would wait for itself.
    if (component->coreOwner.load() == TARN::GetCurrentThreadId()) {
        Report(("Can't start component " + nameOf(*component) + " from inside its own Core.").c_str(), 2, 0,
               true);
        return false;
    }
    {
        const Awaiting awaiting(*this, {component}, readersOf(*component));
        try {
            // A main thread it makes is counted by Start before it exists (unrunMainThreads):
            // every wait for the component's threads waits for that one too, however late the
            // scheduler runs it.
            component->Start();
        } catch (int) {
            // A refused start was reported by the component.
            return false;
        }
    }
    component = m_components.Find(id);
    return component != nullptr && (component->State() & TARNModule::InError) == 0;
}

bool HostKernel::ShutdownComponent(const char* name) {
    const long timeout = ShutdownTimeout();
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    const ComponentId id = ComponentIdOf(name);
    return id != NoComponent && shutDownComponent(id, TARNPrivate::SteadyDeadline(timeout), timeout);
}

bool HostKernel::ShutdownComponent(const char* name, std::chrono::steady_clock::time_point deadline) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    const ComponentId id = ComponentIdOf(name);
    return id != NoComponent && shutDownComponent(id, deadline, TARNPrivate::MicrosecondsLeft(deadline));
}

bool HostKernel::ShutdownComponent(ComponentId id, std::chrono::steady_clock::time_point deadline) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    return Component(id) != nullptr && shutDownComponent(id, deadline, TARNPrivate::MicrosecondsLeft(deadline));
}

// Asked from one of the component's own threads, or from inside its Core, the shutdown
// would wait for the calling thread: the component is told to die, and its death runs as
// that thread leaves the Core (its main loop ends, or its writer's walk returns from it).
// The rest of a shutdown (its rings emptied, its buffers freed) comes with the next stop or
// start, as after a death on its own thread. The component is not touched after the wait:
// its name, for the reports, is read before.
bool HostKernel::shutDownComponent(ComponentId id, std::chrono::steady_clock::time_point deadline,
                                   long timeout) {
    TARNComponent* component = m_components.Find(id);
    // Its thread waits, in a change of the graph, for the caller's own (through other
    // components' threads, perhaps): waiting for it would wait for the caller. It is told to
    // die, as from its own thread, and dies once that change and its Core are over.
    if (callerRunsFor(component) || !waitCircle(*component).empty()) {
        component->Die();
        return true;
    }
    if (m_components.IsKilled(component)) {
        // Its Core may still run: only a component whose threads ended is shut down.
        if (!m_components.AwaitThreadsEnded(component, 0)) return false;
    }
    const std::string name = nameOf(*component);
    deadline = awaitUnrunThreads(*component, deadline);
    timeout = std::max(timeout, TARNPrivate::MicrosecondsLeft(deadline));
    runDeathsOfDyingReaders(*component);
    component = m_components.Find(id);
    if (component == nullptr) return true;
    const Awaiting awaiting(*this, {component}, readersOf(*component));
    component->ShutdownWithin(timeout);
    if (!m_components.AwaitThreadsEnded(component, deadline)) {
        Report(("Some threads of component " + name + " still run after its shutdown.").c_str(), 1, 0, true);
        return false;
    }
    if (!awaitThreadsAndCore(*component, deadline)) {
        Report(("The Core of component " + name + " still runs after its shutdown.").c_str(), 1, 0, true);
        return false;
    }
    return true;
}

bool HostKernel::KillComponent(const char* name) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    const ComponentId id = ComponentIdOf(name);
    return id != NoComponent && killComponent(id);
}

bool HostKernel::KillComponent(ComponentId id) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    return Component(id) != nullptr && killComponent(id);
}

// Dying ends every blocking call of the component; a Core that makes none cannot be ended
// from outside. Such a component is cut off from the graph, so that the others stop
// without it, and left to end its Core by itself: its thread then runs its death, and
// its destruction waits for that. A component run by its writers has no thread to run its
// death: it dies here, as soon as no writer runs its Core. Asked from one of its own threads
// or from inside its Core, the kill answers at once: the component dies as that thread
// leaves its Core.
bool HostKernel::killComponent(ComponentId id) {
    TARNComponent* component = m_components.Find(id);
    component->Die();
    if (callerRunsFor(component) || !waitCircle(*component).empty()) return true;
    const std::string name = nameOf(*component);
    // On the steady clock: the kernel's may stand still.
    auto deadline = ShutdownDeadline();
    bool ended = false;
    {
        const Awaiting awaiting(*this, {component});
        deadline = awaitUnrunThreads(*component, deadline);
        while ((component->State() & TARNModule::MainLoopEnded) == 0 &&
               std::chrono::steady_clock::now() <= deadline) {
            // Once dying, a writer's call returns without running Core: with none inside it
            // now, the death waits for nobody.
            if (!component->threaded && component->SequentialDeathWithin(0)) continue;
            TARN::Sleep(StatePoll);
        }
        ended = (component->State() & TARNModule::MainLoopEnded) != 0;
    }
    // Its death ran meanwhile, which may have changed the graph (it is found again).
    if (ended) return m_components.Find(id) != nullptr && shutDownComponent(id, ShutdownDeadline(), ShutdownTimeout());
    component = m_components.Find(id);
    if (component == nullptr) return true;
    m_components.MarkKilled(component);
    detachAll(*component);
    Report(("Component " + name +
            " does not end its Core: it is killed and cut off from the graph, and destroyed once its Core "
            "returns.")
               .c_str(),
           2, 0, true);
    return true;
}

// Gathered under the module locks, detached once they are let go: no other change runs in
// between (the caller holds the graph-change lock and waits for nothing).
void HostKernel::detachAll(TARNComponent& component) {
    std::vector<std::pair<TARNOutput*, TARNInput*>> connections;
    {
        TARNMutexGuard guard(component.moduleLock);
        for (TARNInput* input : component.inputs)
            if (TARNOutput* output = input->ConnectedOutput()) connections.emplace_back(output, input);
        for (TARNOutput* output : component.outputs) {
            auto& writer = static_cast<TARNOutputImplementation&>(*output);
            TARNMutexGuard list(writer.inputListLock);
            for (TARNInput* input : writer.connectedInputs) connections.emplace_back(output, input);
        }
    }
    for (auto& [output, input] : connections) detach(*output, *input);
}

bool HostKernel::ChangeAwaits(const TARNComponent& component) {
    return m_graphChange.Awaited(&component);
}

bool HostKernel::DestroyComponent(const char* name) {
    return DestroyComponent(name, ShutdownDeadline());
}

bool HostKernel::DestroyComponent(const char* name, std::chrono::steady_clock::time_point deadline) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    const ComponentId id = ComponentIdOf(name);
    return id != NoComponent && destroyComponent(id, deadline);
}

bool HostKernel::DestroyComponent(ComponentId id, std::chrono::steady_clock::time_point deadline) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    return Component(id) != nullptr && destroyComponent(id, deadline);
}

// A killed component's Core may still run: it is shut down only once its threads ended. A
// component is deleted only once no thread runs its code (none of its own, none running its
// Core, and, once it is cut off from the graph, no writer's walk in it) and no change of the
// graph waits for it: a change that waits for a component still works on it (a start, a
// shutdown, a destruction), and a thread let in beside that change, or code that change
// runs, may ask for its destruction. That is refused, with a report. The waits come each in
// an Awaiting of their own, with nothing of the graph changed inside; a thread let in beside
// one of them may begin a change that works on the component (code run on it, a shutdown):
// the component is deleted once those are over too, when no change works on it, not even its
// own destruction; one still at it by the deadline leaves it behind.
bool HostKernel::destroyComponent(ComponentId id, std::chrono::steady_clock::time_point deadline) {
    TARNComponent* component = m_components.Find(id);
    // Its own code asks (its Birth, Core or Death, a thread of its own, or a writer's walk
    // this thread runs it in): the destruction would wait for that very code to return, and
    // leave the component behind at the deadline. Refused at once: a shutdown asked from there
    // answers at once, and the end of the graph, or of the host, destroys it.
    if (callerRunsFor(component)) {
        Report(("Can't destroy component " + nameOf(*component) +
                " from its own thread or Core: the destruction would wait for the code that asks it. Shut it "
                "down instead; the end of its graph destroys it.")
                   .c_str(),
               2, 0, true);
        return false;
    }
    if (ChangeAwaits(*component)) {
        Report(("Can't destroy component " + nameOf(*component) + " now: " + AwaitedRefusal).c_str(), 2, 0,
               true);
        return false;
    }
    // The same through other components' threads: one of its threads waits, in a change of the
    // graph, for the code that asks.
    if (const std::vector<const void*> circle = waitCircle(*component); !circle.empty()) {
        Report(("Can't destroy component " + nameOf(*component) +
                " now: the destruction would wait for it, and " + describeCircle(circle) +
                ". Shut it down instead; the end of its graph destroys it.")
                   .c_str(),
               2, 0, true);
        return false;
    }
    bool idle = false;
    deadline = awaitUnrunThreads(*component, deadline);
    runDeathsOfDyingReaders(*component);
    {
        const Awaiting awaiting(*this, {component}, readersOf(*component));
        if (!m_components.IsKilled(component)) shutDownUnlessAtRest(*component, deadline);
        idle = awaitThreadsAndCore(*component, deadline);
        if (idle) shutDownUnlessAtRest(*component, deadline);
    }
    if (!idle) {
        leaveBehind(*component);
        return false;
    }
    // Its readers as they are now: those cut off may still hold elements of its outputs, and
    // give them back as their Cores go on, which may change the graph meanwhile.
    const std::vector<const void*> cutOff = readersOf(*component);
    detachAll(*component);
    {
        const Awaiting awaiting(*this, {component}, cutOff);
        idle = awaitWalksOut(*component, deadline);
        if (idle) awaitElementsGivenBack(*component, deadline);
    }
    if (idle) idle = awaitNoChangeOn(*component, deadline);
    if (!idle) {
        leaveBehind(*component);
        return false;
    }
    destroy(*component);
    return true;
}

// Asked from the component's own code (its Death, a thread of its own), the wait would be for
// itself; and one whose death does not end by the shutdown time-out is left to it. Either is
// refused with a report. The death runs the component's code, which may change the graph
// meanwhile: it is waited for as a start waits, and the component found again after it.
bool HostKernel::awaitDeath(ComponentId id) {
    TARNComponent* component = m_components.Find(id);
    const std::string name = nameOf(*component);
    if (callerRunsFor(component)) {
        Report(("Can't start component " + name +
                " from its own thread or Core while it dies: start it once its death is over.")
                   .c_str(),
               2, 0, true);
        return false;
    }
    if (const std::vector<const void*> circle = waitCircle(*component); !circle.empty()) {
        Report(("Can't start component " + name + " now: the start would wait for its death, and " +
                describeCircle(circle) + ". Start it once its death is over.")
                   .c_str(),
               2, 0, true);
        return false;
    }
    auto deadline = ShutdownDeadline();
    bool dead = false;
    {
        const Awaiting awaiting(*this, {component}, readersOf(*component));
        deadline = awaitUnrunThreads(*component, deadline);
        for (;;) {
            dead = (component->State() & (TARNModule::Dying | TARNModule::Running)) == 0;
            if (dead || std::chrono::steady_clock::now() > deadline) break;
            // One run by its writers dies as soon as none of them runs its Core.
            if (!component->threaded && component->SequentialDeathWithin(0)) continue;
            TARN::Sleep(StatePoll);
        }
    }
    if (m_components.Find(id) == nullptr) return false;
    if (!dead)
        Report(("Can't start component " + name + ": it is still dying after the shutdown time-out.").c_str(), 2, 0,
               true);
    return dead;
}

// Each death is the reader's code, run while the kernel waits for the reader (which may change
// the graph meanwhile): each reader is found again before its turn.
void HostKernel::runDeathsOfDyingReaders(TARNComponent& writer) {
    for (const void* found : readersOf(writer)) {
        // A reader may be a module of no graph; only the kernel's components are its to run.
        if (!m_components.Has(static_cast<const TARNComponent*>(found))) continue;
        auto* reader = static_cast<TARNComponent*>(const_cast<void*>(found));
        if (reader->threaded || (reader->State() & TARNModule::Dying) == 0) continue;
        const Awaiting awaiting(*this, {reader});
        reader->SequentialDeathWithin(0);
    }
}

// A change let in beside a wait of the destruction may still wait itself (for threads, or
// in code it runs on the component): the destruction waits in turn, letting it go on, and
// looks again once that wait is over, when it alone changes the graph.
bool HostKernel::awaitNoChangeOn(TARNComponent& component, std::chrono::steady_clock::time_point deadline) {
    while (ChangeAwaits(component)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const Awaiting awaiting(*this, {});
        TARN::Sleep(StatePoll);
    }
    return true;
}

void HostKernel::shutDownUnlessAtRest(TARNComponent& component,
                                      std::chrono::steady_clock::time_point deadline) {
    if ((component.State() & (TARNModule::Running | TARNModule::Dying)) != 0 ||
        (component.State() & TARNModule::MainLoopEnded) == 0)
        component.ShutdownWithin(TARNPrivate::MicrosecondsLeft(deadline));
}

// Anything connected to it while its destruction waited is cut too.
void HostKernel::destroy(TARNComponent& component) {
    detachAll(component);
    m_components.Remove(&component);
    // No change names it any more (it may still be one a change waits for the threads of),
    // nor does any thread asking for the lock meet it there.
    m_graphChange.Forget(&component);
    // Nobody finds the component by its names any more, and the readers by name that found
    // it before are out, before any of its destructors runs.
    component.UnregisterNames();
    delete &component;
}

// Its thread still runs the component's code and may still read the elements it holds, of
// rings whose owners may be gone: the component stays, cut off as a kill cuts it off, and
// so do the packages (KeepLoadedForLeftBehind), until the kernel's end. Its names do not:
// the graph may be built again meanwhile, with a component of the same name. Given up
// here, they are not given up again when the component is destroyed, which would take
// them from that component.
void HostKernel::leaveBehind(TARNComponent& component) {
    const std::string name = nameOf(component);
    m_components.MarkKilled(&component);
    detachAll(component);
    m_components.LeaveBehind(&component);
    component.UnregisterNames();
    Report(("Component " + name +
            " still runs its Core after the shutdown time-out: it is left behind undestroyed, with the "
            "packages loaded, until the host ends.")
               .c_str(),
           2, 0, true);
}

void HostKernel::KeepLoadedForLeftBehind(std::unique_ptr<HostPackage> package) {
    std::lock_guard lock(m_keptPackagesLock);
    m_keptPackages.push_back(std::move(package));
}

// A component left behind whose threads end by the deadline is destroyed; one that still
// runs then is left to the process's end with the packages, which are never unloaded: its
// thread is in their code. The gate is shut on all those at once, so that their threads,
// once back from their Cores, touch nothing of this kernel, which may be gone by then. A
// thread that came back before runs its death to the end first, and the other threads of
// its component still come in meanwhile (its death waits for them). Only the kernel's end
// reaches the components left behind: none is destroyed by another change meanwhile.
void HostKernel::destroyLeftBehind(std::chrono::steady_clock::time_point deadline) {
    const std::vector<TARNComponent*> leftBehind = m_components.LeftBehind();
    std::vector<const void*> stuck;
    for (TARNComponent* component : leftBehind)
        if (!awaitThreadsAndCore(*component, deadline)) stuck.push_back(component);
    if (!stuck.empty()) m_gate->Abandon(stuck);
    std::vector<TARNComponent*> running;
    for (TARNComponent* component : leftBehind) {
        // Its threads ended, and no writer's thread runs its Core (a sequential one's runs on
        // the thread of a writer left behind with it).
        const bool idle = m_components.Threads(component) == 0 && awaitThreadsAndCore(*component, deadline);
        if (idle) {
            const GraphChange change(*this);
            shutDownUnlessAtRest(*component, deadline);
            detachAll(*component);
            bool walksOut = false;
            {
                const Awaiting awaiting(*this, {component});
                walksOut = awaitWalksOut(*component, deadline);
                if (walksOut) awaitElementsGivenBack(*component, deadline);
            }
            if (walksOut) walksOut = awaitNoChangeOn(*component, deadline);
            if (walksOut) {
                destroy(*component);
                continue;
            }
        }
        running.push_back(component);
        Report(("Component " + nameOf(*component) +
                " still runs its Core as the host ends: it is never destroyed, and the packages never "
                "unloaded.")
                   .c_str(),
               2, 0, true);
    }
    std::vector<std::unique_ptr<HostPackage>> packages;
    {
        std::lock_guard lock(m_keptPackagesLock);
        packages.swap(m_keptPackages);
    }
    if (running.empty()) return;
    // Reachable for good: no unloading ever runs under those threads, and the components
    // they run, never destroyed, are kept rather than lost.
    static std::mutex keptLock;
    static auto* neverUnloaded = new std::vector<std::unique_ptr<HostPackage>>;
    static auto* neverDestroyed = new std::vector<TARNComponent*>;
    std::lock_guard lock(keptLock);
    for (auto& package : packages) neverUnloaded->push_back(std::move(package));
    neverDestroyed->insert(neverDestroyed->end(), running.begin(), running.end());
}

// A reader cut off from the graph while it held elements of this component's outputs
// gives them back when its Core goes on, which may be never. The destruction gives it
// until its deadline to do so, then goes on: the outputs leave those elements, their ring
// slots and the buffers under them to the reader, freed when it gives them back (or when
// the package unloads).
void HostKernel::awaitElementsGivenBack(TARNComponent& component,
                                        std::chrono::steady_clock::time_point deadline) {
    auto anyHeld = [&] {
        TARNMutexGuard guard(component.moduleLock);
        for (TARNOutput* output : component.outputs) {
            auto& writer = static_cast<TARNOutputImplementation&>(*output);
            if (writer.ring != nullptr && writer.ring->HasLeavingReaders()) return true;
        }
        return false;
    };
    while (anyHeld() && std::chrono::steady_clock::now() < deadline) TARN::Sleep(StatePoll);
    if (!anyHeld()) return;
    Report(("Readers cut off from component " + nameOf(component) +
            " still hold elements of its outputs after the shutdown time-out: the component is destroyed, "
            "and they keep those elements until they give them back.")
               .c_str(),
           2, 0, true);
}

bool HostKernel::nameTaken(const std::string& name) {
    std::lock_guard lock(m_symbolLock);
    if (m_symbols.count(name) != 0) return true;
    const std::string prefix = name + ".";
    auto next = m_symbols.lower_bound(prefix);
    return next != m_symbols.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

// Only a component at rest is renamed: a running one (a killed one too, whose Core may still
// run) names itself in its reports and state notices from its own threads. The new name
// must be free for the component and for each of its elements.
bool HostKernel::RenameComponent(const char* oldName, const char* newName) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    TARNComponent* component = FindComponent(oldName);
    if (component == nullptr) {
        Report(("There is no component " + std::string(oldName ? oldName : "") + ".").c_str(), 2, 0, true);
        return false;
    }
    // A copy: the old name may be the component's own, which the rename replaces.
    const std::string from = oldName;
    const std::string refusal = "Can't rename component " + from + " to " + (newName ? newName : "") + ". ";
    if ((component->State() & (TARNModule::Running | TARNModule::Dying)) != 0) {
        Report((refusal + "It is running: stop it first.").c_str(), 2, 0, true);
        return false;
    }
    if (newName == nullptr || *newName == '\0') {
        Report((refusal + "A component needs a name.").c_str(), 2, 0, true);
        return false;
    }
    if (nameTaken(newName) || !m_components.Rename(from, newName)) {
        Report((refusal + "The name is already used.").c_str(), 2, 0, true);
        return false;
    }
    component->Rename(from.c_str(), newName);
    // The component renamed its elements and its list of names; the table follows.
    const std::string prefix = from + ".";
    std::lock_guard lock(m_symbolLock);
    std::vector<std::pair<std::string, TARNSymRec*>> moved;
    for (auto entry = m_symbols.begin(); entry != m_symbols.end();) {
        if (entry->first == from || entry->first.compare(0, prefix.size(), prefix) == 0) {
            moved.emplace_back(newName + entry->first.substr(from.size()), entry->second);
            entry = m_symbols.erase(entry);
        } else {
            ++entry;
        }
    }
    for (auto& [name, record] : moved) {
        free(record->name);
        record->name = strdup(name.c_str());
        m_symbols[name] = record;
    }
    std::vector<std::pair<std::string, const void*>> renamed;
    for (auto entry = m_liveElementsByName.begin(); entry != m_liveElementsByName.end();) {
        if (entry->first.compare(0, prefix.size(), prefix) == 0) {
            renamed.emplace_back(newName + entry->first.substr(from.size()), entry->second);
            entry = m_liveElementsByName.erase(entry);
        } else {
            ++entry;
        }
    }
    for (auto& [name, element] : renamed) {
        m_liveElements[element] = name;
        m_liveElementsByName.emplace(name, element);
    }
    return true;
}

// --- Connections by path -------------------------------------------------------------

bool HostKernel::splitPath(const char* path, std::string& module, std::string& element) {
    if (path == nullptr) return false;
    const std::string text = path;
    const auto point = text.find('.');
    if (point == std::string::npos || point == 0 || point + 1 == text.size()) return false;
    module = text.substr(0, point);
    // Output names may hold points of their own: only the first one ends the module name.
    element = text.substr(point + 1);
    return true;
}

bool HostKernel::findEnds(const char* outputPath, const char* inputPath, TARNOutput*& output,
                          TARNInput*& input) {
    std::string writerName, outputName, readerName, inputName;
    if (!splitPath(outputPath, writerName, outputName) || !splitPath(inputPath, readerName, inputName)) {
        Report(("Can't connect " + std::string(outputPath ? outputPath : "") + " to " +
                (inputPath ? inputPath : "") + ": a path is \"module.element\".")
                   .c_str(),
               2, 0, true);
        return false;
    }
    TARNComponent* writer = FindComponent(writerName.c_str());
    TARNComponent* reader = FindComponent(readerName.c_str());
    if (writer == nullptr || reader == nullptr || !writer->HasOutput(outputName.c_str()) ||
        !reader->HasInput(inputName.c_str())) {
        Report(
            ("Can't connect " + std::string(outputPath) + " to " + inputPath + ": no such output or input.")
                .c_str(),
            2, 0, true);
        return false;
    }
    output = &writer->Output(outputName.c_str());
    input = &reader->Input(inputName.c_str());
    return true;
}

bool HostKernel::AttachPaths(const char* outputPath, const char* inputPath) {
    // From the look-up to the attach: a re-creation of either end meanwhile would free it.
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    TARNOutput* output = nullptr;
    TARNInput* input = nullptr;
    // Attach says why it refuses.
    return findEnds(outputPath, inputPath, output, input) && attach(*output, *input);
}

// The variant moves an input that is connected already: it is detached from its output
// first, once the new connection is known to be taken, so that a refused move leaves it
// where it was. One change from the look-up to the attach: two moves of one input at once
// follow one another, each finding the connection the other left, and both are taken.
bool HostKernel::AttachPathsVariant(const char* outputPath, const char* inputPath) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    TARNOutput* output = nullptr;
    TARNInput* input = nullptr;
    if (!findEnds(outputPath, inputPath, output, input) || attachRefused(*output, *input, true)) return false;
    if (TARNOutput* connected = input->ConnectedOutput()) detach(*connected, *input);
    // Attach says why it refuses.
    return attach(*output, *input);
}

// --- Thread bodies -------------------------------------------------------------------

void HostKernel::joinKernels() {
    Kernels& all = kernels();
    std::lock_guard lock(all.lock);
    all.alive.push_back(this);
}

void HostKernel::leaveKernels() {
    Kernels& all = kernels();
    std::lock_guard lock(all.lock);
    std::erase(all.alive, this);
    for (TARNComponent* component : m_components.LeftBehind()) all.leftForGood.insert(component);
}

bool HostKernel::knows(const void* module) const {
    const auto* component = static_cast<const TARNComponent*>(module);
    return module == static_cast<const TARNModule*>(m_engine.get()) || m_components.Has(component) ||
           m_components.IsLeftBehind(component);
}

// Counted under the lock: a kernel that leaves those alive (at its end, before it waits for
// its threads) has counted every thread it claimed, and claims none afterwards.
HostKernel::ThreadClaim HostKernel::ClaimThread(const void* module, HostKernel* kernel) {
    Kernels& all = kernels();
    std::lock_guard lock(all.lock);
    HostKernel* runner = nullptr;
    for (HostKernel* alive : all.alive)
        if (alive->knows(module)) {
            runner = alive;
            break;
        }
    if (runner == nullptr && all.leftForGood.count(module) == 0 &&
        std::find(all.alive.begin(), all.alive.end(), kernel) != all.alive.end())
        runner = kernel;
    if (runner == nullptr) return {};
    runner->m_components.ThreadBegins(module);
    return {runner, runner->m_gate};
}

// A sequential Core runs on its writer's thread: the writer may be healthy while the reader
// whose Core it runs was left behind (its Core outlived its destruction). What that Core asks
// is the left-behind component's.
bool HostKernel::onLeftBehindThread() const {
    if (runningFor != nullptr && m_components.IsLeftBehind(static_cast<const TARNComponent*>(runningFor)))
        return true;
    const unsigned long self = TARN::GetCurrentThreadId();
    return m_components.AnyLeftBehind(
        [&](const TARNComponent& component) { return component.coreOwner.load() == self; });
}

bool HostKernel::onAnotherKernelsThread() const {
    return runningUnder != nullptr && runningUnder != m_gate.get();
}

bool HostKernel::ignoresCallingThread() const {
    return onAnotherKernelsThread() || !AdmitsChange();
}

template <class Body>
void HostKernel::runThread(TARNModule* module, bool* started, const ThreadClaimer& claim, Body body) {
    const ThreadClaim claimed = claim(module);
    if (claimed.kernel == nullptr)
        runUnclaimedThread(module, started, body);
    else
        claimed.kernel->runModuleThread(module, started, claimed.gate, body);
}

// The life is counted before the start is announced: once CreateThread returns, a
// shutdown waiting for the module's threads waits for this one too. The start record lies
// on the creator's stack and is not touched after the flag is set.
template <class Body>
void HostKernel::runModuleThread(TARNModule* module, bool* started, const std::shared_ptr<HostThreadGate>& gate,
                                 Body body) {
    const RunningAs running(module, gate.get());
    module->OneMoreLife();
    __atomic_store_n(started, true, __ATOMIC_RELEASE);

    std::string failure;
    try {
        body();
    } catch (int code) {
        // 57005 is a dying module unwinding, -5 an error already reported.
        if (code != TARNModule::DieException && code != TARNModule::ErrorException)
            failure = "the integer " + std::to_string(code);
    } catch (const std::exception& exception) {
        failure = exception.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    // Left behind by the kernel's end, the thread ends here: the kernel may be gone.
    if (!gate->Enter(module)) return;
    if (!failure.empty()) {
        const std::string message = "A thread of module " + nameOf(*module) + " ended by " + failure + ".";
        Report(message.c_str(), 2, 0, true);
    }
    module->LoseOneLife();
    m_components.ThreadEnds(module);
    gate->Leave(module);
}

// The module is never destroyed: its lives are still its own to count (its death waits for
// them), and what the thread throws has nobody to be told to.
template <class Body>
void HostKernel::runUnclaimedThread(TARNModule* module, bool* started, Body body) {
    const RunningAs running(module, &noKernelsGate());
    module->OneMoreLife();
    __atomic_store_n(started, true, __ATOMIC_RELEASE);
    try {
        body();
    } catch (...) {
    }
    module->LoseOneLife();
}

// The kernel's own bodies claim their threads for themselves: this kernel runs the threads
// of modules no kernel made (while its end has not begun).
void* HostKernel::ModuleThread(void* argument) {
    return RunModuleThread(argument, [this](const void* module) { return ClaimThread(module, this); });
}
void* HostKernel::ComponentThread(void* argument) {
    return RunComponentThread(argument, [this](const void* module) { return ClaimThread(module, this); });
}
void* HostKernel::ComponentMainThread(void* argument) {
    return RunComponentMainThread(argument, [this](const void* module) { return ClaimThread(module, this); });
}

void* HostKernel::RunModuleThread(void* argument, const ThreadClaimer& claim) {
    auto* start = static_cast<TARNModule::ThreadStart*>(argument);
    TARNModule* module = start->module;
    void (TARNModule::*function)() = start->function;
    runThread(module, start->started, claim, [&] { (module->*function)(); });
    return nullptr;
}

// The two forms differ by their first word: the member form's module, or 0.
void* HostKernel::RunComponentThread(void* argument, const ThreadClaimer& claim) {
    if (argument == nullptr) return nullptr;
    if (*static_cast<void**>(argument) != nullptr) return RunModuleThread(argument, claim);
    auto* start = static_cast<TARNComponent::FreeThreadStart*>(argument);
    TARNModule* module = start->module;
    void (*function)(void*) = start->function;
    void* functionArgument = start->argument;
    *start->created = true;
    *start->threadId = TARN::GetCurrentThreadId();
    runThread(module, start->started, claim, [&] { function(functionArgument); });
    return nullptr;
}

// A component left behind for good is not brought to life again: no kernel runs it. Counted
// by the kernel that claims it, the thread is no longer its maker's to count (in that order,
// so that a wait for the component's threads never finds it counted by neither). One that
// no kernel claims is the maker's no more either.
void* HostKernel::RunComponentMainThread(void* argument, const ThreadClaimer& claim) {
    auto* component = static_cast<TARNComponent*>(argument);
    runThreadStartHook(component);
    const ThreadClaim claimed = claim(component);
    if (claimed.kernel != nullptr) claimed.kernel->m_components.MainThreadRan(component);
    component->unrunMainThreads.fetch_sub(1);
    if (claimed.kernel != nullptr) claimed.kernel->componentMainThread(*component, claimed.gate);
    return nullptr;
}

// `gate`, the claim's, is the thread's own hold on the gate: the kernel may end while the
// component's code runs.
void HostKernel::componentMainThread(TARNComponent& component, const std::shared_ptr<HostThreadGate>& gate) {
    const RunningAs running(&component, gate.get());
    // Left behind by the kernel's end, the thread ends at once: the kernel may be gone.
    if (!runComponentLife(component, *gate)) return;
    m_components.ThreadEnds(&component);
    gate->Leave(&component);
}

// Birth and the Core loop are the component's code, which may never return: the thread
// comes back into the kernel through the gate after each, and stays in after the loop.
bool HostKernel::runComponentLife(TARNComponent& component, HostThreadGate& gate) {
    component.OneMoreLife();
    std::exception_ptr failure;
    try {
        component.Birth();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!gate.Enter(&component)) return false;
    if (!failure) {
        ModuleStateChanged(component.Name(), component.State());
        component.birthEvent.Set();
    }
    gate.Leave(&component);
    try {
        while (!failure && (component.State() & TARNModule::Dying) == 0) {
            component.PerformanceMonitoring();
            component.Core();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!gate.Enter(&component)) return false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            // 57005 is the component dying; everything else is told.
            component.ReportCurrentFailure("");
        }
    }
    // The component's other threads unwind too before its death waits for them.
    component.Die();
    component.DeathSequence();
    return true;
}

// HostGraph: a data-flow graph run by the host, for the tests, the benchmarks and tarnhost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HostKernel;
class HostPackage;
class TARNComponent;
class TARNComponentDefinition;

// Components of the models the graph knows, connected output to input and run on the
// kernel's thread bodies. Models come from loaded packages, from this program's own
// registry (the models its copy of the SDK declares, such as the host's own capture source
// and image sink) or from a definition handed in. A component of this program's own models
// is an object of this program: Component<T>() hands it out as its class, which is how a
// sink gives its caller what it received.
//
// Failures are reported through the kernel (the component's reports and the host's) and
// answered with false. Driven from one thread, the control thread of the graph; other
// threads may change the graph meanwhile through the kernel (a component's Birth or Death
// destroying another, a Core moving inputs): the graph finds each of its components again,
// under the kernel's graph-change lock, at each step.
class HostGraph {
  public:
    explicit HostGraph(HostKernel& kernel);
    // Stops the graph, then destroys its components, newest first, each after its threads,
    // all waited for until one deadline ("Engine.shutdownTimeout" from then): each by its
    // identity, whatever it is named by then (a component renamed meanwhile is ended like
    // the rest). One whose Core never returns is left behind (HostKernel::DestroyComponent);
    // the packages then stay loaded, handed to the kernel, until it destroys what it left
    // behind.
    ~HostGraph();

    HostGraph(const HostGraph&) = delete;
    HostGraph& operator=(const HostGraph&) = delete;

    // Loads a package, hands it the kernel and files its models. The package stays loaded
    // for the graph's life (its code runs the components). A model the package files under
    // a group other than the one an engine asks for is filed all the same, with a warning
    // through the kernel: an engine would not find it.
    bool LoadPackage(const std::string& path, std::string& error);
    // Files the models declared by this program; how many were new.
    int AddProgramModels();
    // Files one model.
    bool AddModel(TARNComponentDefinition& definition);
    std::vector<std::string> Models() const;

    // A component of `model` named `name`.
    bool Create(const std::string& model, const std::string& name);
    // Null when the graph has no component of that name.
    TARNComponent* Component(const std::string& name) const;
    template <class T>
    T* Component(const std::string& name) const {
        return static_cast<T*>(Component(name));
    }
    // Stops and destroys one component, with its connections. False when there is none of
    // that name, or when it was left behind (see ~HostGraph).
    bool Destroy(const std::string& name);

    // Sets "component.property" from its text: "true"/"false" (or 1/0) for a bool, a
    // number, a text, and for an enumeration one of its values, its index or its text form
    // "count|selected|name0|name1..." (TARNEnumStruct), of which a property whose
    // definition has fixedEnumValues takes the selected index alone. The value goes to the
    // owner's Set of the property's type; an enumeration's, whichever way it was given, to
    // Set(TARNProperty&, const TARNEnumStruct&). A text that is no value of the property's
    // type is refused with an error through the kernel that says what the property takes
    // ("The property t.threshold takes a whole number, not \"abc\"."). A value the
    // component refuses answers false with no report of the graph's own (the component
    // says why): its Set throws, the set removes the property (a Dynamic() that no longer
    // declares it), or the property still holds the value it had and that value is not the
    // one asked for, compared as values (0x20 is 32; " 2|0|A|B" is the enumeration
    // "2|0|A|B"). A value the component takes and changes into another (a query it answers
    // in the property itself) answers true.
    bool Set(const std::string& property, const std::string& text);
    // The same, reporting nothing of its own: when it answers false for a property that
    // exists, `takes` says what the property takes ("true or false", "a whole number", "a
    // number", "one of A|B|C", "a text") when the text is no value of its type, and is empty
    // when the component refused a value of its type.
    bool Set(const std::string& property, const std::string& text, std::string& takes);
    // The value of "component.property" as text, in the form Set takes (an enumeration's
    // selected value by name): how a test reads what a component publishes in its read-only
    // properties. False, with an error through the kernel, when there is no such property.
    bool Get(const std::string& property, std::string& text) const;
    // Connects "component.output" to "component.input"; refused, with an error through the
    // kernel, when the input's filter does not take the output's type, and when the input
    // is connected already: an input reads one output, and Connect never moves it ("Can't
    // connect two.out (Integer32 vector) to sink.in (any type): the input is connected
    // already."). The engine's TARN::Attach2 (AttachPathsVariant) moves a connected input to
    // another output.
    bool Connect(const std::string& output, const std::string& input);
    // Runs the action "component.action" as the engine does when its user triggers it: on
    // this thread, with `argument` (null: none), beside the component's own threads. False,
    // with an error through the kernel, when the graph's component has no such action or the
    // action ended by an exception; false too when the action may not run while its
    // component is at rest (never started, or stopped) and the component rests, which the
    // SDK reports.
    bool RunAction(const std::string& action, const char* argument = nullptr);

    // Starts every component, consumers before their producers, so that no element is
    // published before its readers run. False when one refused; the others stay started.
    bool Start();
    // Stops every component, producers before their consumers: all of them are told to
    // die first, so that readers blocked on an input or holding an element unwind at once,
    // then each is shut down, also one whose life already ended on its own thread. One
    // deadline, "Engine.shutdownTimeout" from now, for all of them.
    void Stop();
    // Kills one component (see HostKernel::KillComponent).
    bool Kill(const std::string& name);
    // True when every element published on "component.output" so far has been taken and
    // given back by each of its FIFO-group readers (a reader gives an element back when it
    // asks for the next one, so its work on that element is done). False for an unknown
    // output or one without a ring.
    bool Drained(const std::string& output) const;
    // Waits until `condition` holds, looking every millisecond; false when `timeout`
    // microseconds passed first.
    bool RunUntil(const std::function<bool()>& condition, long timeout);

  private:
    // The kernel's identity of a component (HostKernel::ComponentId).
    using Id = std::uint64_t;

    // Stop's work, every shutdown and its wait given until `deadline`.
    void stop(std::chrono::steady_clock::time_point deadline);
    // The components still in the kernel, in an order in which each producer comes before
    // its consumers (creation order where no connection decides).
    std::vector<Id> producersFirst() const;
    // The graph's component now named `name` (the kernel's name), or 0.
    Id member(const std::string& name) const;

    HostKernel& m_kernel;
    std::vector<std::unique_ptr<HostPackage>> m_packages;
    // Known by the kernel's identity, not by name nor by address: the kernel may rename a
    // component (TARN::RenameComponent, a component's rename action), and the graph goes by
    // the name it has now; a component may be destroyed by another change (through the
    // kernel, from a component's thread), and the graph finds it gone, never another one
    // made since at its address. Each is looked up under the graph-change lock where used.
    std::vector<Id> m_components;
    // (producer, consumer) of every connection made.
    std::vector<std::pair<Id, Id>> m_connections;
};

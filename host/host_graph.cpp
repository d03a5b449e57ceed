#include "host_graph.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "dataflow/action_implementation.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "dataflow/property_implementation.hpp"
#include "engine/package_entry.hpp"
#include "host_kernel.hpp"
#include "host_package.hpp"
#include "model_description.hpp"
#include "model_groups.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/engine/enum_struct.hpp"

namespace {

std::string componentOf(const std::string& path) {
    return path.substr(0, path.find('.'));
}

// A whole number in decimal, hexadecimal (0x) or octal (0); one out of range is refused,
// not taken as the largest value.
bool parseLong(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return *end == '\0' && errno != ERANGE;
}

// What a property takes, for the refusal of `text`, which is no value of its type: a number
// too large for the type is refused with the range the type holds.
std::string takenValues(TARNProperty& property, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    switch (property.Type()) {
        case TARNPropertyValue::Bool:
            return "true or false";
        case TARNPropertyValue::Integer:
            (void)std::strtol(text.c_str(), &end, 0);
            if (!text.empty() && *end == '\0' && errno == ERANGE)
                return "a whole number from " + std::to_string(LONG_MIN) + " to " + std::to_string(LONG_MAX);
            return "a whole number";
        case TARNPropertyValue::Float: {
            const double value = std::strtod(text.c_str(), &end);
            if (!text.empty() && *end == '\0' && errno == ERANGE && std::fabs(value) == HUGE_VAL)
                return "a number of at most about 1.8e308 either way";
            return "a number";
        }
        case TARNPropertyValue::Enumeration: {
            TARNEnumStruct values;
            property.Owner()->Get(property, values);
            std::string names;
            for (int i = 0; i < values.Count(); ++i)
                names += (i ? "|" : "") + std::string(values.Name(i).c_str());
            return "one of " + names;
        }
        default:
            return "a text";
    }
}

enum class SetOutcome {
    Taken,
    // The text is no value of the property's type: the component never saw it.
    NotOfType,
    // The component (or the SDK for it) refused the value: its setter threw, the property
    // went with the set (a Dynamic() that no longer declares it), or the property still
    // holds the value it had and that value is not the one asked for. Whoever refused it
    // reported why.
    Refused,
};

// The property of that full name that belongs to a module, or null.
TARNProperty* ownedProperty(HostKernel& kernel, const std::string& name) {
    TARNProperty* property = kernel.FindProperty(name.c_str());
    return property != nullptr && property->Owner() != nullptr ? property : nullptr;
}

bool namesLocked(TARNProperty& property) {
    return static_cast<TARNPropertyImplementation&>(property).definition.fixedEnumValues;
}

// A value of one of the property types, compared as a value: numbers as numbers, texts by
// their bytes, enumerations by their names and selection (any selection below 0 is none).
using PropertyValue = std::variant<bool, long, double, TARNStackedString<40>, TARNEnumStruct>;

bool sameEnumeration(const TARNEnumStruct& a, const TARNEnumStruct& b) {
    if (a.Count() != b.Count() || std::max(a.selected, -1) != std::max(b.selected, -1)) return false;
    for (int i = 0; i < a.Count(); ++i)
        if (!(a.Name(i) == b.Name(i))) return false;
    return true;
}

bool same(const PropertyValue& a, const PropertyValue& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            const Value& other = std::get<Value>(b);
            if constexpr (std::is_same_v<Value, TARNEnumStruct>)
                return sameEnumeration(value, other);
            else
                return value == other;
        },
        a);
}

// What the property holds now, read through its owner as any reader reads it.
PropertyValue heldValue(TARNProperty& property) {
    switch (property.Type()) {
        case TARNPropertyValue::Bool: {
            bool value = false;
            property.Get(value);
            return value;
        }
        case TARNPropertyValue::Integer: {
            long value = 0;
            property.Get(value);
            return value;
        }
        case TARNPropertyValue::Float: {
            double value = 0;
            property.Get(value);
            return value;
        }
        case TARNPropertyValue::Enumeration: {
            TARNEnumStruct value;
            property.Get(value);
            return value;
        }
        default: {
            TARNStackedString<40> value;
            property.Get(value);
            return value;
        }
    }
}

// Whether the text form `text` ("count|selected|names") is a value the enumeration can take:
// one that selects one of its values, the property's own when its names are locked
// (fixedEnumValues: the text's names are not taken), the text's otherwise, whose count must
// then be that of its names. Anything else the SDK would take as nothing selected, or as
// the first value, or would empty the names: it is refused before it is set.
bool enumerationTextFits(TARNProperty& property, const TARNEnumStruct& current, const std::string& text) {
    int count = 0;
    int selected = 0;
    if (std::sscanf(text.c_str(), "%d|%d", &count, &selected) != 2 || selected < 0) return false;
    if (namesLocked(property)) return selected < current.Count();
    const long pieces = std::count(text.begin(), text.end(), '|') + 1;
    return count > 0 && pieces == count + 2L && selected < count;
}

// The enumeration value `text` asks for, false when it is none: one of its names, its
// text form (read as the SDK reads it, the names kept when they are locked) or an index.
bool askedEnumeration(TARNProperty& property, const std::string& text, TARNEnumStruct& asked) {
    TARNEnumStruct current;
    property.Owner()->Get(property, current);
    asked = current;
    const TARNStackedString<40> given(text.c_str());
    if (asked.Select(given)) return true;
    asked = current;
    if (TARNEnumStruct::IsEnumString(given)) {
        if (!enumerationTextFits(property, current, text)) return false;
        asked.FromString(given, namesLocked(property));
        return true;
    }
    long index = 0;
    if (!parseLong(text, index) || index < 0 || index >= current.Count()) return false;
    asked.selected = static_cast<int>(index);
    return true;
}

// The value `text` stands for in the property's type, false when it is none of that type.
bool askedValue(TARNProperty& property, const std::string& text, PropertyValue& asked) {
    switch (property.Type()) {
        case TARNPropertyValue::Bool:
            if (text == "true" || text == "1")
                asked = true;
            else if (text == "false" || text == "0")
                asked = false;
            else
                return false;
            return true;
        case TARNPropertyValue::Integer: {
            long number = 0;
            if (!parseLong(text, number)) return false;
            asked = number;
            return true;
        }
        case TARNPropertyValue::Float: {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            // Too large, infinite or not a number: no value a property can hold. A value
            // too small for a double reads as the nearest one (towards 0).
            const bool overflow = errno == ERANGE && std::fabs(value) == HUGE_VAL;
            if (text.empty() || *end != '\0' || overflow || !std::isfinite(value)) return false;
            asked = value;
            return true;
        }
        case TARNPropertyValue::Enumeration: {
            TARNEnumStruct value;
            if (!askedEnumeration(property, text, value)) return false;
            asked = std::move(value);
            return true;
        }
        default:
            asked = TARNStackedString<40>(text.c_str());
            return true;
    }
}

// Hands `asked` to the owner's Set of the property's type: an enumeration, however it was
// asked for (a name, an index, the text form), always as a TARNEnumStruct, so that a
// guarded enumeration setter meets every form.
void setThroughOwner(TARNProperty& property, const PropertyValue& asked) {
    TARNModule& owner = *property.Owner();
    std::visit([&](const auto& value) { owner.Set(property, value); }, asked);
}

// Sets the property `name` from `text` and tells whether the component took the value.
// Every Set of a component runs its Dynamic() again, which may remove the property: it is
// found again by its name afterwards, never read through the pointer it was set through.
// The value is taken unless the property then holds what it held before and that is not
// what was asked for: a value changed to another than the one asked for (a component that
// answers a query in its property, or changes it again at once) or asked for in another
// text (" 2|0|A|B", "0x10") was taken all the same.
SetOutcome setFromText(HostKernel& kernel, const std::string& name, TARNProperty& property,
                       const std::string& text) {
    PropertyValue asked;
    if (!askedValue(property, text, asked)) return SetOutcome::NotOfType;
    const PropertyValue before = heldValue(property);
    try {
        setThroughOwner(property, asked);
    } catch (int) {
        return SetOutcome::Refused;
    }
    TARNProperty* after = ownedProperty(kernel, name);
    if (after == nullptr) return SetOutcome::Refused;
    const bool kept = same(heldValue(*after), before);
    return kept && !same(before, asked) ? SetOutcome::Refused : SetOutcome::Taken;
}

}  // namespace

HostGraph::HostGraph(HostKernel& kernel) : m_kernel(kernel) {}

HostGraph::~HostGraph() {
    // One deadline for all of them, their stops and their destructions: each one stuck
    // would otherwise add a time-out of its own.
    const auto deadline = m_kernel.ShutdownDeadline();
    stop(deadline);
    // By identity: a rename meanwhile neither spares one nor ends another of that name. A copy:
    // the deaths the destructions run may destroy components of the graph themselves
    // (Destroy), which takes them off its list.
    const std::vector<Id> components = m_components;
    for (auto component = components.rbegin(); component != components.rend(); ++component)
        m_kernel.DestroyComponent(*component, deadline);
    // A component left behind, of this graph or another, may run the code of any package or
    // hold elements of rings any package's outputs left to it.
    if (!m_kernel.Components().LeftBehind().empty())
        for (auto& package : m_packages) m_kernel.KeepLoadedForLeftBehind(std::move(package));
}

HostGraph::Id HostGraph::member(const std::string& name) const {
    const Id id = m_kernel.ComponentIdOf(name.c_str());
    const bool ours = id != HostKernel::NoComponent &&
                      std::find(m_components.begin(), m_components.end(), id) != m_components.end();
    return ours ? id : HostKernel::NoComponent;
}

bool HostGraph::LoadPackage(const std::string& path, std::string& error) {
    auto package = std::make_unique<HostPackage>();
    if (!package->Open(path, error)) return false;
    if (package->Init(m_kernel) == 0) {
        error = path + " refused the kernel";
        return false;
    }
    const std::vector<HostModelInfo> models = package->Models();
    const std::vector<std::string> groups = ModelGroups(*package, models, path);
    for (size_t i = 0; i < models.size(); ++i) {
        if (groups[i] != ComponentGroup)
            m_kernel.Report(MisfiledModelWarning(models[i].model, groups[i]).c_str(), 1, 0, true);
        m_kernel.AddModel(*static_cast<TARNComponentDefinition*>(const_cast<void*>(models[i].definition)));
    }
    m_packages.push_back(std::move(package));
    return true;
}

int HostGraph::AddProgramModels() {
    // This program's copy of the SDK is bound to the kernel's link already; its registry
    // answers as a package's would.
    TARNPckInit(static_cast<TARNKernel*>(&m_kernel.Link()), TARN::PckInitMagic);
    const int count = TARNGetModulesDefStruct(nullptr, nullptr, 0);
    if (count <= 0) return 0;
    std::vector<void*> definitions(static_cast<size_t>(count), nullptr);
    const int handed = TARNGetModulesDefStruct(nullptr, definitions.data(), count);
    int added = 0;
    for (int i = 0; i < handed; ++i)
        if (m_kernel.AddModel(*static_cast<TARNComponentDefinition*>(definitions[i]))) ++added;
    return added;
}

bool HostGraph::AddModel(TARNComponentDefinition& definition) {
    return m_kernel.AddModel(definition);
}

std::vector<std::string> HostGraph::Models() const {
    return m_kernel.Components().ModelNames();
}

bool HostGraph::Create(const std::string& model, const std::string& name) {
    HostKernel::ComponentId made = HostKernel::NoComponent;
    if (!m_kernel.CreateComponent(model.c_str(), name.c_str(), made)) return false;
    m_components.push_back(made);
    return true;
}

TARNComponent* HostGraph::Component(const std::string& name) const {
    return m_kernel.Component(member(name));
}

// A destruction the kernel refuses (asked from the component's own code, or beside a change
// that works on it) leaves the component in the graph, whose end destroys it. One destroyed,
// or left behind (the kernel's end takes it), is the graph's no more.
bool HostGraph::Destroy(const std::string& name) {
    const Id component = member(name);
    if (component == HostKernel::NoComponent) return false;
    const bool destroyed = m_kernel.DestroyComponent(component, m_kernel.ShutdownDeadline());
    if (m_kernel.Component(component) == nullptr) {
        std::erase(m_components, component);
        std::erase_if(m_connections,
                      [&](const auto& c) { return c.first == component || c.second == component; });
    }
    return destroyed;
}

// The property is used from its look-up to the end of the set under the graph-change lock:
// no other change removes it, or destroys its component, in between. The set's own
// re-creation of elements (Dynamic) is a change within it. The setter is the component's
// code, which may wait for the component's threads: it runs while the kernel waits for the
// component, so that those threads may change the graph meanwhile.
bool HostGraph::Set(const std::string& name, const std::string& text) {
    const HostKernel::GraphChange hold(m_kernel);
    if (!hold.Taken()) return false;
    TARNProperty* property = ownedProperty(m_kernel, name);
    if (property == nullptr) {
        m_kernel.Report(("There is no property " + name + ".").c_str(), 2, 0, true);
        return false;
    }
    SetOutcome outcome = SetOutcome::Refused;
    m_kernel.RunOnModule(property->Owner(), [&] { outcome = setFromText(m_kernel, name, *property, text); });
    if (outcome == SetOutcome::NotOfType)
        m_kernel.Report(
            ("The property " + name + " takes " + takenValues(*property, text) + ", not \"" + text + "\".").c_str(),
            2, 0, true);
    return outcome == SetOutcome::Taken;
}

bool HostGraph::Set(const std::string& name, const std::string& text, std::string& takes) {
    takes.clear();
    const HostKernel::GraphChange hold(m_kernel);
    if (!hold.Taken()) return false;
    TARNProperty* property = ownedProperty(m_kernel, name);
    if (property == nullptr) return false;
    SetOutcome outcome = SetOutcome::Refused;
    m_kernel.RunOnModule(property->Owner(), [&] { outcome = setFromText(m_kernel, name, *property, text); });
    if (outcome == SetOutcome::NotOfType) takes = takenValues(*property, text);
    return outcome == SetOutcome::Taken;
}

bool HostGraph::Get(const std::string& name, std::string& text) const {
    const HostKernel::GraphChange hold(m_kernel);
    if (!hold.Taken()) return false;
    TARNProperty* property = ownedProperty(m_kernel, name);
    if (property == nullptr) {
        m_kernel.Report(("There is no property " + name + ".").c_str(), 2, 0, true);
        return false;
    }
    // Read through its owner, whose getter is its own code, as a setter is (see Set).
    m_kernel.RunOnModule(property->Owner(), [&] { text = PropertyText(*property); });
    return true;
}

// The two ends are named by the components that hold those names when the connection is
// made, in the same change.
bool HostGraph::Connect(const std::string& output, const std::string& input) {
    const HostKernel::GraphChange hold(m_kernel);
    if (!hold.Taken() || !m_kernel.AttachPaths(output.c_str(), input.c_str())) return false;
    m_connections.emplace_back(m_kernel.ComponentIdOf(componentOf(output).c_str()),
                               m_kernel.ComponentIdOf(componentOf(input).c_str()));
    return true;
}

// The action runs while the kernel waits for its component: its threads may change the
// graph meanwhile, and no change destroys the component before the action returns.
bool HostGraph::RunAction(const std::string& name, const char* argument) {
    const std::string::size_type point = name.find('.');
    const Id id = point == std::string::npos ? HostKernel::NoComponent : member(name.substr(0, point));
    const std::string shortName = point == std::string::npos ? "" : name.substr(point + 1);
    bool found = false;
    bool refusedAtRest = false;
    std::string failure;
    m_kernel.RunOnComponent(id, [&](TARNComponent& component) {
        if (!component.HasAction(shortName.c_str())) return;
        found = true;
        auto& action = static_cast<TARNActionImplementation&>(component.Action(shortName.c_str()));
        refusedAtRest = !action.allowedAtRest && (component.State() & TARNModule::MainLoopEnded) != 0;
        try {
            // A refused action says so itself.
            action.DoIt(argument);
        } catch (int code) {
            // -5 follows an error the component reported itself (TARNModule::Error).
            failure = code == TARNModule::ErrorException ? std::string("an error it reported")
                                                         : "the integer " + std::to_string(code);
        } catch (const std::exception& exception) {
            failure = exception.what();
        } catch (...) {
            failure = "an unknown exception";
        }
    });
    if (!found) {
        m_kernel.Report(("There is no action " + name + ".").c_str(), 2, 0, true);
        return false;
    }
    if (!failure.empty()) {
        m_kernel.Report(("The action " + name + " ended by " + failure + ".").c_str(), 2, 0, true);
        return false;
    }
    return !refusedAtRest;
}

std::vector<HostGraph::Id> HostGraph::producersFirst() const {
    // Repeatedly take, in creation order, a component none of whose producers is left. One
    // the kernel destroyed meanwhile is no longer there to take.
    std::vector<Id> left;
    for (const Id component : m_components)
        if (m_kernel.Component(component) != nullptr) left.push_back(component);
    std::vector<Id> ordered;
    while (!left.empty()) {
        auto ready = std::find_if(left.begin(), left.end(), [&](const Id component) {
            return std::none_of(m_connections.begin(), m_connections.end(), [&](const auto& c) {
                return c.second == component && c.first != component &&
                       std::find(left.begin(), left.end(), c.first) != left.end();
            });
        });
        // A cycle has no first producer: its members keep their creation order.
        if (ready == left.end()) ready = left.begin();
        ordered.push_back(*ready);
        left.erase(ready);
    }
    return ordered;
}

bool HostGraph::Start() {
    const std::vector<Id> order = producersFirst();
    bool started = true;
    for (auto component = order.rbegin(); component != order.rend(); ++component)
        started = m_kernel.StartComponent(*component) && started;
    return started;
}

void HostGraph::Stop() {
    stop(m_kernel.ShutdownDeadline());
}

// Each step finds its component again: the shutdowns run deaths and wait for threads, which
// may change the graph meanwhile, a destruction of another of its components included.
void HostGraph::stop(std::chrono::steady_clock::time_point deadline) {
    const std::vector<Id> order = producersFirst();
    for (const Id id : order) {
        const HostKernel::GraphChange hold(m_kernel);
        if (!hold.Taken()) return;
        if (TARNComponent* component = m_kernel.Component(id))
            if ((component->State() & TARNModule::Running) != 0) component->Die();
    }
    for (const Id id : order) {
        bool shutDown = false;
        {
            const HostKernel::GraphChange hold(m_kernel);
            if (!hold.Taken()) return;
            TARNComponent* component = m_kernel.Component(id);
            // One whose thread has already run its death is at rest, but only its shutdown
            // empties its rings and frees its buffers.
            shutDown = component != nullptr && !m_kernel.Components().IsKilled(component) &&
                       ((component->State() & (TARNModule::Running | TARNModule::Dying)) != 0 ||
                        component->lastLifeNotReleased);
        }
        if (shutDown) m_kernel.ShutdownComponent(id, deadline);
    }
}

bool HostGraph::Kill(const std::string& name) {
    const Id component = member(name);
    return component != HostKernel::NoComponent && m_kernel.KillComponent(component);
}

bool HostGraph::Drained(const std::string& output) const {
    const HostKernel::GraphChange hold(m_kernel);
    if (!hold.Taken()) return false;
    TARNComponent* writer = Component(componentOf(output));
    const std::string name = output.substr(output.find('.') + 1);
    if (writer == nullptr || output.find('.') == std::string::npos || !writer->HasOutput(name.c_str()))
        return false;
    // Every output of a component is the SDK's one implementation.
    auto& implementation = static_cast<TARNOutputImplementation&>(writer->Output(name.c_str()));
    return implementation.ring != nullptr && implementation.ring->IsEmpty();
}

bool HostGraph::RunUntil(const std::function<bool()>& condition, long timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

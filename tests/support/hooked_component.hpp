// A component that asks something of the host from a chosen point of its own code, once:
//   "test_hooked"             threaded; its input is never read
//   "test_hooked_sequential"  run by its writers, reading its input
// Both have the input "in" (never skipping), the output "out" (integers, written by nobody),
// the long property "p" and the action "act" (allowed at rest). The test sets
// `at` and `hook` before the point is reached: Birth, the first Core, Death, the setter or
// the getter of "p", or "act". The hook's answer is kept (`answer`, then `answered`). The
// first Core of each life runs `firstCore` first, when set. With `linger` set, the first Core
// then waits for `released` before it runs the hook, whether it is told to die or not: its
// destruction meanwhile leaves it behind. A threaded Core then waits for its death; a
// sequential one returns. Births, deaths and destructions are counted.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "support/threaded_model.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/dataflow/output.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/engine/type_info.hpp"
#include "tarn/runtime/thread.hpp"

namespace hooked {

enum class At { Birth, Core, Death, Setter, Getter, Action };

inline const char* AtName(At at) {
    switch (at) {
        case At::Birth: return "Birth";
        case At::Core: return "Core";
        case At::Death: return "Death";
        case At::Setter: return "setter";
        case At::Getter: return "getter";
        case At::Action: return "action";
    }
    return "";
}

class Hooked : public TARNComponent {
  public:
    static constexpr const char* ThreadedModel = "test_hooked";
    static constexpr const char* SequentialModel = "test_hooked_sequential";

    Hooked(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    ~Hooked() override { ++destroyed; }

    void Birth() override {
        ++births;
        firstOfLife = true;
        run(At::Birth);
    }
    void Core() override {
        if (!threaded) StartReading(Input("in"));
        ++cores;
        if (firstOfLife.exchange(false) && firstCore) firstCore(*this);
        if (linger.load() && !lingered.exchange(true)) {
            stuck = true;
            while (!released.load()) TARN::Sleep(1'000);
        }
        run(At::Core);
        if (threaded) Wait4Event(never, -1);
    }
    void Death() override {
        ++deaths;
        run(At::Death);
    }
    using TARNComponent::Get;
    using TARNComponent::Set;
    void Set(TARNProperty& property, long value) override {
        if (property.ShortName() == "p") run(At::Setter);
        TARNComponent::Set(property, value);
    }
    void Get(TARNProperty& property, long& value) override {
        if (property.ShortName() == "p") run(At::Getter);
        TARNComponent::Get(property, value);
    }

    static TARNComponentDefinition& Model(bool threaded) {
        static TARNPropertyDefinition properties[] = {{"p", new TARNPropertyValue(0L)}, {}};
        static TARNActionDefinition actions[] = {{"act", new TARNActionCallbacks{act, nullptr}, 1}, {}};
        static TARNInputDefinition inputs[] = {{"in", nullptr, nullptr, 1, 1}, {}};
        static TARNOutputDefinition outputs[] = {{"out", 0, TARNTypeInfo(TARNTypeInfo::Integer32), 4, 8, 1, 0}, {}};
        static auto make = [](bool ownThread) {
            TARNComponentDefinition definition = ::ThreadedModel<Hooked>(ownThread ? ThreadedModel : SequentialModel);
            definition.nbProperties = TARNComponentDefinition::NotCounted;
            definition.properties = properties;
            definition.nbActions = TARNComponentDefinition::NotCounted;
            definition.actions = actions;
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = inputs;
            definition.nbOutputs = TARNComponentDefinition::NotCounted;
            definition.outputs = outputs;
            if (!ownThread) {
                definition.threadingModels = TARNComponentDefinition::Sequential;
                definition.threaded = false;
            }
            return definition;
        };
        static TARNComponentDefinition threadedModel = make(true);
        static TARNComponentDefinition sequentialModel = make(false);
        return threaded ? threadedModel : sequentialModel;
    }

    // Set before the point is reached.
    std::atomic<At> at{At::Core};
    std::function<bool(Hooked&)> hook;
    std::atomic<bool> linger{false};
    std::function<void(Hooked&)> firstCore;

    std::atomic<bool> stuck{false};
    std::atomic<bool> released{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> answer{false};
    std::atomic<int> cores{0};
    std::atomic<int> deaths{0};
    std::atomic<int> births{0};
    // Every instance destroyed so far; a test clears it first.
    static inline std::atomic<int> destroyed{0};

  private:
    static void act(TARNModule* module, int) { static_cast<Hooked*>(module)->run(At::Action); }
    void run(At point) {
        if (point != at.load() || !hook || ran.exchange(true)) return;
        answer = hook(*this);
        answered = true;
    }

    std::atomic<bool> lingered{false};
    std::atomic<bool> firstOfLife{false};
    std::atomic<bool> ran{false};
    TARNEvent never;
};

}  // namespace hooked

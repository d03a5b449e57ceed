// A threaded component whose Core, once stuck, waits for the test to let it go, not for its
// death, as a slow device read would; let go, it makes a table of engine calls and keeps what
// each answered. The tests leave it behind until its kernel has ended and then let it go: each
// call must be answered as a call with no kernel. Built into this program (the host's own
// copy of the SDK) and into the late caller package (a package's copy, which keeps the kernel
// it was given for good), with public headers only. One at a time: its flags are the class's.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/threaded_model.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/detach_by_path.hpp"
#include "tarn/dataflow/engine_properties.hpp"
#include "tarn/engine/engine_graph.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/engine/reports.hpp"
#include "tarn/runtime/thread.hpp"

namespace late_calls {

// What the calls name: a component "victim" of the model "test_late_victim", with an input
// "in" and an output "out", which a later kernel may run; the calls must not reach it.
inline constexpr const char* Victim = "victim";
inline constexpr const char* VictimModel = "test_late_victim";

class LateCaller : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_late_caller";

    // One engine call, and what it answers with no kernel. `ask` runs on the component's
    // thread and says what the call answered.
    struct Call {
        const char* name;
        std::string (*ask)(LateCaller& caller);
        const char* noKernel;
    };

    LateCaller(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}

    void Core() override {
        stuck = true;
        while (!released.load()) TARN::Sleep(1'000);
        std::vector<std::string> got;
        for (const Call& call : Calls()) got.push_back(call.ask(*this));
        {
            const std::lock_guard lock(answersLock);
            answers = got;
        }
        asked = true;
    }
    void Helper() { helperRan = true; }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<LateCaller>(ModelName);
        return model;
    }

    static const std::vector<Call>& Calls() {
        static const std::vector<Call> calls = {
            {"GetIntegerProperty",
             [](LateCaller&) {
                 bool found = true;
                 const long value = TARN::GetIntegerProperty("Engine.shutdownTimeout", &found);
                 return std::to_string(value) + (found ? " found" : " not found");
             },
             "0 not found"},
            {"GetBoolProperty",
             [](LateCaller&) {
                 bool found = true;
                 const bool value = TARN::GetBoolProperty("Engine.sequentialStart", &found);
                 return std::string(value ? "true" : "false") + (found ? " found" : " not found");
             },
             "false not found"},
            {"GetStringProperty",
             [](LateCaller&) {
                 bool found = true;
                 const TARNStackedString<40> value = TARN::GetStringProperty("Engine.version", &found);
                 return "'" + std::string(value.c_str()) + "'" + (found ? " found" : " not found");
             },
             "'' not found"},
            {"Component", [](LateCaller&) { return found(TARN::Component(Victim)); }, "null"},
            {"Property", [](LateCaller&) { return found(TARN::Property("victim.threaded")); }, "null"},
            {"CreateComponent",
             [](LateCaller&) { return yes(TARN::CreateComponent(VictimModel, "made", false)); }, "false"},
            {"StartComponent", [](LateCaller&) { return yes(TARN::StartComponent(Victim)); }, "false"},
            {"ShutdownComponent", [](LateCaller&) { return yes(TARN::ShutdownComponent(Victim)); }, "false"},
            {"KillComponent", [](LateCaller&) { return yes(TARN::KillComponent(Victim)); }, "false"},
            {"RenameComponent", [](LateCaller&) { return yes(TARN::RenameComponent(Victim, "renamed")); },
             "false"},
            {"Attach by paths", [](LateCaller&) { return yes(TARN::Attach("victim.out", "victim.in")); },
             "false"},
            {"Attach2 by paths", [](LateCaller&) { return yes(TARN::Attach2("victim.out", "victim.in")); },
             "false"},
            {"Detach by paths", [](LateCaller&) { return yes(TARN::Detach("victim.out", "victim.in")); },
             "false"},
            {"ReportError",
             [](LateCaller&) {
                 TARN::ReportError("a late report", 0);
                 return std::string("returned");
             },
             "returned"},
            // The waits still wait, up to their time-outs.
            {"Wait, none set",
             [](LateCaller&) {
                 TARNEvent unset(false);
                 TARNEvent* events[] = {&unset};
                 return std::to_string(TARNEvent::Wait(1, events, 2'000));
             },
             "-3"},
            {"Wait, one set",
             [](LateCaller&) {
                 TARNEvent unset(false);
                 TARNEvent set(true);
                 TARNEvent* events[] = {&unset, &set};
                 return std::to_string(TARNEvent::Wait(2, events, 10'000'000));
             },
             "1"},
            // A thread asked for is made, or refused, and the maker goes on either way.
            {"CreateThread, module's",
             [](LateCaller& caller) {
                 static_cast<TARNModule&>(caller).CreateThread(
                     static_cast<void (TARNModule::*)()>(&LateCaller::Helper));
                 return std::string("returned");
             },
             "returned"},
            {"CreateThread, component's",
             [](LateCaller& caller) {
                 caller.CreateThread(static_cast<void (TARNModule::*)()>(&LateCaller::Helper));
                 return std::string("returned");
             },
             "returned"},
            // The engine's version is not found: the plain-function form refuses with the
            // component's error.
            {"CreateThread, plain function",
             [](LateCaller& caller) {
                 try {
                     caller.CreateThread([](void*) { helperRan = true; }, nullptr);
                     return std::string("made");
                 } catch (int code) {
                     return "error " + std::to_string(code);
                 }
             },
             "error -5"},
        };
        return calls;
    }
    // What a call with no kernel answers to each of Calls, in order.
    static std::vector<std::string> NoKernelAnswers() {
        std::vector<std::string> expected;
        for (const Call& call : Calls()) expected.push_back(call.noKernel);
        return expected;
    }
    // "name: answer" for each call asked, for a failure's message.
    static std::string Told() {
        const std::lock_guard lock(answersLock);
        std::string text;
        for (size_t i = 0; i < answers.size() && i < Calls().size(); ++i)
            text += std::string(Calls()[i].name) + ": " + answers[i] + "\n";
        return text;
    }
    static std::vector<std::string> Answers() {
        const std::lock_guard lock(answersLock);
        return answers;
    }

    // Each test starts from them cleared.
    static void Reset() {
        stuck = false;
        released = false;
        asked = false;
        helperRan = false;
        const std::lock_guard lock(answersLock);
        answers.clear();
    }

    static inline std::atomic<bool> stuck{false};
    static inline std::atomic<bool> released{false};
    static inline std::atomic<bool> asked{false};
    static inline std::atomic<bool> helperRan{false};

  private:
    static std::string yes(bool answer) { return answer ? "true" : "false"; }
    static std::string found(const void* pointer) { return pointer != nullptr ? "found" : "null"; }

    static inline std::mutex answersLock;
    static inline std::vector<std::string> answers;
};

}  // namespace late_calls

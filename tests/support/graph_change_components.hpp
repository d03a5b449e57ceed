// Components for the tests of changes of the graph asked from any thread (a graph's control,
// a component's thread, a sequential Core in its writer's StopWriting), and a book of their
// deaths that outlives them (a graph's end destroys them):
//   Busy        "test_busy": threaded; publishes an element on "out" every 100 us until it
//               dies
//   Controller  "test_controller": sequential; reads "in", and in its first Core that
//               finds `call` set asks for it (after `beforeCall`), keeping the answer; in
//               every Core it runs `everyCore` when set
//   Drain       "test_drain": threaded or sequential; reads "in" ("readerType" from its
//               model: never skipping) and counts what it reads
//   Recreated   "test_recreated": declares its input "in" and its output "out" in
//               Dynamic(), from one of two records each by "flip" (the output's elements 4
//               or 16 items), so that every Set of "flip" re-creates both
// Each model is filed by graph.AddModel(X::Model()).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "support/threaded_model.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/dataflow/io_element.hpp"
#include "tarn/dataflow/output.hpp"
#include "tarn/engine/type_info.hpp"
#include "tarn/runtime/thread.hpp"

namespace graph_change {

// How many times each component's Death ran, by the name it had then.
class DeathBook {
  public:
    static void Died(const char* name) {
        std::lock_guard lock(book().lock);
        ++book().deaths[name != nullptr ? name : ""];
    }
    static int Deaths(const std::string& name) {
        std::lock_guard lock(book().lock);
        const auto found = book().deaths.find(name);
        return found == book().deaths.end() ? 0 : found->second;
    }
    // A test starts from an empty book.
    static void Clear() {
        std::lock_guard lock(book().lock);
        book().deaths.clear();
    }

  private:
    struct Book {
        std::mutex lock;
        std::map<std::string, int> deaths;
    };
    static Book& book() {
        static Book own;
        return own;
    }
};

inline TARNOutputDefinition IntegerOutputs[] = {
    {"out", 0, TARNTypeInfo(TARNTypeInfo::Integer32), 4, 16, 1, 0}, {}};
inline TARNInputDefinition NeverSkippingInputs[] = {{"in", nullptr, nullptr, 1, 1}, {}};

class Busy : public TARNComponent {
  public:
    Busy(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        TARNIOElt* element = StartWriting(Output("out"), (written.load() + 1) * 1000);
        if (element == nullptr) return;
        element->Integer32(0)[0] = static_cast<int>(written.load());
        StopWriting(element);
        ++written;
        TARN::Sleep(100);
    }
    void Death() override { DeathBook::Died(Name()); }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Busy>("test_busy");
            definition.nbOutputs = TARNComponentDefinition::NotCounted;
            definition.outputs = IntegerOutputs;
            return definition;
        }();
        return model;
    }

    std::atomic<long> written{0};
};

class Controller : public TARNComponent {
  public:
    Controller(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        StartReading(Input("in"));
        ++cores;
        if (everyCore) everyCore(*this);
        if (!call || asked.exchange(true)) return;
        if (beforeCall) beforeCall(*this);
        calling = true;
        answer = call(*this);
        returned = true;
    }
    void Death() override { DeathBook::Died(Name()); }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Controller>("test_controller");
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = NeverSkippingInputs;
            definition.threadingModels = TARNComponentDefinition::Sequential;
            definition.threaded = false;
            return definition;
        }();
        return model;
    }

    // Set before the component starts.
    std::function<bool(Controller&)> call;
    std::function<void(Controller&)> beforeCall;
    std::function<void(Controller&)> everyCore;
    std::atomic<bool> asked{false};
    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> answer{false};
    std::atomic<long> cores{0};
};

class Drain : public TARNComponent {
  public:
    Drain(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (StartReading(Input("in")) != nullptr) ++read;
    }
    void Death() override { DeathBook::Died(Name()); }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Drain>("test_drain");
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = NeverSkippingInputs;
            definition.threadingModels =
                TARNComponentDefinition::Threaded | TARNComponentDefinition::Sequential;
            return definition;
        }();
        return model;
    }

    std::atomic<long> read{0};
};

class Recreated : public TARNComponent {
  public:
    Recreated(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override { StartReading(Input("in")); }
    void Dynamic() override {
        long flip = 0;
        GetProperty("flip", flip);
        NewInput(inputRecords()[flip % 2], nullptr);
        NewOutput(outputRecords()[flip % 2], nullptr);
    }

    static TARNComponentDefinition& Model() {
        static TARNPropertyDefinition properties[] = {{"flip", new TARNPropertyValue(0L)}, {}};
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Recreated>("test_recreated");
            definition.nbProperties = TARNComponentDefinition::NotCounted;
            definition.properties = properties;
            definition.threadingModels =
                TARNComponentDefinition::Threaded | TARNComponentDefinition::Sequential;
            definition.threaded = false;
            return definition;
        }();
        return model;
    }

  private:
    // Two records of each, told apart by their names' addresses, as a re-creation tells
    // records apart: each Set of "flip" declares the other, which replaces the element.
    static const TARNInputDefinition* inputRecords() {
        static const char first[] = "in";
        static const char second[] = "in";
        static const TARNInputDefinition records[2] = {{first, nullptr, nullptr, 1, 1},
                                                       {second, nullptr, nullptr, 1, 1}};
        return records;
    }
    static const TARNOutputDefinition* outputRecords() {
        static const char first[] = "out";
        static const char second[] = "out";
        static const TARNOutputDefinition records[2] = {
            {first, 0, TARNTypeInfo(TARNTypeInfo::Integer32), 4, 8, 1, 0},
            {second, 0, TARNTypeInfo(TARNTypeInfo::Integer32), 16, 8, 1, 0}};
        return records;
    }
};

}  // namespace graph_change

/*
 * Tests the host kernel's engine module and the services the kernel gives modules, each on the
 * fixture's `kernel` and `recorder`. The engine's properties are looked up by full name and owned
 * by the engine module, which the symbol "Engine.time" also leads to along with its refresh
 * action. Other tests check that refreshes are kept only while a recorder listens, and that a
 * second kernel binds itself and gives the binding back when it goes. The rest cover name
 * registration, module state notices, module thread bodies, core function lookup and synchronizer
 * requests.
 */
#include "host_engine_module.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kernel_pointer.hpp"
#include "engine/symbol_record.hpp"
#include "support/host_kernel_fixture.hpp"
#include "tarn/dataflow/core_function.hpp"
#include "tarn/dataflow/module.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/engine/engine_graph.hpp"
#include "tarn/engine/reports.hpp"
#include "tarn/engine/synchronizer.hpp"

namespace {

using HostModulesTest = HostKernelTest;

}  // namespace

// Each property is found through the global lookup by its "Engine." name, then checked for type,
// mutability and owner against the table.
TEST_F(HostModulesTest, TheEngineModuleHoldsTheEngineProperties) {
    struct Case {
        const char* name;
        unsigned int type;
        bool readOnly;
    };
    const Case cases[] = {{"Engine.shutdownTimeout", TARNPropertyValue::Integer, false},
                          {"Engine.sequentialStart", TARNPropertyValue::Bool, false},
                          {"Engine.version", TARNPropertyValue::String, true},
                          {"Engine.id", TARNPropertyValue::String, false}};
    for (const Case& c : cases) {
        TARNProperty* property = TARN::Property(c.name);
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->Type(), c.type) << c.name;
        EXPECT_EQ(property->IsMutable(), !c.readOnly) << c.name;
        EXPECT_EQ(property->Owner(), &kernel.EngineModule()) << c.name;
    }
    // The engine module answers the same property by its short name, without the "Engine." prefix,
    // with its default value.
    EXPECT_EQ(kernel.EngineModule().Property("shutdownTimeout").IntegerValue(), 10'000'000);
}

// The SDK finds the engine's module through the symbol "Engine.time" and runs its action
// "refreshInputProperties" with an input's full name.
TEST_F(HostModulesTest, EngineTimeLeadsToTheEngineModuleAndItsRefreshAction) {
    TARNSymRec* symbol = kernel.FindSymbol("Engine.time");
    ASSERT_NE(symbol, nullptr);
    // The symbol record's first data slot holds the module that registered the symbol.
    auto* engine = static_cast<TARNModule*>(symbol->data[0]);
    ASSERT_EQ(engine, &kernel.EngineModule());
    ASSERT_TRUE(engine->HasAction("refreshInputProperties"));

    engine->state |= TARNModule::MainLoopEnded;  // allowed at rest
    engine->Action("refreshInputProperties").DoIt("cam.in");
    engine->Action("refreshInputProperties").DoIt("cam.other");
    // Refreshes are kept in call order and raise no report.
    EXPECT_EQ(recorder.RefreshedInputs(), (std::vector<std::string>{"cam.in", "cam.other"}));
    EXPECT_TRUE(recorder.Reports().empty());
}

// Without a recorder nothing of a refresh is kept: a long run that changes reader types
// does not grow.
TEST_F(HostModulesTest, RefreshesAreKeptOnlyByARecorder) {
    // This kernel has no recorder yet, so the first refresh is kept by nobody; the recorder made
    // afterwards sees only the second.
    HostKernel quiet;
    TARNModule& engine = quiet.EngineModule();
    engine.state |= TARNModule::MainLoopEnded;
    engine.Action("refreshInputProperties").DoIt("cam.in");
    HostRecorder later(quiet);
    EXPECT_EQ(later.RefreshedInputs(), std::vector<std::string>{});
    engine.Action("refreshInputProperties").DoIt("cam.other");
    EXPECT_EQ(later.RefreshedInputs(), std::vector<std::string>{"cam.other"});
}

TEST_F(HostModulesTest, KernelsEachHaveTheirOwnEngineModule) {
    TARNModule* first = &kernel.EngineModule();
    {
        // While `other` lives, the process-wide binding points to its link; leaving the scope
        // hands it back to the fixture's kernel.
        HostKernel other;
        EXPECT_NE(&other.EngineModule(), first);
        EXPECT_NE(other.FindSymbol("Engine.id"), nullptr);
        EXPECT_EQ(TARNPrivate::kernel.load(), &other.Link());
    }
    EXPECT_EQ(TARNPrivate::kernel.load(), &kernel.Link()) << "the binding is given back";
    // The symbol record's second data slot holds the registered property itself.
    EXPECT_EQ(kernel.FindProperty("Engine.id"), kernel.FindSymbol("Engine.id")->data[1]);
}

TEST_F(HostModulesTest, ElementNamesAreRegisteredOnceWithTheirOwner) {
    // Building the module registers "cam.processor" with the module as owner; a second
    // registration of the same property returns false.
    TARNModule cam("cam", false, true);
    TARNSymRec* symbol = kernel.FindSymbol("cam.processor");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->data[0], static_cast<void*>(&cam));
    EXPECT_EQ(kernel.FindProperty("cam.processor"), cam.processorProperty);
    EXPECT_FALSE(kernel.RegisterProperty(cam.processorProperty)) << "a name is registered once";
}

TEST_F(HostModulesTest, ModuleStateNoticesAreRecordedInOrder) {
    // Notices are kept in order, and ModuleStates keeps only the last state per module, so "cam"
    // ends at 12.
    kernel.ModuleStateChanged("cam", 4);
    kernel.ModuleStateChanged("cam", 12);
    kernel.ModuleStateChanged("front", 1);
    EXPECT_EQ(recorder.ModuleStateNotices(),
              (std::vector<HostModuleStateNotice>{{"cam", 4}, {"cam", 12}, {"front", 1}}));
    EXPECT_EQ(kernel.ModuleStates().at("cam"), 12u);
}

// A module thread that fails with anything but the module's own integers is reported, and
// its life is given back in every case.
TEST_F(HostModulesTest, AModuleThreadBodyCountsItsLifeAndReportsForeignFailures) {
    // Throw57005 stands for a failure with the module's own integer, which goes unreported;
    // ThrowOther throws a foreign integer, which is reported once. Either way `lives` is back to 0
    // once the body returns.
    struct Worker : TARNModule {
        Worker() : TARNModule("worker", false, false) {}
        void Throw57005() { throw 57005; }
        void ThrowOther() { throw 3; }
    } worker;

    bool started = false;
    // The start record carries the module, the member to run and a flag the body sets once it has
    // begun.
    TARNModule::ThreadStart start{&worker, static_cast<void (TARNModule::*)()>(&Worker::Throw57005),
                                  &started};
    kernel.ModuleThread(&start);
    EXPECT_TRUE(started);
    EXPECT_EQ(worker.lives, 0u);
    EXPECT_TRUE(recorder.Reports().empty());

    started = false;
    start.function = static_cast<void (TARNModule::*)()>(&Worker::ThrowOther);
    kernel.ModuleThread(&start);
    EXPECT_TRUE(started);
    EXPECT_EQ(worker.lives, 0u);
    EXPECT_EQ(recorder.Reports(),
              (std::vector<HostReport>{{"A thread of module worker ended by the integer 3.", 2, 0, true}}));
}

// A thread body run on a thread that goes on afterwards (here the test's own) leaves that
// thread as it found it: a kernel made afterwards still takes the thread's reports, where it
// passed it by as the thread of the kernel that ran the body (and each later test in the same
// process with it).
TEST_F(HostModulesTest, AThreadBodyLeavesItsThreadAsItFoundIt) {
    struct Worker : TARNModule {
        Worker() : TARNModule("worker", false, false) {}
        void Work() {}
    } worker;
    bool started = false;
    TARNModule::ThreadStart start{&worker, static_cast<void (TARNModule::*)()>(&Worker::Work), &started};
    kernel.ModuleThread(&start);
    ASSERT_TRUE(started);

    // Made after the body ran on this same thread, this kernel must still get the thread's
    // reports; a body that left its kernel bound to the thread would keep them from it.
    HostKernel later;
    HostRecorder laterRecorder(later);
    TARN::ReportInfo("after the body", 0);
    EXPECT_EQ(laterRecorder.Reports(), (std::vector<HostReport>{{"after the body", 0, 0, false}}));
}

TEST_F(HostModulesTest, EngineFunctionsAreFoundByNameWhileAdded) {
    // A core function is found by name only between AddCoreFunction and RemoveCoreFunction.
    TARNCoreFunction function("helper");
    EXPECT_EQ(TARN::CoreFunction("helper"), nullptr);
    kernel.AddCoreFunction(&function);
    EXPECT_EQ(TARN::CoreFunction("helper"), &function);
    EXPECT_EQ(TARN::CoreFunction("other"), nullptr);
    kernel.RemoveCoreFunction(&function);
    EXPECT_EQ(TARN::CoreFunction("helper"), nullptr);
}

TEST_F(HostModulesTest, SynchronizerRequestsAreRecordedAndAnsweredWithNone) {
    int owner = 0;
    // The out-pointer starts non-null so the test sees the request overwrite it with null; the
    // owner's address keys the registration that the release then removes.
    TARNSynchronizer* synchronizer = reinterpret_cast<TARNSynchronizer*>(&owner);
    EXPECT_FALSE(TARN::GetSynchronizer(&owner, &synchronizer));
    EXPECT_EQ(synchronizer, nullptr);
    EXPECT_TRUE(kernel.Registrations().IsRegistered("synchronizer", &owner));
    EXPECT_TRUE(TARN::ReleaseSynchronizer(&owner, &synchronizer));
    EXPECT_FALSE(kernel.Registrations().IsRegistered("synchronizer", &owner));
}

// Moves of an input asked from any thread beside the other changes of the graph: a Set that
// re-creates the reader's input or the writer's output in Dynamic(), from a thread or from
// a sequential Core, round after round; and several threads moving one input at once. A move
// is one change: it never meets an element half re-created, freed or listed twice, and two
// moves at once are both taken, one after the other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/input_implementation.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "host_graph.hpp"
#include "support/await_condition.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

using namespace graph_change;

constexpr auto Deadline = std::chrono::seconds(30);
constexpr int Rounds = 150;

// How often `input` is in the input list of `output`.
int Listed(TARNOutput& output, const TARNInput& input) {
    auto& writer = static_cast<TARNOutputImplementation&>(output);
    TARNMutexGuard guard(writer.inputListLock);
    int count = 0;
    for (TARNInput* each : writer.connectedInputs) count += each == &input ? 1 : 0;
    return count;
}

// Whether every input `output` lists is one of `alive`: a re-created input freed while still
// listed would be run by the writer's walk.
bool ListsOnly(TARNOutput& output, const std::vector<const TARNInput*>& alive) {
    auto& writer = static_cast<TARNOutputImplementation&>(output);
    TARNMutexGuard guard(writer.inputListLock);
    for (TARNInput* each : writer.connectedInputs)
        if (std::find(alive.begin(), alive.end(), each) == alive.end()) return false;
    return true;
}

class GraphMoves : public HostKernelTest {
  protected:
    void SetUp() override {
        HostKernelTest::SetUp();
        for (TARNComponentDefinition* model :
             {&Busy::Model(), &Controller::Model(), &Drain::Model(), &Recreated::Model()})
            ASSERT_TRUE(graph->AddModel(*model));
    }
    void TearDown() override {
        graph.reset();
        for (const char* name : atRest) kernel.DestroyComponent(name);
        HostKernelTest::TearDown();
    }
    // A component of `model` made by the kernel, not the graph: the graph's start leaves it
    // at rest, where a Set re-creates its elements.
    void MakeAtRest(const char* model, const char* name) {
        ASSERT_TRUE(kernel.CreateComponent(model, name, false));
        atRest.push_back(name);
    }

    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(kernel);
    std::vector<const char*> atRest;
};

// ---- Moves beside a re-creation ------------------------------------------------------------

enum class ReCreated { ReadersInput, WritersOutput };
enum class MovedFrom { AThread, ACore };

struct BesideCase {
    const char* name;
    ReCreated recreated;
    MovedFrom mover;
};

void PrintTo(const BesideCase& c, std::ostream* out) {
    *out << c.name;
}

class MovesBesideReCreation : public GraphMoves, public ::testing::WithParamInterface<BesideCase> {};

// "dyn" rests while a Set of "dyn.flip" re-creates its input and its output, Rounds times.
// Meanwhile the input moved goes back and forth between two outputs: "dyn.in" between the
// two running writers, or a running reader's input between "wa.out" and "dyn.out". Every move
// is taken (each finds the element whole, before or after its re-creation), and in the end
// no output lists an input that is gone, and the input moved is listed once, by the output
// it is connected to.
TEST_P(MovesBesideReCreation, EveryMoveIsTakenAndNothingFreedStaysListed) {
    const BesideCase& c = GetParam();
    const bool readersInput = c.recreated == ReCreated::ReadersInput;
    ASSERT_TRUE(graph->Create("test_busy", "wa"));
    ASSERT_TRUE(graph->Create("test_busy", "wb"));
    ASSERT_TRUE(graph->Create("test_drain", "r"));
    ASSERT_NO_FATAL_FAILURE(MakeAtRest("test_recreated", "dyn"));
    const std::string moved = readersInput ? "dyn.in" : "r.in";
    const std::string targets[2] = {readersInput ? "wb.out" : "dyn.out", "wa.out"};
    ASSERT_TRUE(kernel.AttachPaths("wa.out", moved.c_str()));

    std::atomic<bool> stop{false};
    std::atomic<long> moves{0};
    std::atomic<long> refused{0};
    auto moveOnce = [&] {
        const long n = moves.load();
        if (TARN::Attach2(targets[n % 2].c_str(), moved.c_str()))
            ++moves;
        else
            ++refused;
    };
    std::thread mover;
    if (c.mover == MovedFrom::AThread) {
        mover = std::thread([&] {
            while (!stop.load()) moveOnce();
        });
    } else {
        // Run by "tick"'s writer thread, one move an element.
        ASSERT_TRUE(graph->Create("test_busy", "tick"));
        ASSERT_TRUE(graph->Create("test_controller", "mover"));
        ASSERT_TRUE(graph->Connect("tick.out", "mover.in"));
        graph->Component<Controller>("mover")->everyCore = [&](Controller&) {
            if (!stop.load()) moveOnce();
        };
    }
    ASSERT_TRUE(graph->Start());

    TARNComponent& dyn = *kernel.FindComponent("dyn");
    for (int round = 1; round <= Rounds; ++round) {
        ASSERT_TRUE(graph->Set("dyn.flip", std::to_string(round))) << "round " << round;
        // A move or more between two re-creations.
        const long before = moves.load() + refused.load();
        ASSERT_TRUE(AwaitCondition([&] { return moves.load() + refused.load() > before; }, Deadline))
            << "round " << round << ": no move was answered";
    }
    stop = true;
    if (mover.joinable()) mover.join();
    // The Core's last move may still run: "mover" stops with the graph, its moves before.
    graph->Stop();
    RecordProperty("moves", std::to_string(moves.load()));
    EXPECT_EQ(refused.load(), 0) << "of " << moves.load() + refused.load() << " moves";

    TARNInput& input = *[&]() -> TARNInput* {
        TARNComponent* owner = kernel.FindComponent(moved.substr(0, moved.find('.')).c_str());
        return &owner->Input("in");
    }();
    TARNOutput* outputs[] = {&kernel.FindComponent("wa")->Output("out"),
                             &kernel.FindComponent("wb")->Output("out"), &dyn.Output("out")};
    const std::vector<const TARNInput*> alive{&input, &kernel.FindComponent("r")->Input("in")};
    TARNOutput* connected = input.ConnectedOutput();
    for (TARNOutput* output : outputs) {
        EXPECT_TRUE(ListsOnly(*output, alive)) << output->Name().c_str() << " lists an input that is gone";
        EXPECT_EQ(Listed(*output, input), output == connected ? 1 : 0) << output->Name().c_str();
    }
}

const BesideCase BesideCases[] = {
    {"ReadersInputFromAThread", ReCreated::ReadersInput, MovedFrom::AThread},
    {"ReadersInputFromACore", ReCreated::ReadersInput, MovedFrom::ACore},
    {"WritersOutputFromAThread", ReCreated::WritersOutput, MovedFrom::AThread},
    {"WritersOutputFromACore", ReCreated::WritersOutput, MovedFrom::ACore},
};

INSTANTIATE_TEST_SUITE_P(Cases, MovesBesideReCreation, ::testing::ValuesIn(BesideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Moves of one input at once --------------------------------------------------------------

class MovesAtOnce : public GraphMoves, public ::testing::WithParamInterface<int> {};

// Threads each move "sink.in" back and forth between "b.out" and "c.out", all at once, while
// both publish and the sink reads. A move is one change: each takes the connection another
// left, none finds the input connected already half way through another, and every move is
// taken. In the end the input is a reader of one ring, listed by its output alone.
TEST_P(MovesAtOnce, AreAllTakenOneAfterTheOther) {
    constexpr int MovesEach = 150;
    const int threads = GetParam();
    ASSERT_TRUE(graph->Create("test_busy", "b"));
    ASSERT_TRUE(graph->Create("test_busy", "c"));
    ASSERT_TRUE(graph->Create("test_drain", "sink"));
    ASSERT_TRUE(graph->Connect("b.out", "sink.in"));
    ASSERT_TRUE(graph->Start());

    std::atomic<int> ready{0};
    std::atomic<long> refused{0};
    std::vector<std::thread> movers;
    std::atomic<int> over{0};
    for (int t = 0; t < threads; ++t) {
        movers.emplace_back([&, t] {
            ++ready;
            AwaitCondition([&] { return ready.load() == threads; }, Deadline);
            for (int move = 0; move < MovesEach; ++move)
                if (!TARN::Attach2((move + t) % 2 == 0 ? "c.out" : "b.out", "sink.in")) ++refused;
            ++over;
        });
    }
    const bool returned = AwaitCondition([&] { return over.load() == threads; }, Deadline);
    for (std::thread& mover : movers) mover.join();
    ASSERT_TRUE(returned) << "a move never returned";
    EXPECT_EQ(refused.load(), 0) << "of " << threads * MovesEach << " moves";

    TARNInput& input = graph->Component("sink")->Input("in");
    TARNOutput* connected = input.ConnectedOutput();
    ASSERT_NE(connected, nullptr);
    for (const char* source : {"b", "c"}) {
        TARNOutput& output = graph->Component(source)->Output("out");
        const int expected = &output == connected ? 1 : 0;
        EXPECT_EQ(Listed(output, input), expected) << source;
        EXPECT_EQ(static_cast<TARNOutputImplementation&>(output).ring->ReaderCount(), expected) << source;
    }
    Drain& sink = *graph->Component<Drain>("sink");
    const long read = sink.read.load();
    EXPECT_TRUE(AwaitCondition([&] { return sink.read.load() > read + 20; }, Deadline))
        << "the sink reads no more after the moves";
}

INSTANTIATE_TEST_SUITE_P(Threads, MovesAtOnce, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace

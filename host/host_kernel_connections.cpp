// Connecting an input to an output and disconnecting it again, by objects.
#include <cstdint>
#include <string>

#include "dataflow/input_implementation.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "host_kernel.hpp"
#include "tarn/dataflow/reader_type.hpp"
#include "tarn/engine/type_filter.hpp"
#include "type_names.hpp"

namespace {

// How long the disconnecting thread waits for the reader's acknowledgement before it looks
// again whether the reader is still inside a reading call: a reader that leaves holding
// elements never acknowledges.
constexpr long AcknowledgementPoll = 10'000;  // microseconds

// Whether the input's filter takes what the output gives; an input without a filter takes
// every type. Matched on a copy: the filter is its definition's, shared by every instance of
// the model, and matching compiles its patterns into the filter matched.
bool accepts(const TARNInputImplementation& input, TARNOutput& output) {
    if (input.typeFilter == nullptr) return true;
    const TARNTypeFilterBase filter(*input.typeFilter);
    return filter.Match(output.Type());
}

}  // namespace

// As an engine does, the kernel asks the input's filter: a reader given elements of a type
// it does not take would read them as what it takes (a number as an image header).
bool HostKernel::attachRefused(TARNOutput& output, TARNInput& input, bool moving) {
    auto& to = static_cast<TARNOutputImplementation&>(output);
    auto& from = static_cast<TARNInputImplementation&>(input);
    const auto refuse = [&](const char* reason) {
        const std::string message = "Can't connect " + std::string(to.Name().c_str()) + " (" +
                                    OutputTypeText(output) + ") to " + from.Name().c_str() + " (" +
                                    FilterText(from.typeFilter) + "): " + reason;
        Report(message.c_str(), 2, 0, true);
        return true;
    };
    if (to.ring == nullptr) return refuse("the output has no ring.");
    if (!moving && from.ConnectedRing() != nullptr) return refuse("the input is connected already.");
    if (!accepts(from, output)) return refuse("the input's filter refuses the output's type.");
    return false;
}

// The input becomes a reader of the output's ring with its own kind and subsampling (held
// back by none while its module rests), learns its ring, reader id and output, joins the
// output's input list, and its connection event wakes a reader waiting to be connected. A
// change of the graph, and under the input's connection-change lock, taken before the look
// at the connection: two attaches at once would both find the input free and make it a
// reader of two rings, and a detach meanwhile would find it half connected. The output's
// list lock comes last and only for the list: writers take it only to find the next input
// of their walk, never while a module runs.
bool HostKernel::Attach(TARNOutput& output, TARNInput& input) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    return elementsLive(output, input, "attach") && attach(output, input);
}

bool HostKernel::attach(TARNOutput& output, TARNInput& input) {
    auto& to = static_cast<TARNOutputImplementation&>(output);
    auto& from = static_cast<TARNInputImplementation&>(input);
    {
        TARNMutexGuard changing(from.connectionChangeLock);
        if (attachRefused(output, input, false)) return false;
        const int readerId = to.ring->RegisterReader(from.readerType);
        if (IsFifoReaderType(from.readerType)) to.ring->SetSubsamplingRate(readerId, from.subsampling);
        {
            // Under the input lock: a reader waiting to be connected reads the ring under it,
            // and finds the reader id and the output set with it.
            TARNMutexGuard guard(from.mutex);
            from.readerId = readerId;
            from.ring = to.ring;
            from.connectedOutput = &output;
            if (from.resting) to.ring->SetResting(readerId, true);
        }
        TARNMutexGuard list(to.inputListLock);
        to.connectedInputs.PushBack(&input);
    }
    from.connectionEvent.Set();
    return true;
}

namespace {

bool connectedTo(TARNInputImplementation& input, TARNOutputImplementation& output) {
    TARNMutexGuard guard(input.mutex);
    return input.connectedOutput == &output && input.ring == output.ring;
}

}  // namespace

// A reference to another component's input or output holds only until that component
// re-creates or removes its elements (a Set that runs its Dynamic(), its destruction): one
// taken before the change lock may name an element gone since, whose memory may be another's
// by now. It is taken only when the element at that address is registered: alive, the
// element it names or one made there since. Nothing of it is read before.
bool HostKernel::elementsLive(const TARNOutput& output, const TARNInput& input, const char* what) {
    bool outputLive = false;
    bool inputLive = false;
    {
        std::lock_guard lock(m_symbolLock);
        outputLive = m_liveElements.count(&output) != 0;
        inputLive = m_liveElements.count(&input) != 0;
    }
    if (outputLive && inputLive) return true;
    const std::string gone = !inputLive && !outputLive ? "the input and the output are"
                             : !inputLive              ? "the input is"
                                                       : "the output is";
    Report(("Can't " + std::string(what) + " an input by reference: " + gone +
            " no longer in the graph (removed, or re-created by its component). Name another component's "
            "inputs and outputs by their paths.")
               .c_str(),
           2, 0, true);
    return false;
}

// The reverse of Attach, through the rebuild handshake: the ring must not be taken from a
// reader inside a reading call, so the input is marked as being rebuilt (no reading call
// starts after that), a blocked reader is woken and acknowledges, and only then is the
// reader unregistered, the input's connection cleared and the input taken off the output's
// list. A connection another change cut first is not there to detach: false, and nothing
// changes. A writer's walk that holds the input meanwhile goes on with it unconnected (its
// reading calls find nothing); the walk never holds the list lock while a module runs, so
// a module it runs may detach its own input.
bool HostKernel::Detach(TARNOutput& output, TARNInput& input) {
    const GraphChange change(*this);
    if (!change.Taken()) return false;
    return elementsLive(output, input, "detach") && detach(output, input);
}

bool HostKernel::detach(TARNOutput& output, TARNInput& input) {
    auto& to = static_cast<TARNOutputImplementation&>(output);
    auto& from = static_cast<TARNInputImplementation&>(input);
    // From the look to the end of the rebuild, one change at a time: two detaches of one
    // connection would both find it, and the second, counting the reader's one
    // acknowledgement as its own, would unregister a reader already gone. The module base's
    // clean-up of a connection (forgetConnection, outside the graph's changes) waits for it.
    TARNMutexGuard changing(from.connectionChangeLock);
    if (!connectedTo(from, to)) return false;

    const std::uint64_t rebuild = from.BeginRebuild();
    // Acknowledged from inside a reading call, the reader waits for the next elements: what
    // it holds from the last call is done with. Only this rebuild's acknowledgement counts:
    // one of an earlier rebuild, given late, is reset and waited past.
    bool acknowledged = false;
    while (from.reading.load()) {
        if (from.rebuildAcknowledgedEvent.Wait(AcknowledgementPoll) != 0) continue;
        if (from.RebuildAcknowledged(rebuild)) {
            acknowledged = true;
            break;
        }
        from.rebuildAcknowledgedEvent.Reset();
        // Given between the wait and the reset, this one's set the event before the reset.
        if (from.RebuildAcknowledged(rebuild)) {
            acknowledged = true;
            break;
        }
    }

    {
        // Unregistering gives back on the ring what the input held there, except to a reader
        // outside a reading call: it may still use what it holds (its module may be cut off
        // from the graph, its Core never return), so the ring keeps those elements out of the
        // writer's reach, and their buffers alive, until the reader gives them back where
        // they came from; so too for elements the reader lent on, acknowledged or not. This
        // goes with the connection, under the input lock: a reader giving its elements back
        // outside a reading call (StopReading, under that lock) then finds them either on its
        // ring or recorded as detached.
        TARNMutexGuard guard(from.mutex);
        from.Disconnect(acknowledged);
    }
    from.EndRebuild(rebuild);
    TARNMutexGuard list(to.inputListLock);
    if (auto* item = to.connectedInputs.Find(&input)) to.connectedInputs.Remove(item);
    return true;
}

#include <algorithm>

#include "dataflow/element_name.hpp"
#include "dataflow/input_implementation.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "tarn/dataflow/output.hpp"
#include "tarn/dataflow/reader_type.hpp"
#include "tarn/runtime/thread.hpp"

namespace {

// How long a reader that acknowledged a rebuild waits for the event of its end before it
// looks at the count again (see AcknowledgeRebuild).
constexpr long RebuildEndPoll = 10'000;  // microseconds

}  // namespace

TARNInputImplementation::TARNInputImplementation()
    : ring(nullptr),
      connectedOutput(nullptr),
      owner(nullptr),
      typeFilter(nullptr),
      definitionName(nullptr),
      readerType(FifoReader),
      subsampling(1),
      readerId(0),
      readerTypeProperty(nullptr),
      subsamplingCounter(0),
      heldCount(0),
      detachedRing(nullptr),
      detachedReaderId(0),
      readingKind(1),
      reading(false),
      beingRebuilt(false),
      rebuildsBegun(0),
      rebuildsEnded(0),
      rebuildsAcknowledged(0) {}

TARNInputImplementation::~TARNInputImplementation() {
    TARNMutexGuard guard(mutex);
    GiveBackDetached();
    for (const LentElement& lent : lentElements) lent.ring->StopReading(lent.readerId, lent.position);
    lentElements.clear();
}

const TARNTypeInfo& TARNInputImplementation::Type() const {
    static const TARNTypeInfo unconnected;
    return connectedOutput != nullptr ? connectedOutput->Type() : unconnected;
}

namespace {

// The ring and this input's reader id on it, read together under the input lock.
struct Connection {
    TARNIOMonitorImplementation* ring;
    int readerId;
};

Connection connectionOf(const TARNInputImplementation& input) {
    TARNMutexGuard guard(input.mutex);
    return {input.ring, input.readerId};
}

}  // namespace

TARNIOMonitorImplementation* TARNInputImplementation::ConnectedRing() const {
    return connectionOf(*this).ring;
}

// The engine's control thread asks while the input may be attached or detached. A reader
// unregistered after the look is unknown to the ring, which then answers nothing.
bool TARNInputImplementation::DataAvailableInFIFO() {
    const Connection connection = connectionOf(*this);
    return connection.ring != nullptr && connection.ring->DataAvailable(connection.readerId);
}

int TARNInputImplementation::NbDataAvailableInFIFO() {
    const Connection connection = connectionOf(*this);
    return connection.ring != nullptr ? connection.ring->NbDataAvailable(connection.readerId) : 0;
}

void TARNInputImplementation::ExitStartReading() {
    bool acknowledge = false;
    {
        TARNMutexGuard guard(mutex);
        acknowledge = beingRebuilt.load() && heldCount == 0;
    }
    // Still reading while the rebuild runs: the flag clears only once it is over, so the
    // engine never sees a reader gone that has yet to leave the ring alone.
    if (acknowledge) AcknowledgeRebuild();
    reading.store(false);
}

void TARNInputImplementation::AcknowledgeRebuild() {
    // The request first: a rebuild begun after the number is read sets it again, and the
    // reader, looking again, sees that one too.
    rebuildRequestEvent.Reset();
    // The rebuild in progress, or the last one when it ended since the caller saw the flag
    // (then it is over and nothing is waited for).
    const std::uint64_t rebuild = rebuildsBegun.load();
    // Never lowered: a late acknowledgement of an earlier rebuild, from a thread giving an
    // element back, must not take back this one's.
    std::uint64_t acknowledged = rebuildsAcknowledged.load();
    while (acknowledged < rebuild && !rebuildsAcknowledged.compare_exchange_weak(acknowledged, rebuild)) {
    }
    rebuildAcknowledgedEvent.Set();
    // The event wakes the reader as the rebuild ends; the look again after a while is for a
    // later rebuild that began, and reset the event, between the end and the wait.
    while (rebuildsEnded.load() < rebuild) rebuildEndedEvent.Wait(RebuildEndPoll);
}

std::uint64_t TARNInputImplementation::BeginRebuild() {
    rebuildAcknowledgedEvent.Reset();
    rebuildEndedEvent.Reset();
    std::uint64_t rebuild = 0;
    {
        // Under the input lock, so that a reading call either is already reading or sees the
        // flag and waits the rebuild out before it touches the ring.
        TARNMutexGuard guard(mutex);
        rebuild = rebuildsBegun.load() + 1;
        rebuildsBegun.store(rebuild);
        beingRebuilt = true;
    }
    rebuildRequestEvent.Set();
    return rebuild;
}

void TARNInputImplementation::EndRebuild(std::uint64_t rebuild) {
    rebuildRequestEvent.Reset();
    beingRebuilt = false;
    // Never lowered: a reader waiting for a later rebuild's end must not see it over.
    std::uint64_t ended = rebuildsEnded.load();
    while (ended < rebuild && !rebuildsEnded.compare_exchange_weak(ended, rebuild)) {
    }
    rebuildEndedEvent.Set();
}

void TARNInputImplementation::GiveBackDetached() {
    if (detachedRing == nullptr) return;
    for (TARNListIterator position : heldPositions) detachedRing->StopReading(detachedReaderId, position);
    heldPositions.clear();
    heldCount = 0;
    detachedRing = nullptr;
}

void TARNInputImplementation::Disconnect(bool heldDoneWith) {
    if (ring != nullptr) {
        // Held positions of an earlier connection stay recorded as they are.
        if (detachedRing == nullptr && !heldPositions.empty()) {
            if (heldDoneWith) {
                for (TARNListIterator position : heldPositions) ring->StopReading(readerId, position);
                heldPositions.clear();
                heldCount = 0;
            } else {
                detachedRing = ring;
                detachedReaderId = readerId;
            }
        }
        // A reader id is not handed out again while elements taken under it are out: an
        // element lent with this ring and id came from this connection.
        const bool lends = std::any_of(
            lentElements.begin(), lentElements.end(),
            [&](const LentElement& lent) { return lent.ring == ring && lent.readerId == readerId; });
        const bool keepsHeld = lends || (detachedRing == ring && detachedReaderId == readerId);
        ring->UnregisterReader(readerId, keepsHeld);
    }
    ring = nullptr;
    connectedOutput = nullptr;
    readerId = 0;
    connectionEvent.Reset();
}

void TARNInputImplementation::Lend(TARNListIterator position) {
    lentElements.push_back({position, ring, readerId});
}

bool TARNInputImplementation::GiveBackLent(TARNListIterator position) {
    const auto lent = std::find_if(lentElements.begin(), lentElements.end(),
                                   [&](const LentElement& each) { return each.position == position; });
    if (lent == lentElements.end()) return false;
    const LentElement element = *lent;
    lentElements.erase(lent);
    // Last: the last give-back to an abandoned ring deletes it.
    element.ring->StopReading(element.readerId, element.position);
    return true;
}

TARNListIterator TARNInputImplementation::LentPositionOf(const TARNIOElt& element) const {
    for (const LentElement& lent : lentElements)
        if (&TARNIOMonitorImplementation::Element(lent.position) == &element) return lent.position;
    return nullptr;
}

void TARNInputImplementation::Rename(const char* oldName, const char* newName) {
    TARNPrivate::RenameElementName(fullName, oldName, newName);
}

void TARNInputImplementation::Rest(bool rest) {
    TARNMutexGuard guard(mutex);
    resting = rest;
    if (ring != nullptr) ring->SetResting(readerId, rest);
}

void TARNInputImplementation::LetGoFromWalk(TARNInputImplementation* input) {
    if (input->walkHolds.fetch_sub(1) == (Removed | 1)) delete input;
}

void TARNInputImplementation::DeleteOrLeaveToWalks(TARNInputImplementation* input) {
    if ((input->walkHolds.fetch_or(Removed) & ~Removed) == 0) delete input;
}

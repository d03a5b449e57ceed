#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "dataflow/element_name.hpp"
#include "dataflow/input_implementation.hpp"
#include "dataflow/io_element_implementation.hpp"
#include "dataflow/io_element_kind.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"
#include "tarn/dataflow/module.hpp"
#include "tarn/engine/reports.hpp"
#include "tarn/runtime/streamed_string.hpp"

TARNOutputImplementation::TARNOutputImplementation()
    : owner(nullptr),
      ownerComponent(nullptr),
      ring(nullptr),
      definition(),
      overflowCount(0),
      periodic(false),
      player(nullptr),
      timestampHistory(nullptr),
      historyIndex(0),
      pendingFifoSize(-1) {}

TARNOutputImplementation::~TARNOutputImplementation() {
    FreeBuffer();
    TARNIOMonitorImplementation::Abandon(ring);
    delete[] timestampHistory;
}

TARNOutputBufferTarget TARNOutputImplementation::target(std::vector<TARNIOEltImplementation*>& elements) {
    elements = ring != nullptr ? ring->Elements() : std::vector<TARNIOEltImplementation*>();
    return TARNOutputBufferTarget{definition.type, fullName.c_str(), definition.name, elements};
}

void TARNOutputImplementation::AllocOutputBuffer(int isize, bool allocate) {
    prepareLayout();
    std::vector<TARNIOEltImplementation*> elements;
    buffers.AllocOutputBuffer(target(elements), isize, allocate);
}

void TARNOutputImplementation::AllocOutputBufferIplImage(const _IplImage& model, bool headerOnly) {
    prepareLayout();
    std::vector<TARNIOEltImplementation*> elements;
    buffers.AllocOutputBufferIplImage(target(elements), model, headerOnly);
}

void TARNOutputImplementation::AllocOutputBufferImage(int isize, int w, int h, unsigned int coding,
                                                      unsigned int extra, bool headerOnly) {
    prepareLayout();
    std::vector<TARNIOEltImplementation*> elements;
    buffers.AllocOutputBufferImage(target(elements), isize, w, h, coding, extra, headerOnly);
}

void TARNOutputImplementation::AllocOutputBufferTARNImage(int isize, int w, int h, unsigned int coding,
                                                          unsigned int extra, bool headerOnly) {
    AllocOutputBufferImage(isize, w, h, coding, extra, headerOnly);
}

void TARNOutputImplementation::AllocOutputBufferMatrix(int m, int n) {
    prepareLayout();
    std::vector<TARNIOEltImplementation*> elements;
    buffers.AllocOutputBufferMatrix(target(elements), m, n);
}

void TARNOutputImplementation::AllocOutputBufferAudioSignal(const TARNAudioSignal& model) {
    prepareLayout();
    std::vector<TARNIOEltImplementation*> elements;
    buffers.AllocOutputBufferAudioSignal(target(elements), model);
}

TARNIOMonitor* TARNOutputImplementation::Monitor() {
    return ring;
}

int TARNOutputImplementation::NbFreeSlotsInFIFO() const {
    return ring != nullptr ? ring->NbLosslessSlots() : 0;
}

const char* TARNOutputImplementation::TypeUnit() const {
    return definition.type.unit != nullptr ? definition.type.unit->c_str() : "";
}

const char* TARNOutputImplementation::TypeName() const {
    return definition.type.typeName != nullptr ? definition.type.typeName->c_str() : nullptr;
}

void TARNOutputImplementation::Rename(const char* oldName, const char* newName) {
    TARNPrivate::RenameElementName(fullName, oldName, newName, true);
    TARNPrivate::RenameElementName(registeredName, oldName, newName, true);
    // A replaying output's method carries the output's name in its own elements' names.
    if (player != nullptr && method != nullptr) method->Rename(oldName, newName);
}

namespace {

// The reader's module knows, for the span of its run by the writer, which input that run is
// for; a module whose run throws must not keep it, or its next read of several inputs
// outside such a run would read that input as if its writer had run it.
// A module that keeps it itself (a component) is left alone.
class SequentialRun {
  public:
    SequentialRun(TARNModule& reader, TARNInput* input) : m_reader(reader) {
        if (!reader.keepsItsSequentialInput) reader.sequentialInput = input;
    }
    ~SequentialRun() {
        if (!m_reader.keepsItsSequentialInput) m_reader.sequentialInput = nullptr;
    }

    SequentialRun(const SequentialRun&) = delete;
    SequentialRun& operator=(const SequentialRun&) = delete;

  private:
    TARNModule& m_reader;
};

// What a walk holds while it runs one reader: the input (a re-creation that removes it
// meanwhile leaves its deletion to the walk) and the input's module (whose destruction
// waits for the walks in it). Let go on every way out, a Core's exception included.
class WalkHold {
  public:
    explicit WalkHold(TARNInputImplementation& input) : m_input(input), m_reader(*input.owner) {
        m_input.HoldForWalk();
        m_reader.walksIn.fetch_add(1);
    }
    ~WalkHold() {
        m_reader.walksIn.fetch_sub(1);
        TARNInputImplementation::LetGoFromWalk(&m_input);
    }

    WalkHold(const WalkHold&) = delete;
    WalkHold& operator=(const WalkHold&) = delete;

  private:
    TARNInputImplementation& m_input;
    TARNModule& m_reader;
};

// More inputs than a ring has readers: an input detached and another attached meanwhile may
// make a walk meet more than that; it ends there.
constexpr int MostWalked = 64;

}  // namespace

// The list lock is held only to find the next input and hold it: a Core run here may change
// the graph (this output's connections among them), and every change of the graph takes this
// lock. The next input is the first one in list order this walk has not met yet, so that an
// input attached meanwhile is run too, and one detached meanwhile is not.
void TARNOutputImplementation::CallSequentialComponents() {
    const TARNInput* met[MostWalked];
    int metCount = 0;
    for (;;) {
        std::optional<WalkHold> hold;
        TARNInputImplementation* input = nullptr;
        {
            TARNMutexGuard guard(inputListLock);
            for (TARNInput* listed : connectedInputs) {
                if (std::find(met, met + metCount, listed) != met + metCount) continue;
                input = static_cast<TARNInputImplementation*>(listed);
                break;
            }
            if (input == nullptr || metCount == MostWalked) return;
            met[metCount++] = input;
            if (input->owner == nullptr || input->owner->threaded) continue;
            // Held before the list lock goes: the input cannot leave the list, and be
            // deleted, before.
            hold.emplace(*input);
        }
        TARNModule* reader = input->owner;
        const unsigned int before = reader->State();
        {
            SequentialRun run(*reader, input);
            reader->SequentialCore(input);
        }
        // A Core that returns once no kernel is left (its component left behind by the
        // host's end) has nobody to tell.
        const unsigned int after = reader->State();
        if (after != before && TARNPrivate::kernel.load() != nullptr)
            TARNPrivate::Kernel().ModuleStateChanged(reader->Name(), after);
    }
}

void TARNOutputImplementation::FreeBuffer(PublishedElements published) {
    if (ring == nullptr) {
        buffers.FreeBuffer();
        return;
    }
    // The owner may believe that nobody reads any more (its life is over, or has not begun)
    // while a reader still uses an element: one cut off from the graph keeps what it holds.
    // A published element nobody has taken yet must not be laid out anew under its own
    // timestamp (another image's header, no pixels of its own): it is dropped, as one the
    // writer overwrote, or kept over the old buffers, which then stay until it leaves.
    if (published == PublishedElements::kKeptReadable)
        ring->SetAsideHeldSlotsAndKeepPublished();
    else
        ring->SetAsideHeldSlotsAndDropPublished();
    std::vector<TARNIOEltImplementation*> elements;
    ring->KeepUntilGivenBack(buffers.TakeBlock(target(elements).elements), &TARNOutputBuffers::FreeBlock);
}

void TARNOutputImplementation::prepareLayout() {
    applyPendingFifoSize();
    if (buffers.ElementCount() == 0 && buffers.Block() != nullptr) FreeBuffer();
}

TARNStackedString<40> TARNOutputImplementation::DropOverflowed(TARNListIterator position) {
    TARNIOEltImplementation& element = TARNIOMonitorImplementation::Element(position);
    if (element.vectorSize <= element.bufferSize) return TARNStackedString<40>();
    TARNStreamedString message;
    message << "Buffer overflow detected: VectorSize(" << element.vectorSize << ") > BufferSize("
            << element.bufferSize << ")";
    ring->StopWriting(position, true);
    return TARNStackedString<40>(message.c_str());
}

void TARNOutputImplementation::SetFifoSize(int size) {
    // Below 1 the ring is empty alike; -1 stays free to mean "nothing pending".
    if (size < 0) size = 0;
    definition.fifoSize = static_cast<unsigned int>(size);
    pendingFifoSize = size;
    if (owner != nullptr && (owner->State() & TARNModule::Running)) return;
    const bool hadBuffers = buffers.ElementCount() != 0;
    applyPendingFifoSize();
    if (hadBuffers && pendingFifoSize < 0) AllocOutputBuffer(static_cast<int>(definition.bufferSize), true);
}

unsigned long TARNOutputImplementation::LeastBytesPerFifoElement() const {
    // The heap hands out 16-byte multiples behind a header of its own.
    constexpr unsigned long heapHeader = 16;
    const unsigned long slot = (sizeof(TARNIOMonitorImplementation::Elt) + 15) / 16 * 16 + heapHeader;
    auto stride = [](unsigned long bytes) { return (bytes + 7) / 8 * 8; };
    if (buffers.ElementCount() != 0) return slot + stride(static_cast<unsigned long>(buffers.ElementSize()));
    if (TARNPrivate::IOEltKindOf(definition.type) == TARNIOEltKind::IplImage)
        return slot + stride(sizeof(_IplImage) + sizeof(_IplROI) + 1);
    return slot;
}

void TARNOutputImplementation::applyPendingFifoSize() {
    if (pendingFifoSize < 0 || ring == nullptr) return;
    // The ring refuses while a holder still uses an element, and then nothing changes:
    // the buffers under that element stay too.
    if (!ring->IsIdle()) return;
    FreeBuffer();
    // Memory that runs out on the way leaves the ring as it was (with its length kept as
    // the output's), and is a kernel error naming the length: it is not asked again.
    TARNStreamedString failure;
    try {
        if (ring->ResetFifoSize(pendingFifoSize)) pendingFifoSize = -1;
    } catch (const std::bad_alloc& error) {
        failure << "Output " << fullName.c_str() << ": not enough memory for a FIFO of " << pendingFifoSize
                << " elements (" << error.what() << "); it keeps " << ring->FifoSize();
    }
    if (failure.IsEmpty()) return;
    pendingFifoSize = -1;
    definition.fifoSize = static_cast<unsigned int>(ring->FifoSize());
    TARNPrivate::KernelError(failure.c_str(), 2);
}

TARNListIterator TARNOutputImplementation::StartWritingSlot(TARNEvent* giveUp) {
    // Between walks: long enough not to spin on a reader that takes nothing when run (its
    // module not running yet), short against the wait it ends. Space freed meanwhile ends
    // the wait at once.
    constexpr long pauseBetweenWalks = 1000;
    bool paused = false;
    TARNListIterator position = ring->StartWriting(giveUp, &paused, 0);
    if (position != nullptr || !paused) return position;
    const long timeout = ring->WriterTimeout();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        CallSequentialComponents();
        long pause = pauseBetweenWalks;
        if (timeout >= 0) {
            const long waited = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            if (waited >= timeout) throw TARN::TimeoutException;
            pause = std::min(pause, timeout - waited);
        }
        paused = false;
        position = ring->StartWriting(giveUp, &paused, pause);
        if (position != nullptr || !paused) return position;
    }
}

TARNIOEltImplementation* TARNOutputImplementation::TakeForWriting() {
    TARNListIterator position = StartWritingSlot();
    if (position == nullptr) return nullptr;
    TARNIOEltImplementation& element = TARNIOMonitorImplementation::Element(position);
    TARNMutexGuard guard(writingLock);
    beingWritten.emplace_back(&element, position);
    return &element;
}

TARNListIterator TARNOutputImplementation::TakeBackWritten(const TARNIOElt* element) {
    TARNMutexGuard guard(writingLock);
    for (auto entry = beingWritten.begin(); entry != beingWritten.end(); ++entry) {
        if (entry->first != element) continue;
        const TARNListIterator position = entry->second;
        beingWritten.erase(entry);
        return position;
    }
    return nullptr;
}

long TARNOutputImplementation::SmoothTimestamp(long timestamp, long timeOfIssue) {
    long* const history = timestampHistory;
    long& lastPublished = history[HistoryLength];
    history[historyIndex] = timestamp;
    if (periodic) {
        bool full = true;
        for (int i = 0; i < HistoryLength; ++i) full = full && history[i] != 0;
        if (full) {
            // x = 0 for the oldest entry (the one after the write index) up to
            // HistoryLength - 1 for the one just stored.
            double meanX = 0, meanT = 0;
            for (int x = 0; x < HistoryLength; ++x) {
                meanX += x;
                meanT += static_cast<double>(history[(historyIndex + 1 + x) % HistoryLength]);
            }
            meanX /= HistoryLength;
            meanT /= HistoryLength;
            double covariance = 0, variance = 0;
            for (int x = 0; x < HistoryLength; ++x) {
                const double t = static_cast<double>(history[(historyIndex + 1 + x) % HistoryLength]);
                covariance += (t - meanT) * (x - meanX);
                variance += (x - meanX) * (x - meanX);
            }
            const double slope = covariance / variance;
            timestamp = static_cast<long>(meanT - meanX * slope + slope * (HistoryLength - 1));
        }
        if (timestamp < lastPublished) timestamp = timeOfIssue;
    }
    lastPublished = timestamp;
    historyIndex = (historyIndex + 1) % HistoryLength;
    return timestamp;
}

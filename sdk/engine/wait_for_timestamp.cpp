/*
 * Blocks until engine time reaches a timestamp, or until one of the caller's cancel events fires
 * first. Each turn of the loop reads the time speed inside an engine-time section. When time
 * stands still, it waits only on the kernel's time-change condition and the cancel events.
 * Otherwise it turns the engine time left into a real delay, arms a trigger for it and waits on
 * the condition, the trigger and the cancel events together. A change of time starts a new turn,
 * and an unexpected wait result ends with an error report and DieException.
 */
#include "tarn/engine/wait_for_timestamp.hpp"

#include <climits>
#include <vector>

#include "engine/engine_time_section.hpp"
#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"
#include "tarn/engine/condition.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/engine/integer_exceptions.hpp"
#include "tarn/engine/reports.hpp"
#include "tarn/runtime/saturated_arithmetic.hpp"
#include "tarn/runtime/streamed_string.hpp"

namespace {

// Cancel events up to this count need no heap: the wait array lives on the stack.
constexpr int StackSlots = 16;

// Builds the error message from the given line and wait result, reports it, then throws
// DieException, so this function never returns.
[[noreturn]] void failUnknown(int line, int result) {
    TARNStreamedString message("TARN::WaitForTimestamp [line:");
    message << line << "] Failed due to an unknown problem [result:" << result << "]";
    TARN::ReportError(message.c_str(), 0);
    throw TARN::DieException;
}

}  // namespace

// Gets a token from WaitX after it has put the engine-time condition's event in
// set[conditionSlot], and must hand that token back to AchieveWaitX after the wait. Returns the
// index within `set` of the event that fired, or a negative value on failure.
int TARNPrivate::WaitWithTimeCondition(int n, TARNEvent** set, int conditionSlot, long timeout) {
    TARNCondition* condition = TARNPrivate::Kernel().EngineTimeCondition();
    void* token = condition->WaitX(&set[conditionSlot]);
    const int result = TARNEvent::Wait(n, set, timeout);
    condition->AchieveWaitX(token);
    return result;
}

long TARNPrivate::EngineDelayToRealDelay(long timestamp, long now, int speed) {
    if (speed == 0) return LONG_MAX;
    // The difference is taken in 128 bits, so timestamp - now cannot overflow before it is scaled
    // by 1000 / speed.
    return TARNPrivate::SaturatedScale(static_cast<__int128>(timestamp) - now, 1000, speed);
}

bool TARN::WaitForTimestamp(long timestamp, int nbCancelEvents, TARNEvent** cancelEvents, int* cancelIndex,
                            bool* timeChanged) {
    if (nbCancelEvents < 0) {
        TARNStreamedString message("TARN::WaitForTimestamp [line:");
        message << 751 << "] [nbCancelEvents:" << nbCancelEvents << "] < 0";
        TARN::ReportError(message.c_str(), 0);
        throw TARN::DieException;
    }
    if (timeChanged) *timeChanged = false;
    if (cancelIndex) *cancelIndex = -1;
    // A null cancelEvents array counts as zero cancel events, whatever nbCancelEvents says.
    const int count = cancelEvents ? nbCancelEvents : 0;

    TARNEvent* stackSlots[StackSlots];
    std::vector<TARNEvent*> heapSlots;
    TARNEvent** slots = stackSlots;
    // The wait array holds the condition, the trigger and every cancel event, so count + 2
    // entries: 14 cancel events fit the 16 stack slots, 15 need the heap.
    if (count + 2 > StackSlots) {
        heapSlots.resize(count + 2);
        slots = heapSlots.data();
    }

    TARNKernel& kernel = TARNPrivate::Kernel();
    for (;;) {
        // Ended on every way out of the turn, also when an exception passes.
        TARNPrivate::EngineTimeSection bracket;
        const int speed = kernel.GetAbsoluteTimeSpeed();
        if (speed == 0 || kernel.TimeState() == 2) {
            // Time stands still: only a change of time (or a cancel event) can end this.
            for (int i = 0; i < count; ++i) slots[1 + i] = cancelEvents[i];
            if (timeChanged) *timeChanged = false;
            // Slot 0 is the condition and slots 1..count are the cancel events, so r = 3 reports
            // cancelEvents[2].
            const int r = TARNPrivate::WaitWithTimeCondition(count + 1, slots, 0, -1);
            if (r < 0) {
                bracket.End();
                failUnknown(806, r);
            }
            if (r == 0) {
                if (timeChanged) *timeChanged = true;
                continue;
            }
            if (r < count + 1) {
                if (cancelIndex) *cancelIndex = r - 1;
                return false;
            }
            bracket.End();
            failUnknown(824, r);
        }

        long delay = TARNPrivate::EngineDelayToRealDelay(timestamp, kernel.CurrentTime(false, false), speed);
        // A delay at or below MinimumWaitTime counts as reached without waiting.
        if (delay <= TARNPrivate::MinimumWaitTime) return true;

        // Declared after the bracket: destroyed (dropping a pending trigger) before it ends.
        TARNEvent trigger(false);
        if (!trigger.SetTrigger(delay)) {
            bracket.End();
            TARN::ReportError("TARN::WaitForTimestamp [line:848] Failed to set the time trigger", 0);
            throw TARN::DieException;
        }
        slots[1] = &trigger;
        for (int i = 0; i < count; ++i) slots[2 + i] = cancelEvents[i];
        if (timeChanged) *timeChanged = false;
        const int r = TARNPrivate::WaitWithTimeCondition(count + 2, slots, 0, -1);
        // The trigger is reset whichever event ended the wait, so it is no longer armed when the
        // next turn starts or the function returns.
        trigger.ResetTrigger();
        if (r < 0) {
            bracket.End();
            failUnknown(874, r);
        }
        if (r == 0) {
            if (timeChanged) *timeChanged = true;
            continue;
        }
        if (r == 1) {
            // The trigger fired: reached unless time slowed down or jumped meanwhile.
            const int newSpeed = kernel.GetAbsoluteTimeSpeed();
            // With the speed now zero the loop starts a new turn, which waits on the condition
            // alone.
            if (newSpeed != 0) {
                delay = TARNPrivate::EngineDelayToRealDelay(timestamp, kernel.CurrentTime(false, false),
                                                            newSpeed);
                if (delay <= TARNPrivate::MinimumWaitTime) return true;
            }
            continue;
        }
        if (r < count + 2) {
            // Slots 0 and 1 hold the condition and the trigger, so r = 2 maps to cancelEvents[0].
            if (cancelIndex) *cancelIndex = r - 2;
            return false;
        }
        bracket.End();
        failUnknown(910, r);
    }
}

// A null cancelEvent waits with no cancel events, and no cancel index is returned to the caller.
bool TARN::WaitForTimestamp(long timestamp, TARNEvent* cancelEvent, bool* timeChanged) {
    TARNEvent* cancel[1] = {cancelEvent};
    return WaitForTimestamp(timestamp, cancelEvent ? 1 : 0, cancelEvent ? cancel : nullptr, nullptr,
                            timeChanged);
}

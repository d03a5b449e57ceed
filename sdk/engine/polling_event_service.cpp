#include "engine/polling_event_service.hpp"

#include <algorithm>

#include "runtime/steady_deadline.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/runtime/thread.hpp"

namespace TARNPrivate {

namespace {

// Microseconds between two looks at the events.
constexpr long PollStep = 1'000;

bool isSet(TARNEvent& event) {
    pthread_mutex_lock(&event.mutex);
    const bool set = event.isSet;
    pthread_mutex_unlock(&event.mutex);
    return set;
}

// The lowest index of a set event (a repeated one is the same event, found at its first
// index already), -3 when none is set; `any` tells whether there is an event at all.
int firstSet(int n, TARNEvent** events, bool& any) {
    any = false;
    for (int i = 0; i < n; ++i) {
        if (events[i] == nullptr) continue;
        any = true;
        if (isSet(*events[i])) return i;
    }
    return -3;
}

}  // namespace

bool PollingEventService::SetTrigger(TARNEvent*, long) {
    return false;
}

void PollingEventService::ResetTrigger(TARNEvent*) {}

int PollingEventService::MsgWait(int n, TARNEvent** events, long timeout) {
    return Wait(n, events, timeout);
}

int PollingEventService::Wait(int n, TARNEvent** events, long timeout) {
    const bool limited = timeout != -1;
    const auto deadline = SteadyDeadline(timeout);
    for (;;) {
        bool any = false;
        const int set = firstSet(n, events, any);
        if (set >= 0) return set;
        if (!any && !limited) return -4;
        const long left = limited ? MicrosecondsLeft(deadline) : PollStep;
        if (left <= 0) return -3;
        TARN::Sleep(std::min(left, PollStep));
    }
}

}  // namespace TARNPrivate

// An event service that needs no engine: the one the kernel of no engine hands out
// (NoKernel).
#pragma once

#include "engine/event_service.hpp"

namespace TARNPrivate {

// Waits by looking at its events in turn, a millisecond apart, up to the time-out: it
// registers nowhere, so that it holds nothing of an event a thread may destroy once its wait
// is over. Slower to wake than the engine's service, which is of no account on the only path
// that uses it: a thread whose engine has gone. It arms no trigger: there is no engine clock
// to arm one on.
class PollingEventService final : public TARNEventService {
  public:
    // Refused: answers false and arms nothing.
    bool SetTrigger(TARNEvent* event, long time) override;
    // Nothing is ever armed: nothing to drop.
    void ResetTrigger(TARNEvent* event) override;
    // There are no message queues: the same as Wait.
    int MsgWait(int n, TARNEvent** events, long timeout) override;
    // As TARNEventService::Wait: the lowest index of a set event, -3 on time-out; -4 with no
    // event to wait on and no limit, which nothing could end.
    int Wait(int n, TARNEvent** events, long timeout) override;
};

}  // namespace TARNPrivate

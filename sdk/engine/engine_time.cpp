/*
 * Forwards the SDK's time calls to the kernel that Kernel() yields at the moment of each call. The
 * TARN functions read and set engine time, speed and state. The TARNPrivate functions handle clock
 * registration, the master clock and the virtual clock. No function keeps state of its own, so
 * with no kernel bound each answers as the kernel of no engine does: 0, false or nothing.
 */
#include "tarn/engine/engine_time.hpp"

#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"

using TARNPrivate::Kernel;

namespace TARN {
long GetSystemAccurateTiming() {
    return Kernel().GetSystemAccurateTiming();
}
bool IsPaused() {
    return Kernel().IsPaused();
}
long TimeReference() {
    return Kernel().TimeReference();
}
int TimeSpeed() {
    return Kernel().TimeSpeed();
}
int TimeState() {
    return Kernel().TimeState();
}
void SetTimeAdapt(int adapt) {
    Kernel().SetTimeAdapt(adapt);
}
void SetCurrentTime(long time) {
    Kernel().SetCurrentTime(time);
}
// Both flags pass through unchanged, and their meaning is left to the kernel.
long CurrentTime(bool a, bool b) {
    return Kernel().CurrentTime(a, b);
}
void SetTimeSpeed(int speed) {
    Kernel().SetTimeSpeed(speed);
}
}  // namespace TARN

namespace TARNPrivate {
unsigned char GetCurrentClockID() {
    return Kernel().GetCurrentClockID();
}
unsigned char GetMasterCurrentClockID() {
    return Kernel().GetMasterCurrentClockID();
}
// The kernel fills id; with no kernel bound the answer is false and id keeps whatever it held.
bool RegisterClock(TARNBaseClock* clock, unsigned char* id) {
    return Kernel().RegisterClock(clock, id);
}
void UnregisterClock(TARNBaseClock* clock) {
    Kernel().UnregisterClock(clock);
}
int GetAbsoluteTimeSpeed() {
    return Kernel().GetAbsoluteTimeSpeed();
}
void SetAbsoluteTimeSpeed(int speed, int flags) {
    Kernel().SetAbsoluteTimeSpeed(speed, flags);
}
void SignalMasterClockChanged(unsigned char id) {
    Kernel().SignalMasterClockChanged(id);
}
long SynchClockCurrentTime() {
    return Kernel().SynchClockCurrentTime();
}
long GetVirtualClockTimebase() {
    return Kernel().GetVirtualClockTimebase();
}
long GetVirtualClockTimebaseX() {
    return Kernel().GetVirtualClockTimebaseX();
}
void InitVirtualClockTime(long time, long base, int speed) {
    Kernel().InitVirtualClockTime(time, base, speed);
}
void UninitVirtualClockTime() {
    Kernel().UninitVirtualClockTime();
}
}  // namespace TARNPrivate

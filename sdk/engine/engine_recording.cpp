/*
 * Exposes recording, replay and player controls as TARN free functions, and session and overflow
 * signals as TARNPrivate ones. Each forwards to the kernel that Kernel() returns and hands back
 * its result. GetKeysState and GetNbFifoOverflows exist in both namespaces and make the same
 * kernel call.
 */
#include "tarn/engine/engine_recording.hpp"

#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"

using TARNPrivate::Kernel;

namespace TARN {
bool IsRecording() {
    return Kernel().IsRecording();
}
bool IsReplaying() {
    return Kernel().IsReplaying();
}
// Start and stop share one kernel setter, passing true or false.
void StartRecording() {
    Kernel().SetRecording(true);
}
void StopRecording() {
    Kernel().SetRecording(false);
}
// The five-argument Record goes to the kernel's RecordTo; the argument-less Record below is the
// separate player command.
bool Record(const char* a, const char* b, const char* c, bool d, bool e) {
    return Kernel().RecordTo(a, b, c, d, e);
}
bool Replay(const char* path) {
    return Kernel().Replay(path);
}
bool Copy(const char* from, const char* to) {
    return Kernel().Copy(from, to);
}
long GetFirstTimestamp() {
    return Kernel().GetFirstTimestamp();
}
long GetLastTimestamp() {
    return Kernel().GetLastTimestamp();
}
int GetKeysState() {
    return Kernel().GetKeysState();
}
TARNEvent* GetShutdownEvent() {
    return Kernel().GetShutdownEvent();
}
int GetNbFifoOverflows() {
    return Kernel().GetNbFifoOverflows();
}

void Play() {
    Kernel().Play();
}
void Stop() {
    Kernel().Stop();
}
void Pause() {
    Kernel().Pause();
}
void Next() {
    Kernel().Next();
}
void Previous() {
    Kernel().Previous();
}
void Record() {
    Kernel().Record();
}
void Go2Index(int index) {
    Kernel().Go2Index(index);
}
void Go2PreviousIndex() {
    Kernel().Go2PreviousIndex();
}
void Go2NextIndex() {
    Kernel().Go2NextIndex();
}
}  // namespace TARN

namespace TARNPrivate {
int GetKeysState() {
    return Kernel().GetKeysState();
}
void InitializeSession() {
    Kernel().InitializeSession();
}
void StopSendingData() {
    Kernel().StopSendingData();
}
void StopReplaying() {
    Kernel().StopReplaying();
}
void FromNowOnDataAreUnsorted() {
    Kernel().FromNowOnDataAreUnsorted();
}
void SignalRecordSkipped() {
    Kernel().SignalRecordSkipped();
}
// The output is passed untyped, as a void*, to the kernel.
void SignalFifoOverflow(void* output) {
    Kernel().SignalFifoOverflow(output);
}
int GetNbFifoOverflows() {
    return Kernel().GetNbFifoOverflows();
}
}  // namespace TARNPrivate

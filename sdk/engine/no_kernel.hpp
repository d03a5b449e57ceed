// The kernel object of no engine: what the SDK reaches when no kernel is bound.
#pragma once

class TARNKernel;

namespace TARNPrivate {

// Answers every operation as a call with no kernel: false, 0, null or an empty text, and an
// operation that answers nothing does nothing. Engine time stands still (speed 0). The objects
// the SDK is handed and then uses are its own and work without an engine: an event service
// that waits on its events up to the time-out and refuses triggers, a global mutex, a
// shutdown event nothing sets, and an engine-time condition whose bracket (BeginEngineTime,
// EndEngineTime) takes and gives back the condition's mutex, as the condition's waits expect.
// They are never destroyed: a thread that outlived its engine may use them up to the
// process's end. The thread bodies run nothing: see RefuseThreadsWith.
TARNKernel& NoKernel();

// The three thread bodies of the kernel object.
enum class ThreadBody { ComponentMain, Module, Component };

// With no engine to run it, the thread a maker asks for runs nothing; its body lets the
// maker go on instead: it marks the thread started (the maker waits for that), as failed
// where the record has room for it, and takes back what the maker counted for it. Only the
// module layer knows the records the bodies are handed: it hands each body's refusal here,
// once, as it is loaded. Until then a body does nothing, and no such thread can have been
// asked for.
void RefuseThreadsWith(ThreadBody body, void (*refuse)(void* argument));

}  // namespace TARNPrivate

/*
 * Gives each listener kind the same pattern: construction registers the object with the kernel
 * bound at that moment, and destruction unregisters it, each through Kernel(). A listener made
 * while no kernel is bound is therefore registered nowhere. Register and Unregister may also be
 * called directly.
 */
#include "tarn/engine/listeners.hpp"

#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"

using TARNPrivate::Kernel;

TARNRunShutdownListener::TARNRunShutdownListener() {
    Register();
}

TARNRunShutdownListener::~TARNRunShutdownListener() {
    Unregister();
}

void TARNRunShutdownListener::Register() {
    Kernel().RegisterRunShutdownListener(this);
}

void TARNRunShutdownListener::Unregister() {
    Kernel().UnregisterRunShutdownListener(this);
}

TARNTimeStateListener::TARNTimeStateListener() {
    Register();
}

// This overload skips registration, but the destructor unregisters all the same.
TARNTimeStateListener::TARNTimeStateListener(int) {}

TARNTimeStateListener::~TARNTimeStateListener() {
    Unregister();
}

void TARNTimeStateListener::Register() {
    Kernel().RegisterTimeStateListener(this);
}

void TARNTimeStateListener::Unregister() {
    Kernel().UnregisterTimeStateListener(this);
}

TARNRecordingStateListener::TARNRecordingStateListener() {
    Register();
}

TARNRecordingStateListener::~TARNRecordingStateListener() {
    Unregister();
}

void TARNRecordingStateListener::Register() {
    Kernel().RegisterRecordingStateListener(this);
}

void TARNRecordingStateListener::Unregister() {
    Kernel().UnregisterRecordingStateListener(this);
}

// With registerNow false the listener stays unregistered until Register is called, and the
// destructor unregisters in either case.
TARNHMIKeysListener::TARNHMIKeysListener(bool registerNow) {
    if (registerNow) Register();
}

TARNHMIKeysListener::~TARNHMIKeysListener() {
    Unregister();
}

void TARNHMIKeysListener::Register() {
    Kernel().RegisterKeysListener(this);
}

void TARNHMIKeysListener::Unregister() {
    Kernel().UnregisterKeysListener(this);
}

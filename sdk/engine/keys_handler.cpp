/*
 * Ties each keys handler's lifetime to a registration with the kernel bound at that moment, and
 * forwards its key-state and timestamp updates to that kernel.
 */
#include "tarn/engine/keys_handler.hpp"

#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"

using TARNPrivate::Kernel;

// Both timestamps start at -1, and registration runs last, so every field is set before the kernel
// is handed the object.
TARNHMIKeysHandler::TARNHMIKeysHandler() : keysState(0x600), firstTimestamp(-1), lastTimestamp(-1) {
    Register();
}

TARNHMIKeysHandler::~TARNHMIKeysHandler() {
    Unregister();
}

void TARNHMIKeysHandler::Register() {
    Kernel().RegisterKeysHandler(this);
}

void TARNHMIKeysHandler::Unregister() {
    Kernel().UnregisterKeysHandler(this);
}

// The engine knows the handler from its registration: neither update names it.
unsigned long TARNHMIKeysHandler::UpdateKeysState() {
    return Kernel().UpdateKeys();
}

void TARNHMIKeysHandler::UpdateFirstLastTimestamp() {
    return Kernel().UpdateTimestamp();
}

/*
 * Exposes the engine's graph, session and package operations as free functions in namespace TARN,
 * each forwarding to the kernel object that Kernel() returns and handing back its result
 * unchanged. The functions keep no state of their own, so lookup rules and failure results for
 * names, paths and parsed text are all the kernel's. The one piece of state handled directly is
 * the atomic kernel pointer, which TARNPrivate::Exit reads, releases and clears. The TARNPrivate
 * functions taking and returning void* are shaped as thread entry functions and pass their
 * argument straight to the kernel.
 */
#include "tarn/engine/engine_graph.hpp"

#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"
#include "tarn/engine/module_base.hpp"

using TARNPrivate::Kernel;

namespace TARN {
int GetState() {
    return Kernel().GetState();
}
int CheckLevel() {
    return Kernel().CheckLevel();
}
bool IsDistributedAsMaster() {
    return Kernel().IsDistributedAsMaster();
}
bool IsDistributedAsSlave() {
    return Kernel().IsDistributedAsSlave();
}
bool GetSynchronizer(void* owner, TARNSynchronizer** synchronizer) {
    return Kernel().GetSynchronizer(owner, synchronizer);
}
bool ReleaseSynchronizer(void* owner, TARNSynchronizer** synchronizer) {
    return Kernel().ReleaseSynchronizer(owner, synchronizer);
}
TARNStackedString<40> GetGlobalConfigValue(const char* key) {
    return Kernel().GetGlobalConfigValue(key);
}

bool CreateComponent(const char* model, const char* name, bool flag) {
    return Kernel().CreateComponent(model, name, flag);
}
bool StartComponent(const char* name) {
    return Kernel().StartComponent(name);
}
bool RunComponent(const char* name) {
    return Kernel().StartComponent(name);
}
bool ShutdownComponent(const char* name) {
    return Kernel().ShutdownComponent(name);
}
bool KillComponent(const char* name) {
    return Kernel().KillComponent(name);
}
// Overload for callers holding the component itself: it is killed by its Name(), so the kernel
// lookup matches the name overload.
bool KillComponent(TARNModuleBase& component) {
    return Kernel().KillComponent(component.Name());
}
bool RenameComponent(const char* oldName, const char* newName) {
    return Kernel().RenameComponent(oldName, newName);
}
// Path form; Attach2 sends the same two paths to the kernel's AttachPathsVariant instead of
// AttachPaths.
bool Attach(const char* outputPath, const char* inputPath) {
    return Kernel().AttachPaths(outputPath, inputPath);
}
bool Attach2(const char* outputPath, const char* inputPath) {
    return Kernel().AttachPathsVariant(outputPath, inputPath);
}
// Object form: the output and input are handed over directly, with no path lookup.
bool Attach(TARNOutput& output, TARNInput& input) {
    return Kernel().Attach(output, input);
}
bool Detach(TARNOutput& output, TARNInput& input) {
    return Kernel().Detach(output, input);
}

bool Parse(const char* text) {
    return Kernel().Parse(text);
}
bool ParseFile(const char* path) {
    return Kernel().ParseFile(path);
}
// The asynchronous text and file parsers go to their own kernel entries; the result is whatever
// those return.
bool AsynchParse(const char* text) {
    return Kernel().AsynchParse(text);
}
bool AsynchParseFile(const char* path) {
    return Kernel().AsynchParseFile(path);
}
void Run() {
    Kernel().Run();
}
void Shutdown() {
    Kernel().Shutdown();
}
void Reset() {
    Kernel().Reset();
}

bool LoadCoreFunction(const char* name, const char* model) {
    return Kernel().LoadCoreFunction(name, model);
}
bool UnloadCoreFunction(const char* name) {
    return Kernel().UnloadCoreFunction(name);
}
// Goes to the kernel's FindCoreFunction with the name.
TARNCoreFunction* CoreFunction(const char* name) {
    return Kernel().FindCoreFunction(name);
}
bool RegisterPackage(const char* name, const char* path) {
    return Kernel().RegisterPackage(name, path);
}
bool UnregisterPackage(const char* name) {
    return Kernel().UnregisterPackage(name);
}
TARNMutex* GlobalOSMutex() {
    return Kernel().GlobalOSMutex();
}

// The found flag is passed through for the kernel to fill.
bool GetBoolProperty(const char* fullName, bool* found) {
    return Kernel().GetBoolProperty(fullName, found);
}
long GetIntegerProperty(const char* fullName, bool* found) {
    return Kernel().GetIntegerProperty(fullName, found);
}
double GetFloatProperty(const char* fullName, bool* found) {
    return Kernel().GetFloatProperty(fullName, found);
}
TARNComponent* Component(const char* name) {
    return Kernel().FindComponent(name);
}
TARNProperty* Property(const char* fullName) {
    return Kernel().FindProperty(fullName);
}

void Exit() {
    TARNPrivate::Exit();
}

// The kernel writes into the local text by reference, and that text is returned.
TARNStackedString<40> About() {
    TARNStackedString<40> text;
    Kernel().About(text);
    return text;
}

void SetIndex() {}
}  // namespace TARN

namespace TARNPrivate {
void Exit() {
    TARNKernel* const bound = kernel.load();
    // Nothing is bound: nothing to exit or release.
    if (bound == nullptr) return;
    bound->Exit();
    // The exit operation may already have unbound the kernel.
    if (TARNKernel* const still = kernel.load()) still->Release();
    // Cleared in every case once a kernel was bound, so a second Exit finds null and returns at
    // once.
    kernel.store(nullptr);
}

void RegisterStandardPackages() {
    Kernel().RegisterStandardPackages();
}
// Thread body with the void* in, void* out shape; the argument reaches the kernel unchanged.
void* ComponentMainThread(void* argument) {
    return Kernel().ComponentMainThread(argument);
}
void* ModuleThread(void* argument) {
    return Kernel().ModuleThread(argument);
}
void* ComponentThread(void* argument) {
    return Kernel().ComponentThread(argument);
}
}  // namespace TARNPrivate

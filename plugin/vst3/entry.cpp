// The module's exports: GetPluginFactory, and the load and unload calls each
// platform's hosts make (Linux: ModuleEntry and ModuleExit, both required;
// Windows: InitDll and ExitDll). Nothing in the module needs set-up, so
// these only count their calls, which hosts may nest.

#include <atomic>

#include "plugin/vst3/factory.h"

#if defined(_WIN32)
#define QV_VST3_EXPORT
#else
#define QV_VST3_EXPORT __attribute__((visibility("default")))
#endif

namespace {
std::atomic<int> moduleEntries{0};

bool enter() {
    moduleEntries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// An exit without an entry is refused.
bool leave() {
    int entries = moduleEntries.load(std::memory_order_relaxed);
    while (entries > 0) {
        if (moduleEntries.compare_exchange_weak(entries, entries - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" {

QV_VST3_EXPORT quorvane::vst3::IPluginFactory* QV_VST3_API GetPluginFactory() {
    return quorvane::vst3::pluginFactory();
}

#if defined(_WIN32)
bool QV_VST3_API InitDll() { return enter(); }
bool QV_VST3_API ExitDll() { return leave(); }
#else
QV_VST3_EXPORT bool ModuleEntry(void*) { return enter(); }
QV_VST3_EXPORT bool ModuleExit() { return leave(); }
#endif
}

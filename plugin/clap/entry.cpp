// The library's one export, clap_entry, and the plug-in factory with its one
// descriptor.

#include <atomic>
#include <cstring>

#include "clapabi/clap.h"
#include "plugin/clap/instance.h"
#include "plugin/core/identity.h"

#if defined(_WIN32)
#define CLAP_EXPORT // exports.def names it
#else
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace quorvane::clap {

namespace {

// A stable reverse-DNS id of ours: hosts store projects by it.
constexpr const char* kPluginId = "com.brightloom.quorvane";

constexpr const char* kFeatures[] = {kFeatureAudioEffect, kFeatureDistortion, kFeatureStereo, kFeatureMixing,
                                     nullptr};

const PluginDescriptor kDescriptor = {
    kVersion,
    kPluginId,
    kEffectName,
    kVendorString,
    "",
    "",
    "",
    kVersionString,
    "A stereo console channel: five voicings, drive and output level",
    kFeatures,
};

// init and deinit come in matched pairs, any number of times, never two at
// once; the library serves the factory while at least one init is open.
std::atomic<int> openInits{0};

bool CLAP_CALL entryInit(const char*) {
    openInits.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void CLAP_CALL entryDeinit() {
    // A deinit without its init is the host's fault; the count stays at 0.
    int open = openInits.load(std::memory_order_acquire);
    while (open > 0 && !openInits.compare_exchange_weak(open, open - 1, std::memory_order_acq_rel)) {
    }
}

std::uint32_t CLAP_CALL pluginCount(const PluginFactory*) { return 1; }

const PluginDescriptor* CLAP_CALL pluginDescriptor(const PluginFactory*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const Plugin* CLAP_CALL createPlugin(const PluginFactory*, const Host* host, const char* pluginId) {
    if (openInits.load(std::memory_order_acquire) <= 0 || pluginId == nullptr ||
        std::strcmp(pluginId, kPluginId) != 0) {
        return nullptr;
    }
    return Instance::create(&kDescriptor, host);
}

const PluginFactory kFactory = {pluginCount, pluginDescriptor, createPlugin};

const void* CLAP_CALL entryFactory(const char* factoryId) {
    if (openInits.load(std::memory_order_acquire) <= 0 || factoryId == nullptr ||
        std::strcmp(factoryId, kPluginFactoryId) != 0) {
        return nullptr;
    }
    return &kFactory;
}

} // namespace

} // namespace quorvane::clap

extern "C" CLAP_EXPORT const quorvane::clap::PluginEntry clap_entry = {
    quorvane::clap::kVersion, quorvane::clap::entryInit, quorvane::clap::entryDeinit,
    quorvane::clap::entryFactory};

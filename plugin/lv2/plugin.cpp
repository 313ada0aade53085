// The LV2 entry: the descriptor and its six calls. Each instance holds the
// engine's state inline, seeded at instantiate as the VST 2.4 build seeds its
// effect; run() reads the three controls once, maps them (ports.h) and hands
// the block to the engine's 32-bit call.

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include <lv2/core/lv2.h>

#include "engine/engine.h"
#include "engine/state.h"
#include "plugin/lv2/ports.h"

namespace quorvane::lv2 {

namespace {

struct Instance {
    // Whatever the host connected last; null until it does.
    const float* controls[kParameterCount] = {nullptr, nullptr, nullptr};
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    float sampleRate;
    // Default construction draws the two noise words from rand().
    EngineState engine;

    explicit Instance(float rate) : sampleRate(rate), engine() {}
};

// A rate the engine can use: positive and finite as a 32-bit float.
bool usableRate(double rate) {
    return rate > 0.0 && rate <= static_cast<double>(std::numeric_limits<float>::max());
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    if (!usableRate(rate)) {
        return nullptr;
    }
    return new (std::nothrow) Instance(static_cast<float>(rate));
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    auto* self = static_cast<Instance*>(handle);
    if (self == nullptr) {
        return;
    }
    switch (port) {
    case kConsolePort:
    case kDrivePort:
    case kOutputPort:
        self->controls[port] = static_cast<const float*>(data);
        return;
    case kInputLeft:
    case kInputRight:
        self->inputs[port - kInputLeft] = static_cast<const float*>(data);
        return;
    case kOutputLeft:
    case kOutputRight:
        self->outputs[port - kOutputLeft] = static_cast<float*>(data);
        return;
    default:
        return; // not a port of ours
    }
}

// Nothing to do: like a VST 2.4 suspend and resume, deactivating and
// activating again keeps the history.
void activate(LV2_Handle) {}
void deactivate(LV2_Handle) {}

// Real-time: no allocation, lock, log or system call on this path.
void run(LV2_Handle handle, std::uint32_t sampleCount) {
    auto* self = static_cast<Instance*>(handle);
    if (self == nullptr || sampleCount == 0) {
        return;
    }
    if (self->inputs[0] == nullptr || self->inputs[1] == nullptr || self->outputs[0] == nullptr ||
        self->outputs[1] == nullptr) {
        // Half a stereo pair is not enough to process: silence on whatever
        // output there is.
        for (float* out : self->outputs) {
            if (out != nullptr) {
                for (std::uint32_t i = 0; i < sampleCount; ++i) {
                    out[i] = 0.0f;
                }
            }
        }
        return;
    }
    float values[kParameterCount];
    for (const ControlPort& port : kControlPorts) {
        const float* control = self->controls[port.parameter];
        values[port.parameter] = engineValueFor(port, control != nullptr ? *control : portDefault(port));
    }
    // The engine counts in 32-bit signed integers; LV2 in unsigned ones.
    constexpr std::uint32_t kLargestCall =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    for (std::uint32_t done = 0; done < sampleCount;) {
        const std::uint32_t count = sampleCount - done < kLargestCall ? sampleCount - done : kLargestCall;
        const float* in[2] = {self->inputs[0] + done, self->inputs[1] + done};
        float* out[2] = {self->outputs[0] + done, self->outputs[1] + done};
        processBlock(self->engine, {values[kConsoleType], values[kDrive], values[kOutput]}, self->sampleRate,
                     in, out, static_cast<std::int32_t>(count));
        done += count;
    }
}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

} // namespace

} // namespace quorvane::lv2

// The bundle's one export.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &quorvane::lv2::kDescriptor : nullptr;
}

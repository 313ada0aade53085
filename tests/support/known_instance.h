#pragma once
// A plug-in instance together with the engine state it holds inside, as far
// as the test can know it, and the block calls on either side. The engine's
// block call on the mirrored state gives what the plug-in must output, bit
// for bit.

#include <cstdint>
#include <memory>

#include "engine/state.h"
#include "host/host.h"
#include "tests/support/plugin_under_test.h"

namespace quorvane::test {

// Created right after predictSeeds, so that the instance takes seeds, and,
// unless told not to, started (44100 Hz, blocks of kBlockSize, switched on).
// The test mirrors every value and rate it gives the plug-in here.
struct KnownInstance {
    static constexpr vst2::VstInt32 kBlockSize = 1024;

    std::unique_ptr<quorvane::host::Instance> plugin;
    quorvane::EngineState engine;
    float consoleType = 0.0f;
    float drive = 0.0f;
    float outputLevel = 1.0f;
    float sampleRate = 44100.0f;

    explicit KnownInstance(const Seeds& seeds, bool start = true);
    // The plug-in stores a written value unchanged; so does the mirror.
    void setParameter(vst2::VstInt32 index, float value);
};

// The engine's block call on a KnownInstance's mirrored state and values.
template <typename Sample>
void engineBlock(KnownInstance& known, const Sample* const* inputs, Sample* const* outputs,
                 std::int32_t frames);

// The plug-in's block call through the host library (processReplacing or
// processDoubleReplacing by the sample type).
template <typename Sample>
void pluginBlock(quorvane::host::Instance& instance, Sample** inputs, Sample** outputs, std::int32_t frames);

} // namespace quorvane::test

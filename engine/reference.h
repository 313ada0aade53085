#pragma once
// The reference block calls: the channel chain transcribed sample by sample,
// stage by stage, as the definition every faster kernel is tested against.

#include <cstdint>

#include "engine/setup.h"
#include "engine/state.h"

namespace quorvane {

struct ChannelPair {
    double left;
    double right;
};

// One sample pair through the chain, up to and including the output gain;
// updates every memory except the noise words.
ChannelPair processSamplePair(EngineState& state, const BlockSetup& setup, double left, double right);

void referenceBlock(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
                    const float* const* inputs, float* const* outputs, std::int32_t count);

void referenceBlock(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
                    const double* const* inputs, double* const* outputs, std::int32_t count);

} // namespace quorvane

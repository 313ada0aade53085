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

// The block calls on a BlockSetup computed once for the whole block call.
void referenceBlock(EngineState& state, const BlockSetup& setup, const float* const* inputs,
                    float* const* outputs, std::int32_t count);
void referenceBlock(EngineState& state, const BlockSetup& setup, const double* const* inputs,
                    double* const* outputs, std::int32_t count);

// The block calls as defined: BlockSetup from the values and the rate, then
// the samples.
void referenceBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                    const float* const* inputs, float* const* outputs, std::int32_t count);
void referenceBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                    const double* const* inputs, double* const* outputs, std::int32_t count);

} // namespace quorvane

#pragma once
// The fast block calls: the same bits and the same final state as
// referenceBlock for every input, parameter set, sample rate and block size,
// computed several samples at a time with the best instruction set the CPU
// has (chosen once, at the first call). processBlock uses them.

#include <cstdint>

#include "engine/setup.h"
#include "engine/state.h"

namespace quorvane {

// On a BlockSetup computed once for the whole block call.
void fastBlock(EngineState& state, const BlockSetup& setup, const float* const* inputs, float* const* outputs,
               std::int32_t count);
void fastBlock(EngineState& state, const BlockSetup& setup, const double* const* inputs,
               double* const* outputs, std::int32_t count);

// BlockSetup from the values and the rate, then the samples.
void fastBlock(EngineState& state, const ParameterValues& values, float sampleRate,
               const float* const* inputs, float* const* outputs, std::int32_t count);
void fastBlock(EngineState& state, const ParameterValues& values, float sampleRate,
               const double* const* inputs, double* const* outputs, std::int32_t count);

} // namespace quorvane

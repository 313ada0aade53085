#pragma once
// The fast block calls: the same bits and the same final state as
// referenceBlock for every input, parameter set, sample rate and block size,
// computed several samples at a time with the best instruction set the CPU
// has (chosen once, at the first call). processBlock uses them.

#include <cstdint>

#include "engine/state.h"

namespace quorvane {

void fastBlock(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
               const float* const* inputs, float* const* outputs, std::int32_t count);

void fastBlock(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
               const double* const* inputs, double* const* outputs, std::int32_t count);

} // namespace quorvane

#pragma once
// The engine's block calls as the plug-in uses them.
//
// Each call computes its BlockSetup first, once, then processes count samples of
// two channels (inputs[0], inputs[1] into outputs[0], outputs[1]). For each
// sample both inputs are read before either output is written, so the buffers
// may be the same, straight or crossed. A count of zero or less changes
// nothing. The 32-bit call dithers and rounds its outputs; the 64-bit call
// writes them unrounded; both continue one history in the same EngineState.
// Nothing here allocates, locks or calls the system.

#include <cstdint>

#include "engine/setup.h"
#include "engine/state.h"

namespace quorvane {

void processBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                  const float* const* inputs, float* const* outputs, std::int32_t count);

void processBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                  const double* const* inputs, double* const* outputs, std::int32_t count);

} // namespace quorvane

#include "engine/engine.h"

#include "engine/fast/fast.h"
#include "engine/fp_environment.h"

namespace quorvane {

void processBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                  const float* const* inputs, float* const* outputs, std::int32_t count) {
    const EngineArithmetic arithmetic;
    fastBlock(state, computeBlockSetup(values, sampleRate), inputs, outputs, count);
}

void processBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                  const double* const* inputs, double* const* outputs, std::int32_t count) {
    const EngineArithmetic arithmetic;
    fastBlock(state, computeBlockSetup(values, sampleRate), inputs, outputs, count);
}

} // namespace quorvane

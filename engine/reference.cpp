#include "engine/reference.h"

#include <cmath>

#include "engine/noise.h"
#include "engine/stages.h"

namespace quorvane {

namespace {

// Lowpass, shaper and highpass of one channel on the active filter set.
double filterChannel(double x, double& lowpass, double (&shaperMemory)[4], const BlockSetup& setup) {
    trackingLowpass(x, lowpass, setup.lowpassCoef, setup.asymmetryDivisor);
    x = lowpassProductShaper(x, lowpass, shaperMemory);
    return highpassSubtract(x, lowpass);
}

// The recovery: once a channel's result is not finite (an absurd Drive, or
// NaN reaching a memory) or an input sample was a fault (isInputFault), its
// memories restart from zero and the sample counts as 0.0. Without it such a
// channel would stay silent, or keep writing NaN, for the rest of the
// instance's life; with it the instance recovers as soon as the input is
// sane. An h[0] within the runaway bound (which a NaN is not) implies that
// the limiter's input and output were finite.
double restartIfRunaway(double out, bool inputFault, const double (&slewMemory)[3], EngineState& state,
                        void (*clearChannel)(EngineState&)) {
    if (!inputFault && std::fabs(slewMemory[0]) <= kRunawayLimit) {
        return out;
    }
    clearChannel(state);
    return 0.0;
}

} // namespace

ChannelPair processSamplePair(EngineState& state, const BlockSetup& setup, double left, double right) {
    left = guardInput(left);
    right = guardInput(right);
    const bool leftFault = isInputFault(left);
    const bool rightFault = isInputFault(right);
    left = replaceTinyInput(clipHotInput(left), state.noiseLeft);
    right = replaceTinyInput(clipHotInput(right), state.noiseRight);

    if (state.useSetA) {
        left = filterChannel(left, state.lowpassLeftA, state.shapeDiffLeftA, setup);
        right = filterChannel(right, state.lowpassRightA, state.shapeDiffRightA, setup);
    } else {
        left = filterChannel(left, state.lowpassLeftB, state.shapeDiffLeftB, setup);
        right = filterChannel(right, state.lowpassRightB, state.shapeDiffRightB, setup);
    }

    left = sineBlend(left, setup.driveLow, setup.driveHigh, state.finalDiffLeft);
    right = sineBlend(right, setup.driveLow, setup.driveHigh, state.finalDiffRight);

    left = goldenSlewLimiter(boundLimiterInput(left), state.slewLeft, setup.slewThreshold);
    left = restartIfRunaway(left, leftFault, state.slewLeft, state, clearLeftMemories);
    right = goldenSlewLimiter(boundLimiterInput(right), state.slewRight, setup.slewThreshold);
    right = restartIfRunaway(right, rightFault, state.slewRight, state, clearRightMemories);

    state.useSetA = !state.useSetA;

    return {boundOutput(applyOutputGain(left, setup.outputGain)),
            boundOutput(applyOutputGain(right, setup.outputGain))};
}

void referenceBlock(EngineState& state, const BlockSetup& setup, const float* const* inputs,
                    float* const* outputs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        // Both inputs are read before either output is written: buffers may alias.
        const double left = static_cast<double>(inputs[0][i]);
        const double right = static_cast<double>(inputs[1][i]);
        const ChannelPair result = processSamplePair(state, setup, left, right);
        advanceNoisePair(state.noiseLeft, state.noiseRight);
        const float leftOut = ditherToFloat(result.left, state.noiseLeft);
        const float rightOut = ditherToFloat(result.right, state.noiseRight);
        outputs[0][i] = leftOut;
        outputs[1][i] = rightOut;
    }
}

void referenceBlock(EngineState& state, const BlockSetup& setup, const double* const* inputs,
                    double* const* outputs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const double left = inputs[0][i];
        const double right = inputs[1][i];
        const ChannelPair result = processSamplePair(state, setup, left, right);
        advanceNoisePair(state.noiseLeft, state.noiseRight);
        outputs[0][i] = result.left;
        outputs[1][i] = result.right;
    }
}

void referenceBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                    const float* const* inputs, float* const* outputs, std::int32_t count) {
    referenceBlock(state, computeBlockSetup(values, sampleRate), inputs, outputs, count);
}

void referenceBlock(EngineState& state, const ParameterValues& values, float sampleRate,
                    const double* const* inputs, double* const* outputs, std::int32_t count) {
    referenceBlock(state, computeBlockSetup(values, sampleRate), inputs, outputs, count);
}

} // namespace quorvane

/*
 * Pairs a plug-in instance with an engine state built from the same seeds, so that one input can
 * go through both and the outputs be compared. setParameter feeds both sides; the two block
 * functions each run one side.
 */
#include "tests/support/known_instance.h"

#include "engine/engine.h"

namespace quorvane::test {

KnownInstance::KnownInstance(const Seeds& seeds, bool start)
    : plugin(newInstance()), engine(seeds.left, seeds.right) {
    if (plugin != nullptr && start) {
        plugin->start(sampleRate, kBlockSize);
    }
}

// An index other than 0, 1 or 2 still reaches the plug-in but leaves the mirror unchanged.
void KnownInstance::setParameter(vst2::VstInt32 index, float value) {
    plugin->setParameter(index, value);
    switch (index) {
    case 0:
        consoleType = value;
        break;
    case 1:
        drive = value;
        break;
    case 2:
        outputLevel = value;
        break;
    default:
        break;
    }
}

template <typename Sample>
void engineBlock(KnownInstance& known, const Sample* const* inputs, Sample* const* outputs,
                 std::int32_t frames) {
    quorvane::processBlock(known.engine, {known.consoleType, known.drive, known.outputLevel},
                           known.sampleRate, inputs, outputs, frames);
}

template <typename Sample>
void pluginBlock(quorvane::host::Instance& instance, Sample** inputs, Sample** outputs, std::int32_t frames) {
    // A plain if would compile both calls for each type, and float** does not convert to double**.
    if constexpr (sizeof(Sample) == sizeof(float)) {
        instance.process(inputs, outputs, frames);
    } else {
        instance.processDouble(inputs, outputs, frames);
    }
}

// The template bodies are only in this file, so callers elsewhere link to these instantiations.
template void engineBlock(KnownInstance&, const float* const*, float* const*, std::int32_t);
template void engineBlock(KnownInstance&, const double* const*, double* const*, std::int32_t);
template void pluginBlock(quorvane::host::Instance&, float**, float**, std::int32_t);
template void pluginBlock(quorvane::host::Instance&, double**, double**, std::int32_t);

} // namespace quorvane::test

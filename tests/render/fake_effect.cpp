// Plug-in libraries built from this one file: two that quorvane-render must
// refuse (with FAKE_MONO an effect of one input and one output, with
// FAKE_NO_INSTANCE an entry that answers null), and with FAKE_IDENTITY a
// stereo effect that passes its input through untouched, so that a test
// can put exact sample values into the tool's writing.

#include <cstring>

#include "vst2abi/aeffect.h"

namespace {

#if defined(FAKE_NO_INSTANCE)
constexpr bool kNoInstance = true;
#else
constexpr bool kNoInstance = false;
#endif

quorvane::vst2::VstIntPtr VSTCALLBACK dispatch(quorvane::vst2::AEffect* effect,
                                               quorvane::vst2::VstInt32 opcode, quorvane::vst2::VstInt32,
                                               quorvane::vst2::VstIntPtr, void* ptr, float) {
    if (opcode == quorvane::vst2::effClose) {
        delete effect;
        return 1;
    }
    if (opcode == quorvane::vst2::effGetEffectName && ptr != nullptr) {
        std::strcpy(static_cast<char*>(ptr), "Fake");
        return 1;
    }
    return 0;
}

[[maybe_unused]] void VSTCALLBACK processMono(quorvane::vst2::AEffect*, float** inputs, float** outputs,
                                              quorvane::vst2::VstInt32 frames) {
    for (quorvane::vst2::VstInt32 i = 0; i < frames; ++i) {
        outputs[0][i] = inputs[0][i];
    }
}

template <typename Sample>
void VSTCALLBACK processStereo(quorvane::vst2::AEffect*, Sample** inputs, Sample** outputs,
                               quorvane::vst2::VstInt32 frames) {
    for (int channel = 0; channel < 2; ++channel) {
        for (quorvane::vst2::VstInt32 i = 0; i < frames; ++i) {
            outputs[channel][i] = inputs[channel][i];
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) quorvane::vst2::AEffect*
VSTPluginMain(quorvane::vst2::AudioMasterCallback) {
    if (kNoInstance) {
        return nullptr;
    }
    auto* effect = new quorvane::vst2::AEffect{};
    effect->magic = quorvane::vst2::kEffectMagic;
    effect->dispatcher = dispatch;
#if defined(FAKE_IDENTITY)
    effect->numInputs = 2;
    effect->numOutputs = 2;
    effect->flags = quorvane::vst2::effFlagsCanReplacing | quorvane::vst2::effFlagsCanDoubleReplacing;
    effect->processReplacing = processStereo<float>;
    effect->processDoubleReplacing = processStereo<double>;
#else
    effect->numInputs = 1;
    effect->numOutputs = 1;
    effect->flags = quorvane::vst2::effFlagsCanReplacing;
    effect->processReplacing = processMono;
#endif
    return effect;
}

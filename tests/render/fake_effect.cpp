// Plug-in libraries that quorvane-render must refuse, built from this one
// file: with FAKE_MONO an effect of one input and one output, with
// FAKE_NO_INSTANCE an entry that answers null.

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

void VSTCALLBACK processMono(quorvane::vst2::AEffect*, float** inputs, float** outputs,
                             quorvane::vst2::VstInt32 frames) {
    for (quorvane::vst2::VstInt32 i = 0; i < frames; ++i) {
        outputs[0][i] = inputs[0][i];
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
    effect->numInputs = 1;
    effect->numOutputs = 1;
    effect->flags = quorvane::vst2::effFlagsCanReplacing;
    effect->processReplacing = processMono;
    return effect;
}

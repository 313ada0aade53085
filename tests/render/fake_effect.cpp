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

vst2::VstIntPtr VSTCALLBACK dispatch(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32,
                                     vst2::VstIntPtr, void* ptr, float) {
    if (opcode == vst2::effClose) {
        delete effect;
        return 1;
    }
    if (opcode == vst2::effGetEffectName && ptr != nullptr) {
        std::strcpy(static_cast<char*>(ptr), "Fake");
        return 1;
    }
    return 0;
}

void VSTCALLBACK processMono(vst2::AEffect*, float** inputs, float** outputs, vst2::VstInt32 frames) {
    for (vst2::VstInt32 i = 0; i < frames; ++i) {
        outputs[0][i] = inputs[0][i];
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::AudioMasterCallback) {
    if (kNoInstance) {
        return nullptr;
    }
    auto* effect = new vst2::AEffect{};
    effect->magic = vst2::kEffectMagic;
    effect->dispatcher = dispatch;
    effect->numInputs = 1;
    effect->numOutputs = 1;
    effect->flags = vst2::effFlagsCanReplacing;
    effect->processReplacing = processMono;
    return effect;
}

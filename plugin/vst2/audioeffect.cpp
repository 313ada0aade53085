/*
 * Implements the C++ base behind the C record through which a VST 2.4 host calls an effect. The
 * constructor fills the record with the entry functions and a pointer to the effect. An entry
 * follows that pointer and forwards the call, either straight to a method for audio and parameter
 * values or to dispatcher for the numbered requests. Most methods here are neutral defaults for a
 * derived effect to replace. The host ends the effect's life with effClose, after which the record
 * is gone too.
 */
#include "plugin/vst2/audioeffect.h"

#include <utility>

#include "plugin/vst2/text.h"

namespace quorvane::vst2 {

namespace {

// This rate and the block size below hold until the host sends effSetSampleRate and
// effSetBlockSize.
constexpr float kDefaultSampleRate = 44100.0f;
constexpr VstInt32 kDefaultBlockSize = 1024;
constexpr VstInt32 kDefaultUniqueID = fourCharCode("NoEf");

// The boundary to the host, for every entry of the record: the call is made
// on the effect behind the record, and whatever the effect throws ends here.
// A record without an effect, or a call that threw, answers zero (0, 0.0f or
// nothing).
template <typename Call>
auto guarded(AEffect* effect, Call call) -> decltype(call(std::declval<AudioEffect&>())) {
    using Result = decltype(call(std::declval<AudioEffect&>()));
    // The constructor stored an AudioEffect pointer in this untyped field, so the cast back must
    // name that same type and not a derived one.
    AudioEffect* self = effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
    if (self != nullptr) {
        try {
            // Nothing may touch self after the call: when the request was effClose, the effect has
            // already been deleted.
            return call(*self);
        } catch (...) {
        }
    }
    // For a call without a result this is void(), which is a valid expression, so one template
    // serves the entries that answer a value and those that do not.
    return Result();
}

VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                    void* ptr, float opt) {
    return guarded(effect,
                   [&](AudioEffect& self) { return self.dispatcher(opcode, index, value, ptr, opt); });
}

// The old accumulating call; no host of VST 2.4 needs it.
void VSTCALLBACK processEntry(AEffect*, float**, float**, VstInt32) {}

void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       VstInt32 sampleFrames) {
    guarded(effect, [&](AudioEffect& self) { self.processReplacing(inputs, outputs, sampleFrames); });
}

void VSTCALLBACK processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                             VstInt32 sampleFrames) {
    guarded(effect, [&](AudioEffect& self) { self.processDoubleReplacing(inputs, outputs, sampleFrames); });
}

void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value) {
    guarded(effect, [&](AudioEffect& self) { self.setParameter(index, value); });
}

float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index) {
    return guarded(effect, [&](AudioEffect& self) { return self.getParameter(index); });
}

} // namespace

// The program and parameter counts are kept twice, in members for the checks made here and in the
// record for the host, so both must stay the same.
AudioEffect::AudioEffect(AudioMasterCallback host, VstInt32 programCount, VstInt32 parameterCount)
    : audioMaster_(host), sampleRate_(kDefaultSampleRate), blockSize_(kDefaultBlockSize),
      numPrograms_(programCount), numParams_(parameterCount), curProgram_(0), effect_() {
    effect_.magic = kEffectMagic;
    effect_.dispatcher = dispatchEntry;
    effect_.process = processEntry;
    effect_.setParameter = setParameterEntry;
    effect_.getParameter = getParameterEntry;
    effect_.numPrograms = programCount;
    effect_.numParams = parameterCount;
    effect_.numInputs = 1;
    effect_.numOutputs = 2;
    // Only 32-bit replacing is announced here. The entry for doubles is filled in below all the
    // same, but the base method behind it does nothing, so an effect that handles doubles
    // overrides it and announces that itself, as Quorvane does with canDoubleReplacing.
    effect_.flags = effFlagsCanReplacing;
    effect_.ioRatio = 1.0f;
    // This is the way back from the record to the effect. The record is a member, so a copied
    // effect would carry a record that still points to the original.
    effect_.object = this;
    effect_.uniqueID = kDefaultUniqueID;
    effect_.version = 1;
    effect_.processReplacing = processReplacingEntry;
    effect_.processDoubleReplacing = processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}

void AudioEffect::setParameter(VstInt32, float) {}

float AudioEffect::getParameter(VstInt32) { return 0.0f; }

void AudioEffect::setProgram(VstInt32 program) {
    // An index out of range keeps the current program. With a program count of 0, as Quorvane
    // passes, every index is refused and the current program stays 0.
    if (program >= 0 && program < numPrograms_) {
        curProgram_ = program;
    }
}

VstInt32 AudioEffect::getProgram() { return curProgram_; }

void AudioEffect::setProgramName(const char*) {}

void AudioEffect::getProgramName(char* name) { copyText(name, "", kVstMaxProgNameLen); }

void AudioEffect::getParameterLabel(VstInt32, char* label) { copyText(label, "", kVstMaxParamStrLen); }

void AudioEffect::getParameterDisplay(VstInt32, char* text) { copyText(text, "", kVstMaxParamStrLen); }

void AudioEffect::getParameterName(VstInt32, char* text) { copyText(text, "", kVstMaxParamStrLen); }

VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }

VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::open() {}

void AudioEffect::close() {}

void AudioEffect::suspend() {}

void AudioEffect::resume() {}

void AudioEffect::setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }

void AudioEffect::setBlockSize(VstInt32 blockSize) { blockSize_ = blockSize; }

// The opcode decides which arguments count: a parameter's number comes in index, a program number
// or block size in value, the sample rate in opt, and texts or chunks through ptr. An opcode
// without a case answers 0.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Requests that hand the effect a buffer or a text are refused when the
    // pointer is null: nothing is read or written then.
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // The effect must have been created with new. The record goes with it, so neither a member
        // nor the host's record pointer may be used after this; the constant answer below needs
        // neither.
        delete this;
        return 1;
    case effSetProgram:
        setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr != nullptr) {
            setProgramName(static_cast<const char*>(ptr));
        }
        return 0;
    case effGetProgramName:
        if (ptr != nullptr) {
            getProgramName(static_cast<char*>(ptr));
        }
        return 0;
    case effGetParamLabel:
        if (ptr != nullptr) {
            getParameterLabel(index, static_cast<char*>(ptr));
        }
        return 0;
    case effGetParamDisplay:
        if (ptr != nullptr) {
            getParameterDisplay(index, static_cast<char*>(ptr));
        }
        return 0;
    case effGetParamName:
        if (ptr != nullptr) {
            getParameterName(index, static_cast<char*>(ptr));
        }
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        // One opcode carries both switches: any value but zero turns processing on, and zero turns
        // it off.
        if (value != 0) {
            resume();
        } else {
            suspend();
        }
        return 0;
    case effGetChunk:
        if (ptr == nullptr) {
            return 0;
        }
        // Here ptr is the address of a pointer that getChunk fills in, and the answer is the
        // chunk's size in bytes. For effSetChunk below, ptr is the data itself and value its size.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        if (ptr == nullptr) {
            return 0;
        }
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (audioMaster_ == nullptr) {
        return 0;
    }
    // The effect's own record goes along so that the host can tell which instance is asking.
    return audioMaster_(&effect_, opcode, index, value, ptr, opt);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state) {
        effect_.flags |= flag;
    } else {
        // Clears only the given bits and keeps the rest: flags 0x31 with flag 0x10 become 0x21.
        effect_.flags &= ~flag;
    }
}

} // namespace quorvane::vst2

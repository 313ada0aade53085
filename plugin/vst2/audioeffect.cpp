#include "plugin/vst2/audioeffect.h"

#include <cmath>
#include <cstdint>

namespace vst2 {

namespace {

constexpr float kDefaultSampleRate = 44100.0f;
constexpr VstInt32 kDefaultBlockSize = 1024;
constexpr VstInt32 kDefaultUniqueID = fourCharCode("NoEf");

AudioEffect* owner(AEffect* effect) {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The record's entry points. Each one is the boundary to the host: whatever
// the effect throws ends here.

VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt) {
    AudioEffect* self = owner(effect);
    if (self == nullptr) {
        return 0;
    }
    try {
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The old accumulating call; no host of VST 2.4 needs it.
void VSTCALLBACK processEntry(AEffect*, float**, float**, VstInt32) {}

void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       VstInt32 sampleFrames) {
    AudioEffect* self = owner(effect);
    if (self == nullptr) {
        return;
    }
    try {
        self->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALLBACK processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                             VstInt32 sampleFrames) {
    AudioEffect* self = owner(effect);
    if (self == nullptr) {
        return;
    }
    try {
        self->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value) {
    AudioEffect* self = owner(effect);
    if (self == nullptr) {
        return;
    }
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index) {
    AudioEffect* self = owner(effect);
    if (self == nullptr) {
        return 0.0f;
    }
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

char digitChar(std::uint32_t digit) { return static_cast<char>('0' + digit); }

// Appends the decimal digits of value, without leading zeros, at text[pos];
// answers the position after the last digit.
int appendDigits(char* text, int pos, std::uint32_t value) {
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = digitChar(value % 10u);
        value /= 10u;
    } while (value != 0u);
    while (count > 0) {
        text[pos++] = reversed[--count];
    }
    return pos;
}

} // namespace

void copyText(char* text, const char* source, VstInt32 limit) {
    if (text == nullptr) {
        return;
    }
    if (limit < 0) {
        limit = 0;
    }
    VstInt32 i = 0;
    if (source != nullptr) {
        for (; i < limit && source[i] != '\0'; ++i) {
            text[i] = source[i];
        }
    }
    for (; i < limit; ++i) {
        text[i] = '\0';
    }
    text[limit] = '\0';
}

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
    effect_.flags = effFlagsCanReplacing;
    effect_.ioRatio = 1.0f;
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
    if (program >= 0 && program < numPrograms_) {
        curProgram_ = program;
    }
}

VstInt32 AudioEffect::getProgram() { return curProgram_; }

void AudioEffect::setProgramName(const char*) {}

void AudioEffect::getProgramName(char* name) { copyText(name, "", kVstMaxProgNameLen); }

void AudioEffect::getParameterLabel(VstInt32, char* label) {
    copyText(label, "", kVstMaxParamStrLen);
}

void AudioEffect::getParameterDisplay(VstInt32, char* text) {
    copyText(text, "", kVstMaxParamStrLen);
}

void AudioEffect::getParameterName(VstInt32, char* text) {
    copyText(text, "", kVstMaxParamStrLen);
}

VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }

VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::open() {}

void AudioEffect::close() {}

void AudioEffect::suspend() {}

void AudioEffect::resume() {}

void AudioEffect::setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }

void AudioEffect::setBlockSize(VstInt32 blockSize) { blockSize_ = blockSize; }

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    // Requests that hand the effect a buffer or a text are refused when the
    // pointer is null: nothing is read or written then.
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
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

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    if (audioMaster_ == nullptr) {
        return 0;
    }
    return audioMaster_(&effect_, opcode, index, value, ptr, opt);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state) {
        effect_.flags |= flag;
    } else {
        effect_.flags &= ~flag;
    }
}

void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen) {
    constexpr VstInt32 kHugeFrom = 100000000;
    char buffer[16];
    if (value >= kHugeFrom) {
        copyText(text, "Huge!", maxLen);
        return;
    }
    int pos = 0;
    // The magnitude in unsigned arithmetic, so that the most negative value
    // has one too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        buffer[pos++] = '-';
        magnitude = 0u - magnitude;
    }
    pos = appendDigits(buffer, pos, magnitude);
    buffer[pos] = '\0';
    copyText(text, buffer, maxLen);
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    constexpr int kPositions = 8;
    double v = static_cast<double>(value);
    if (std::isnan(v)) {
        copyText(text, "NaN", maxLen);
        return;
    }
    // Room for any 32-bit digit string; the limit below keeps it to 8 positions.
    char buffer[16];
    int pos = 0;
    if (v < 0.0) {
        buffer[pos++] = '-';
        v = -v;
    }
    // The integer digits and the point must fit: below 10^7, or 10^6 after a sign.
    const double whole = std::floor(v);
    const double wholeLimit = pos == 0 ? 1.0e7 : 1.0e6;
    if (!(whole < wholeLimit)) {
        copyText(text, "Huge!", maxLen);
        return;
    }
    pos = appendDigits(buffer, pos, static_cast<std::uint32_t>(whole));
    buffer[pos++] = '.';
    // The fraction, scaled so that its kept digits are the integer part, is
    // written from the last position backwards: truncated, never rounded.
    double scale = 1.0;
    for (int i = pos; i < kPositions; ++i) {
        scale *= 10.0;
    }
    double fraction = std::fmod(v, 1.0) * scale;
    for (int i = kPositions - 1; i >= pos; --i) {
        if (fraction <= 0.0) {
            buffer[i] = '0';
        } else {
            buffer[i] = digitChar(static_cast<std::uint32_t>(std::fmod(fraction, 10.0)));
            fraction /= 10.0;
        }
    }
    buffer[kPositions] = '\0';
    copyText(text, buffer, maxLen);
}

} // namespace vst2

/*
 * Connects a VST 2.4 host to the engine. Parameter calls read and write three atomics through a
 * table of member pointers, and the process calls load those values once and pass them with the
 * engine state to processBlock. The same values, as little-endian bytes, are the state a host
 * saves and restores. Parameters can therefore change on one thread while audio runs on another,
 * without a lock.
 */
#include "plugin/quorvane.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/engine.h"
#include "plugin/core/identity.h"
#include "plugin/vst2/text.h"

namespace quorvane {

using vst2::VstInt32;

// The order must follow the parameter indices, because load and store pick the member by the row's
// index. A parameter added without an entry here would leave a null member pointer at its place.
std::atomic<float> Quorvane::*const Quorvane::kValues[kParameterCount] = {
    &Quorvane::consoleType, &Quorvane::drive, &Quorvane::outputLevel};

namespace {

// Hosts recognise a plug-in in a saved project by this number, so changing it would cut existing
// projects off from the effect.
constexpr VstInt32 kUniqueID = vst2::fourCharCode("mwlT");
constexpr const char* kDefaultProgramName = "Default";

// Byte-wise, so that the stored state is the same on a host of any byte order.
void writeLittleEndian(std::uint8_t* bytes, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        // The lowest byte goes first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

float readLittleEndian(const std::uint8_t* bytes) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        // The byte is widened before the shift; left as a byte it would be promoted to a signed
        // int, and 0x80 shifted by 24 does not fit in one.
        bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A loaded value: clamped to the normalised range; not a number (a damaged
// project) gives the default, so that no instance ever computes with NaN.
float loadedValue(float value, float defaultValue) {
    // NaN compares false with both bounds, so without this test it would pass through the clamp
    // unchanged. Infinities need no case of their own: they end at 0 or 1.
    if (std::isnan(value)) {
        return defaultValue;
    }
    if (value < 0.0f) {
        return 0.0f;
    }
    if (value > 1.0f) {
        return 1.0f;
    }
    return value;
}

// The host must hand over two channels each way; a block without them is
// skipped rather than read through a null pointer.
template <typename Sample>
bool hasStereoBuffers(Sample** inputs, Sample** outputs) {
    // The outer pointers are tested first, since the short-circuit is what protects the reads of
    // the channel pointers after them.
    return inputs != nullptr && outputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr &&
           outputs[0] != nullptr && outputs[1] != nullptr;
}

} // namespace

Quorvane::Quorvane(vst2::AudioMasterCallback host)
    : AudioEffectX(host, 0, kParameterCount), capabilities(),
      consoleType(kParameterRows[kConsoleType].defaultValue), drive(kParameterRows[kDrive].defaultValue),
      outputLevel(kParameterRows[kOutput].defaultValue), engineState(), chunk() {
    capabilities.insert("plugAsChannelInsert");
    capabilities.insert("plugAsSend");
    capabilities.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueID);
    canProcessReplacing();
    canDoubleReplacing();
    // Tells the host to save and restore through getChunk and setChunk rather than parameter by
    // parameter.
    programsAreChunks();
    vst2::copyText(programName, kDefaultProgramName, vst2::kVstMaxProgNameLen);
}

Quorvane::~Quorvane() = default;

// The one range check for indices that come from the host. Callers must handle null: they ignore
// the request, or answer 0.0f in getParameter.
const ParameterRow* Quorvane::find(VstInt32 index) {
    if (index < 0 || index >= kParameterCount) {
        return nullptr;
    }
    return &kParameterRows[index];
}

float Quorvane::load(const ParameterRow& info) const {
    // Relaxed order is enough because each value stands alone and publishes no other data. When a
    // host changes several parameters at once, a block may see some of the new values and not yet
    // the others.
    return (this->*kValues[info.index]).load(std::memory_order_relaxed);
}

void Quorvane::store(const ParameterRow& info, float value) {
    (this->*kValues[info.index]).store(value, std::memory_order_relaxed);
}

// The rate and each value are read once per block, so that a change made
// while a block runs takes effect with the next one.
template <typename Sample>
void Quorvane::handOff(Sample** inputs, Sample** outputs, VstInt32 sampleFrames) {
    if (!hasStereoBuffers(inputs, outputs)) {
        // The outputs and the engine state are both left as they were for such a block.
        return;
    }
    const float rate = getSampleRate();
    const float driveValue = load(kParameterRows[kDrive]);
    const float outputValue = load(kParameterRows[kOutput]);
    const float consoleValue = load(kParameterRows[kConsoleType]);
    // The braces hold the values in parameter order, console, drive, output, which is not the
    // order they are loaded in above.
    processBlock(engineState, {consoleValue, driveValue, outputValue}, rate, inputs, outputs, sampleFrames);
}

void Quorvane::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    handOff(inputs, outputs, sampleFrames);
}

void Quorvane::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    handOff(inputs, outputs, sampleFrames);
}

void Quorvane::setParameter(VstInt32 index, float value) {
    if (const ParameterRow* info = find(index)) {
        store(*info, value);
    }
}

float Quorvane::getParameter(VstInt32 index) {
    const ParameterRow* info = find(index);
    return info != nullptr ? load(*info) : 0.0f;
}

void Quorvane::setProgramName(const char* name) {
    if (name != nullptr) {
        vst2::copyText(programName, name, vst2::kVstMaxProgNameLen);
    }
}

void Quorvane::getProgramName(char* name) { vst2::copyText(name, programName, vst2::kVstMaxProgNameLen); }

void Quorvane::getParameterLabel(VstInt32 index, char* label) {
    if (const ParameterRow* info = find(index)) {
        vst2::copyText(label, info->label, vst2::kVstMaxParamStrLen);
    }
}

void Quorvane::getParameterName(VstInt32 index, char* text) {
    if (const ParameterRow* info = find(index)) {
        vst2::copyText(text, info->name, vst2::kVstMaxParamStrLen);
    }
}

void Quorvane::getParameterDisplay(VstInt32 index, char* text) {
    const ParameterRow* info = find(index);
    if (info == nullptr || text == nullptr) {
        return;
    }
    const float value = load(*info);
    switch (info->display) {
    case DisplayRule::ConsoleName:
        // An index outside the table shows nothing.
        if (const char* name = consoleNameShown(value)) {
            vst2::copyText(text, name, vst2::kVstMaxParamStrLen);
        }
        return;
    case DisplayRule::WholePercent:
        // setParameter stores what the host sends as it is, so NaN can arrive here. It has no
        // whole percentage and gets a text of its own.
        if (std::isnan(value)) {
            vst2::copyText(text, "NaN", vst2::kVstMaxParamStrLen);
        } else {
            vst2::int2string(drivePercentShown(value), text, vst2::kVstMaxParamStrLen);
        }
        return;
    case DisplayRule::Decimal:
        vst2::float2string(value, text, vst2::kVstMaxParamStrLen);
        return;
    }
}

// The host receives a pointer to the member chunk, not a copy to free. It stays valid as long as
// the effect does, and the next call overwrites the bytes. The flag that separates a bank from a
// single program is ignored, since both would hold the same values.
VstInt32 Quorvane::getChunk(void** data, bool) {
    if (data == nullptr) {
        return 0;
    }
    for (const ParameterRow& info : kParameterRows) {
        // Each value takes four bytes at four times its index, so index 2 fills bytes 8 to 11.
        // setChunk relies on the same layout.
        writeLittleEndian(chunk + 4 * info.index, load(info));
    }
    *data = chunk;
    return kChunkSize;
}

VstInt32 Quorvane::setChunk(void* data, VstInt32 byteSize, bool) {
    // Reading 12 bytes from a shorter block would read the host's memory
    // beyond it: such a block is refused whole.
    if (data == nullptr || byteSize < kChunkSize) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (const ParameterRow& info : kParameterRows) {
        // Each value is cleaned before it is stored, so 1.5 is restored as 1.0. A block longer
        // than kChunkSize is accepted and its extra bytes are ignored.
        store(info, loadedValue(readLittleEndian(bytes + 4 * info.index), info.defaultValue));
    }
    return 0;
}

bool Quorvane::getEffectName(char* name) {
    return vst2::copyText(name, kEffectName, vst2::kVstMaxEffectNameLen);
}

bool Quorvane::getVendorString(char* text) {
    return vst2::copyText(text, kVendorString, vst2::kVstMaxVendorStrLen);
}

bool Quorvane::getProductString(char* text) {
    return vst2::copyText(text, kProductString, vst2::kVstMaxProductStrLen);
}

VstInt32 Quorvane::getVendorVersion() { return kVendorVersion; }

// Answers 1 for a name in the set and -1 for every other text. The match is exact, including case.
VstInt32 Quorvane::canDo(const char* text) {
    if (text == nullptr) {
        return -1;
    }
    return capabilities.find(std::string_view(text)) != capabilities.end() ? 1 : -1;
}

VstInt32 Quorvane::getPlugCategory() { return vst2::kPlugCategEffect; }

} // namespace quorvane

namespace quorvane::vst2 {

AudioEffect* createEffectInstance(AudioMasterCallback audioMaster) {
    return createEffect<quorvane::Quorvane>(audioMaster);
}

} // namespace quorvane::vst2

#include "plugin/vst3/component.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quorvane::vst3 {

namespace {

constexpr int32 kMaxChangeQueues = 16;

// An ASCII text into a UTF-16 field, cut to fit and always terminated.
template <std::size_t N>
void copyText(char16 (&field)[N], const char* text) {
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < N; ++i) {
        field[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    }
    for (; i < N; ++i) {
        field[i] = 0;
    }
}

const ParameterRow* rowOf(ParamID id) {
    return id < static_cast<ParamID>(kParameterCount) ? &kParameterRows[id] : nullptr;
}

// The engine value a host's normalised value gives: the value at which the
// VST 2.4 build shows the text this layer shows for it.
float engineValueForNormalized(Parameter parameter, double normalized) {
    return engineValueForPlain(parameter, plainForNormalized(parameter, normalized));
}

double normalizedForEngineValue(Parameter parameter, float value) {
    return normalizedForPlain(parameter, plainForEngineValue(parameter, value));
}

// Exactly count bytes through a stream that may move fewer at a time; false
// when it refuses or ends first.
bool readAll(IBStream* stream, std::uint8_t* bytes, int32 count) {
    int32 done = 0;
    while (done < count) {
        int32 moved = 0;
        if (stream->read(bytes + done, count - done, &moved) != kResultOk || moved <= 0 ||
            moved > count - done) {
            return false;
        }
        done += moved;
    }
    return true;
}

bool writeAll(IBStream* stream, std::uint8_t* bytes, int32 count) {
    int32 done = 0;
    while (done < count) {
        int32 moved = 0;
        if (stream->write(bytes + done, count - done, &moved) != kResultOk || moved <= 0 ||
            moved > count - done) {
            return false;
        }
        done += moved;
    }
    return true;
}

// The channel table of a bus list's first (main) bus in the block's sample
// size, or null when there is none.
template <typename Sample>
Sample** channelsOf(AudioBusBuffers* buses, int32 count);

template <>
float** channelsOf<float>(AudioBusBuffers* buses, int32 count) {
    return count > 0 && buses != nullptr && buses[0].numChannels > 0 ? buses[0].channelBuffers32 : nullptr;
}

template <>
double** channelsOf<double>(AudioBusBuffers* buses, int32 count) {
    return count > 0 && buses != nullptr && buses[0].numChannels > 0 ? buses[0].channelBuffers64 : nullptr;
}

// Channel c of a pair from frame `from`, or null where the host gave none.
template <typename Sample>
Sample* channelFrom(Sample** channels, int32 channelCount, int c, int32 from) {
    if (channels == nullptr || c >= channelCount || channels[c] == nullptr) {
        return nullptr;
    }
    return channels[c] + from;
}

// By the bits, not by a comparison, so that a host's denormals-are-zero
// mode cannot call a block of subnormal samples silent.
template <typename Sample>
bool isSilent(const Sample* channel, int32 frames) {
    using Bits = std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>;
    constexpr Bits kMagnitude = ~Bits{0} >> 1;
    if (channel == nullptr) {
        return false;
    }
    for (int32 i = 0; i < frames; ++i) {
        Bits bits = 0;
        std::memcpy(&bits, &channel[i], sizeof bits);
        if ((bits & kMagnitude) != 0) {
            return false;
        }
    }
    return true;
}

// Whether a block brings values to map: only then does the layer itself
// compute anything in floating point (the engine pins its own state for
// the samples), so a block without changes pays for the pinning once.
bool carriesChanges(const ProcessData& data) {
    return data.inputParameterChanges != nullptr && data.inputParameterChanges->getParameterCount() > 0;
}

// One host queue as the block is split: the next point not yet applied.
struct ChangeCursor {
    IParamValueQueue* queue;
    Parameter parameter;
    int32 points;
    int32 next;
    int32 offset; // of point next
    double value;
};

bool loadPoint(ChangeCursor& cursor) {
    while (cursor.next < cursor.points) {
        if (cursor.queue->getPoint(cursor.next, cursor.offset, cursor.value) == kResultOk) {
            return true;
        }
        ++cursor.next; // a point the host cannot give is no change
    }
    return false;
}

} // namespace

Component::~Component() {
    if (handler_ != nullptr) {
        handler_->release();
    }
}

tresult Component::queryInterface(const TUID iid, void** object) {
    if (object == nullptr) {
        return kInvalidArgument;
    }
    *object = nullptr;
    if (iid == nullptr) {
        return kInvalidArgument;
    }
    if (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPluginBaseIid) || sameUid(iid, kIComponentIid)) {
        *object = static_cast<IComponent*>(this);
    } else if (sameUid(iid, kIAudioProcessorIid)) {
        *object = static_cast<IAudioProcessor*>(this);
    } else if (sameUid(iid, kIEditControllerIid)) {
        *object = static_cast<IEditController*>(this);
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 Component::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Component::release() {
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult Component::initialize(FUnknown*) {
    ++initializations_;
    return kResultOk;
}

tresult Component::terminate() {
    if (initializations_ > 0 && --initializations_ == 0 && handler_ != nullptr) {
        handler_->release();
        handler_ = nullptr;
    }
    return kResultOk;
}

// A single component: there is no controller class to create.
tresult Component::getControllerClassId(TUID classId) {
    if (classId != nullptr) {
        std::memset(classId, 0, sizeof(TUID));
    }
    return kResultFalse;
}

tresult Component::setIoMode(int32) { return kNotImplemented; }

int32 Component::getBusCount(int32 type, int32 direction) {
    return type == kAudio && (direction == kDirectionInput || direction == kDirectionOutput) ? 1 : 0;
}

tresult Component::getBusInfo(int32 type, int32 direction, int32 index, BusInfo& bus) {
    if (type != kAudio || (direction != kDirectionInput && direction != kDirectionOutput) || index != 0) {
        return kInvalidArgument;
    }
    bus.mediaType = kAudio;
    bus.direction = direction;
    bus.channelCount = 2;
    copyText(bus.name, direction == kDirectionInput ? "Stereo In" : "Stereo Out");
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    return kResultOk;
}

tresult Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult Component::activateBus(int32 type, int32 direction, int32 index, TBool) {
    return type == kAudio && (direction == kDirectionInput || direction == kDirectionOutput) && index == 0
               ? kResultOk
               : kInvalidArgument;
}

// Switching on after being off is a restart: the channel forgets its
// history, as a new instance would have none (the noise words run on).
tresult Component::setActive(TBool state) {
    const bool on = state != 0;
    if (on && !active_) {
        effect_.clearHistory();
    }
    active_ = on;
    return kResultOk;
}

tresult Component::setEffectState(IBStream* state) {
    if (state == nullptr) {
        return kInvalidArgument;
    }
    std::uint8_t bytes[Effect::kStateSize];
    if (!readAll(state, bytes, static_cast<int32>(sizeof bytes))) {
        return kResultFalse;
    }
    const ArithmeticScope arithmetic;
    return effect_.loadState(bytes, sizeof bytes) ? kResultOk : kResultFalse;
}

tresult Component::getEffectState(IBStream* state) {
    if (state == nullptr) {
        return kInvalidArgument;
    }
    std::uint8_t bytes[Effect::kStateSize];
    effect_.saveState(bytes);
    return writeAll(state, bytes, static_cast<int32>(sizeof bytes)) ? kResultOk : kResultFalse;
}

tresult Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr) || numIns < 0 ||
        numOuts < 0) {
        return kInvalidArgument;
    }
    return numIns == 1 && numOuts == 1 && inputs[0] == kStereo && outputs[0] == kStereo ? kResultTrue
                                                                                        : kResultFalse;
}

tresult Component::getBusArrangement(int32 direction, int32 index, SpeakerArrangement& arr) {
    if ((direction != kDirectionInput && direction != kDirectionOutput) || index != 0) {
        return kInvalidArgument;
    }
    arr = kStereo;
    return kResultOk;
}

tresult Component::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 Component::getLatencySamples() { return 0; }

tresult Component::setupProcessing(ProcessSetup& setup) {
    const ArithmeticScope arithmetic;
    if ((setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64) ||
        setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate)) {
        return kInvalidArgument;
    }
    effect_.setSampleRate(static_cast<float>(setup.sampleRate));
    sampleSize_.store(setup.symbolicSampleSize, std::memory_order_relaxed);
    maxBlock_.store(setup.maxSamplesPerBlock, std::memory_order_relaxed);
    setUp_.store(true, std::memory_order_release);
    return kResultOk;
}

tresult Component::setProcessing(TBool) { return kResultOk; }

tresult Component::process(ProcessData& data) {
    if (!carriesChanges(data)) {
        return processBlock(data);
    }
    // First, before any arithmetic: the values' mapping rounds as the
    // engine does, and the host's state comes back as it was.
    const ArithmeticScope arithmetic;
    return processBlock(data);
}

tresult Component::processBlock(ProcessData& data) {
    if (!setUp_.load(std::memory_order_acquire)) {
        return kNotInitialized;
    }
    if (data.symbolicSampleSize != sampleSize_.load(std::memory_order_relaxed) || data.numSamples < 0 ||
        data.numSamples > maxBlock_.load(std::memory_order_relaxed)) {
        return kInvalidArgument;
    }
    if (data.symbolicSampleSize == kSample64) {
        run(data, channelsOf<double>(data.inputs, data.numInputs),
            channelsOf<double>(data.outputs, data.numOutputs));
    } else {
        run(data, channelsOf<float>(data.inputs, data.numInputs),
            channelsOf<float>(data.outputs, data.numOutputs));
    }
    return kResultOk;
}

// The block is split at each change point, and each piece goes to the
// effect with the values in force there: the engine's output does not depend
// on where blocks end, so this sounds as a VST 2.4 host that ended its block
// at each change. A change at or beyond the block's end holds from the next.
template <typename Sample>
void Component::run(ProcessData& data, Sample** inputs, Sample** outputs) {
    ChangeCursor cursors[kMaxChangeQueues];
    int32 cursorCount = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 i = 0; i < queues && cursorCount < kMaxChangeQueues; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr || rowOf(queue->getParameterId()) == nullptr) {
                continue;
            }
            ChangeCursor cursor{
                queue, static_cast<Parameter>(queue->getParameterId()), queue->getPointCount(), 0, 0, 0.0};
            if (loadPoint(cursor)) {
                cursors[cursorCount++] = cursor;
            }
        }
    }
    const auto apply = [this](const ChangeCursor& cursor) {
        // Not a number is no value at all; beyond 0..1 is the nearest end.
        if (std::isfinite(cursor.value)) {
            effect_.setValue(cursor.parameter, engineValueForNormalized(cursor.parameter, cursor.value));
        }
    };

    const int32 frames = data.numSamples;
    const int32 inputChannels = data.numInputs > 0 && data.inputs != nullptr ? data.inputs[0].numChannels : 0;
    const int32 outputChannels =
        data.numOutputs > 0 && data.outputs != nullptr ? data.outputs[0].numChannels : 0;
    int32 done = 0;
    for (;;) {
        int32 end = frames;
        for (int32 i = 0; i < cursorCount; ++i) {
            ChangeCursor& cursor = cursors[i];
            while (cursor.next < cursor.points && cursor.offset <= done) {
                apply(cursor);
                ++cursor.next;
                loadPoint(cursor);
            }
            if (cursor.next < cursor.points && cursor.offset < end) {
                end = cursor.offset;
            }
        }
        if (done >= frames) {
            break;
        }
        Sample* in[2] = {channelFrom(inputs, inputChannels, 0, done),
                         channelFrom(inputs, inputChannels, 1, done)};
        Sample* out[2] = {channelFrom(outputs, outputChannels, 0, done),
                          channelFrom(outputs, outputChannels, 1, done)};
        effect_.process(inputs != nullptr ? in : nullptr, outputs != nullptr ? out : nullptr, end - done);
        done = end;
    }
    for (int32 i = 0; i < cursorCount; ++i) {
        ChangeCursor& cursor = cursors[i];
        while (cursor.next < cursor.points) {
            apply(cursor);
            ++cursor.next;
            loadPoint(cursor);
        }
    }

    if (outputs != nullptr && frames > 0) {
        uint64 silence = 0;
        for (int c = 0; c < 2 && c < outputChannels; ++c) {
            if (isSilent(outputs[c], frames)) {
                silence |= uint64{1} << c;
            }
        }
        data.outputs[0].silenceFlags = silence;
    }
}

uint32 Component::getTailSamples() { return 0; }

tresult Component::setComponentState(IBStream* state) {
    if (state == nullptr) {
        return kInvalidArgument;
    }
    std::uint8_t bytes[Effect::kStateSize];
    float values[kParameterCount];
    if (!readAll(state, bytes, static_cast<int32>(sizeof bytes))) {
        return kResultFalse;
    }
    const ArithmeticScope arithmetic;
    if (!Effect::valuesInState(bytes, sizeof bytes, values)) {
        return kResultFalse;
    }
    for (const ParameterRow& row : kParameterRows) {
        controllerValues_[row.index] = normalizedForEngineValue(row.index, values[row.index]);
    }
    return kResultOk;
}

tresult Component::setControllerState(IBStream*) { return kResultOk; }

tresult Component::getControllerState(IBStream*) { return kResultOk; }

int32 Component::getParameterCount() { return kParameterCount; }

tresult Component::getParameterInfo(int32 index, ParameterInfo& info) {
    const ParameterRow* row = parameterRow(index);
    if (row == nullptr) {
        return kInvalidArgument;
    }
    const ArithmeticScope arithmetic;
    info.id = static_cast<ParamID>(row->index);
    copyText(info.title, row->name);
    copyText(info.shortTitle, row->shortName);
    copyText(info.units, row->label);
    info.stepCount = row->stepCount;
    info.defaultNormalizedValue = normalizedForPlain(row->index, plainDefault(row->index));
    info.unitId = 0; // the root unit
    info.flags = kCanAutomate | (row->display == DisplayRule::ConsoleName ? kIsList : 0);
    return kResultOk;
}

tresult Component::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    const ParameterRow* row = rowOf(id);
    if (row == nullptr || string == nullptr) {
        return kInvalidArgument;
    }
    const ArithmeticScope arithmetic;
    const ValueText text =
        textForEngineValue(row->index, engineValueForNormalized(row->index, valueNormalized));
    for (int i = 0; i < 128; ++i) {
        string[i] =
            i < ValueText::kCapacity ? static_cast<char16>(static_cast<unsigned char>(text.text[i])) : 0;
        if (string[i] == 0) {
            break;
        }
    }
    string[127] = 0;
    return kResultOk;
}

tresult Component::getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) {
    const ParameterRow* row = rowOf(id);
    if (row == nullptr || string == nullptr) {
        return kInvalidArgument;
    }
    // Our texts are ASCII; any other character makes a text we cannot read.
    char text[128];
    for (int i = 0;; ++i) {
        if (i == 127 || string[i] > 0x7F) {
            return kResultFalse;
        }
        text[i] = static_cast<char>(string[i]);
        if (string[i] == 0) {
            break;
        }
    }
    const ArithmeticScope arithmetic;
    float value = 0.0f;
    if (!engineValueForText(row->index, text, value)) {
        return kResultFalse;
    }
    valueNormalized = normalizedForEngineValue(row->index, value);
    return kResultOk;
}

ParamValue Component::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const ParameterRow* row = rowOf(id);
    return row != nullptr ? plainForNormalized(row->index, valueNormalized) : valueNormalized;
}

ParamValue Component::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const ParameterRow* row = rowOf(id);
    return row != nullptr ? normalizedForPlain(row->index, plainValue) : plainValue;
}

ParamValue Component::getParamNormalized(ParamID id) {
    const ParameterRow* row = rowOf(id);
    return row != nullptr ? controllerValues_[row->index] : 0.0;
}

tresult Component::setParamNormalized(ParamID id, ParamValue value) {
    const ParameterRow* row = rowOf(id);
    if (row == nullptr || std::isnan(value)) {
        return kInvalidArgument;
    }
    const ArithmeticScope arithmetic;
    controllerValues_[row->index] = std::fmin(std::fmax(value, 0.0), 1.0);
    return kResultOk;
}

tresult Component::setComponentHandler(IComponentHandler* handler) {
    if (handler != nullptr) {
        handler->addRef();
    }
    if (handler_ != nullptr) {
        handler_->release();
    }
    handler_ = handler;
    return kResultOk;
}

FUnknown* Component::createView(FIDString) { return nullptr; }

} // namespace quorvane::vst3

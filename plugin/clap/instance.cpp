#include "plugin/clap/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace quorvane::clap {

namespace {

// A parameter's CLAP id is its index.
bool parameterFor(Id id, Parameter& parameter) {
    if (id >= static_cast<Id>(kParameterCount)) {
        return false;
    }
    parameter = static_cast<Parameter>(id);
    return true;
}

// A rate the engine can use: positive and finite as a 32-bit float.
bool usableRate(double rate) {
    return rate > 0.0 && rate <= static_cast<double>(std::numeric_limits<float>::max());
}

// What CLAP requires of every host record; a plug-in that never calls them
// still refuses a host without them, which would fail the first plug-in
// that does.
bool usableHost(const Host* host) {
    return host != nullptr && versionIsCompatible(host->clapVersion) && host->getExtension != nullptr &&
           host->requestRestart != nullptr && host->requestProcess != nullptr &&
           host->requestCallback != nullptr;
}

// text, truncated to fit capacity bytes with its terminator.
void copyText(const char* text, char* buffer, std::uint32_t capacity) {
    const std::size_t length = std::min<std::size_t>(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// The events of a list a host may have left incomplete: none.
std::uint32_t eventCount(const InputEvents* events) {
    return events != nullptr && events->size != nullptr && events->get != nullptr ? events->size(events) : 0;
}

// Zeros in every channel the buffer has, in whichever precision it carries:
// what a host finds in outputs the plug-in could not compute.
void silence(AudioBuffer* buffer, std::uint32_t frames) {
    if (buffer == nullptr) {
        return;
    }
    for (std::uint32_t channel = 0; channel < buffer->channelCount; ++channel) {
        if (buffer->data32 != nullptr && buffer->data32[channel] != nullptr) {
            std::fill(buffer->data32[channel], buffer->data32[channel] + frames, 0.0f);
        }
        if (buffer->data64 != nullptr && buffer->data64[channel] != nullptr) {
            std::fill(buffer->data64[channel], buffer->data64[channel] + frames, 0.0);
        }
    }
    buffer->constantMask = 0;
}

// The stereo pair of a buffer in one precision, or null when the buffer
// does not carry two channels of it.
template <typename Sample>
Sample* const* stereoChannels(const AudioBuffer* buffer);
template <>
float* const* stereoChannels<float>(const AudioBuffer* buffer) {
    return buffer != nullptr && buffer->channelCount >= 2 ? buffer->data32 : nullptr;
}
template <>
double* const* stereoChannels<double>(const AudioBuffer* buffer) {
    return buffer != nullptr && buffer->channelCount >= 2 ? buffer->data64 : nullptr;
}

} // namespace

const PluginAudioPorts Instance::kAudioPorts = {audioPortCount, audioPortInfo};
const PluginParams Instance::kParams = {paramCount, paramInfo, paramValue, valueToText, textToValue, flush};
const PluginState Instance::kState = {save, load};

Instance::Instance(const PluginDescriptor* descriptor)
    : record_{descriptor,      this,           init,  destroy, activate,     deactivate,
              startProcessing, stopProcessing, reset, process, getExtension, onMainThread},
      effect_() {}

const Plugin* Instance::create(const PluginDescriptor* descriptor, const Host* host) {
    if (!usableHost(host)) {
        return nullptr;
    }
    // Nothing of the host is kept: the plug-in asks it for no extension.
    Instance* instance = new (std::nothrow) Instance(descriptor);
    return instance != nullptr ? &instance->record_ : nullptr;
}

Instance* Instance::from(const Plugin* plugin) {
    if (plugin == nullptr || plugin->pluginData == nullptr) {
        return nullptr;
    }
    auto* instance = static_cast<Instance*>(plugin->pluginData);
    return &instance->record_ == plugin ? instance : nullptr;
}

// --- clap_plugin -----------------------------------------------------------

bool Instance::init(const Plugin* plugin) { return from(plugin) != nullptr; }

void Instance::destroy(const Plugin* plugin) { delete from(plugin); }

bool Instance::activate(const Plugin* plugin, double sampleRate, std::uint32_t, std::uint32_t) {
    Instance* self = from(plugin);
    const ArithmeticScope arithmetic;
    if (self == nullptr || self->active_ || !usableRate(sampleRate)) {
        return false;
    }
    self->effect_.setSampleRate(static_cast<float>(sampleRate));
    // Activation starts from a new instance's memories, as a host that
    // re-enables a plug-in expects; the noise words run on.
    self->effect_.clearHistory();
    self->active_ = true;
    return true;
}

void Instance::deactivate(const Plugin* plugin) {
    if (Instance* self = from(plugin)) {
        self->active_ = false;
    }
}

bool Instance::startProcessing(const Plugin* plugin) {
    const Instance* self = from(plugin);
    return self != nullptr && self->active_;
}

void Instance::stopProcessing(const Plugin*) {}

void Instance::reset(const Plugin* plugin) {
    if (Instance* self = from(plugin)) {
        const ArithmeticScope arithmetic;
        self->effect_.clearHistory();
    }
}

ProcessStatus Instance::process(const Plugin* plugin, const Process* process) {
    Instance* self = from(plugin);
    if (self == nullptr || process == nullptr) {
        return kProcessError;
    }
    // The engine pins its floating-point state for the samples itself; the
    // layer's own arithmetic is on the events' values. So the scope is
    // opened for a call with events, and a call without pays for the
    // engine's scope alone, as a VST 2.4 block does.
    if (eventCount(process->inEvents) == 0) {
        return self->run(*process);
    }
    const ArithmeticScope arithmetic;
    return self->run(*process);
}

const void* Instance::getExtension(const Plugin* plugin, const char* id) {
    if (from(plugin) == nullptr || id == nullptr) {
        return nullptr;
    }
    if (std::strcmp(id, kExtAudioPorts) == 0) {
        return &kAudioPorts;
    }
    if (std::strcmp(id, kExtParams) == 0) {
        return &kParams;
    }
    if (std::strcmp(id, kExtState) == 0) {
        return &kState;
    }
    return nullptr;
}

void Instance::onMainThread(const Plugin*) {}

// --- processing ------------------------------------------------------------

ProcessStatus Instance::run(const Process& process) {
    AudioBuffer* output = process.audioOutputsCount > 0 ? process.audioOutputs : nullptr;
    const AudioBuffer* input = process.audioInputsCount > 0 ? process.audioInputs : nullptr;
    const std::uint32_t frames = process.framesCount;
    if (frames > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        // Beyond what activate allows; no buffer of it can be trusted.
        return kProcessError;
    }
    if (!active_) {
        // No rate has been given: nothing to compute with.
        silence(output, frames);
        applyAll(process.inEvents);
        return kProcessError;
    }
    // The precision is the output's; an input of the other one is missing
    // (the effect then writes silence).
    if (double* const* out64 = stereoChannels<double>(output)) {
        runSplit<double>(stereoChannels<double>(input), out64, frames, process.inEvents);
    } else if (float* const* out32 = stereoChannels<float>(output)) {
        runSplit<float>(stereoChannels<float>(input), out32, frames, process.inEvents);
    } else {
        silence(output, frames);
        applyAll(process.inEvents);
        return output == nullptr ? kProcessContinue : kProcessError;
    }
    // Only the pair is ours; whatever more the host gave gets silence. The
    // output always carries noise words: never constant.
    for (std::uint32_t channel = 2; channel < output->channelCount; ++channel) {
        if (output->data32 != nullptr && output->data32[channel] != nullptr) {
            std::fill(output->data32[channel], output->data32[channel] + frames, 0.0f);
        }
        if (output->data64 != nullptr && output->data64[channel] != nullptr) {
            std::fill(output->data64[channel], output->data64[channel] + frames, 0.0);
        }
    }
    output->constantMask = 0;
    return kProcessContinue;
}

// The block in pieces that end where a parameter changes, so that each
// change takes effect at its frame. The host sorts the events by time; one
// that is earlier than the frame reached takes effect there, one beyond the
// block at its end (for the next block).
template <typename Sample>
void Instance::runSplit(const Sample* const* inputs, Sample* const* outputs, std::uint32_t frames,
                        const InputEvents* events) {
    const std::uint32_t count = eventCount(events);
    std::uint32_t done = 0;
    std::uint32_t next = 0;
    const EventHeader* pending = nullptr;
    for (;;) {
        for (; next < count; ++next) {
            pending = events->get(events, next);
            if (pending != nullptr && pending->time > done) {
                break;
            }
            apply(pending);
            pending = nullptr;
        }
        if (done >= frames) {
            break;
        }
        const std::uint32_t end = pending != nullptr ? std::min(frames, pending->time) : frames;
        const std::int32_t length = static_cast<std::int32_t>(end - done);
        Sample* out[2] = {outputs[0] + done, outputs[1] + done};
        if (inputs != nullptr) {
            const Sample* in[2] = {inputs[0] + done, inputs[1] + done};
            effect_.process(in, out, length);
        } else {
            effect_.process(static_cast<const Sample* const*>(nullptr), out, length);
        }
        done = end;
    }
    for (; next < count; ++next) {
        apply(events->get(events, next));
    }
}

void Instance::apply(const EventHeader* event) {
    if (event == nullptr || event->spaceId != kCoreEventSpaceId || event->type != kEventParamValue ||
        event->size < sizeof(EventParamValue)) {
        return;
    }
    const auto* change = reinterpret_cast<const EventParamValue*>(event);
    Parameter parameter;
    // A value that is not a finite number is no setting at all: the
    // parameter keeps what it had. A finite one is clamped to the range.
    if (!parameterFor(change->paramId, parameter) || !std::isfinite(change->value)) {
        return;
    }
    effect_.setPlainValue(parameter, change->value);
}

void Instance::applyAll(const InputEvents* events) {
    const std::uint32_t count = eventCount(events);
    for (std::uint32_t i = 0; i < count; ++i) {
        apply(events->get(events, i));
    }
}

// --- clap.audio-ports ------------------------------------------------------

std::uint32_t Instance::audioPortCount(const Plugin* plugin, bool) { return from(plugin) != nullptr ? 1 : 0; }

bool Instance::audioPortInfo(const Plugin* plugin, std::uint32_t index, bool isInput, AudioPortInfo* info) {
    if (from(plugin) == nullptr || index != 0 || info == nullptr) {
        return false;
    }
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copyText(isInput ? "Stereo In" : "Stereo Out", info->name, sizeof info->name);
    // Both precisions, the same on both sides of the pair.
    info->flags = kAudioPortIsMain | kAudioPortSupports64Bits | kAudioPortRequiresCommonSampleSize;
    info->channelCount = 2;
    info->portType = kPortStereo;
    info->inPlacePair = 0; // the port of the same id on the other side
    return true;
}

// --- clap.params -----------------------------------------------------------

std::uint32_t Instance::paramCount(const Plugin* plugin) {
    return from(plugin) != nullptr ? static_cast<std::uint32_t>(kParameterCount) : 0;
}

bool Instance::paramInfo(const Plugin* plugin, std::uint32_t index, ParamInfo* info) {
    const ParameterRow* row = parameterRow(
        index < static_cast<std::uint32_t>(kParameterCount) ? static_cast<std::int32_t>(index) : -1);
    if (from(plugin) == nullptr || row == nullptr || info == nullptr) {
        return false;
    }
    const ArithmeticScope arithmetic;
    std::memset(info, 0, sizeof *info);
    info->id = static_cast<Id>(row->index);
    info->flags = kParamIsAutomatable;
    if (row->stepCount > 0) {
        // Console Type: one step per voicing, each with its name.
        info->flags |= kParamIsStepped;
        if (row->display == DisplayRule::ConsoleName) {
            info->flags |= kParamIsEnum;
        }
    }
    info->cookie = nullptr;
    copyText(row->name, info->name, sizeof info->name);
    info->minValue = row->plainMinimum;
    info->maxValue = row->plainMaximum;
    info->defaultValue = plainDefault(row->index);
    return true;
}

bool Instance::paramValue(const Plugin* plugin, Id id, double* value) {
    Instance* self = from(plugin);
    Parameter parameter;
    if (self == nullptr || !parameterFor(id, parameter) || value == nullptr) {
        return false;
    }
    const ArithmeticScope arithmetic;
    *value = self->effect_.plainValue(parameter);
    return true;
}

bool Instance::valueToText(const Plugin* plugin, Id id, double value, char* buffer, std::uint32_t capacity) {
    Parameter parameter;
    if (from(plugin) == nullptr || !parameterFor(id, parameter) || buffer == nullptr || capacity == 0) {
        return false;
    }
    const ArithmeticScope arithmetic;
    if (!std::isfinite(value)) {
        return false;
    }
    // The text of the value the engine would get; the unit after it, as
    // CLAP has no field of its own for one.
    const ValueText text = textForEngineValue(parameter, engineValueForPlain(parameter, value));
    const char* unit = kParameterRows[parameter].label;
    char shown[ValueText::kCapacity + 8] = {};
    std::strncpy(shown, text.text, ValueText::kCapacity);
    if (unit[0] != '\0') {
        std::strncat(shown, " ", sizeof shown - std::strlen(shown) - 1);
        std::strncat(shown, unit, sizeof shown - std::strlen(shown) - 1);
    }
    copyText(shown, buffer, capacity);
    return true;
}

bool Instance::textToValue(const Plugin* plugin, Id id, const char* text, double* value) {
    Parameter parameter;
    if (from(plugin) == nullptr || !parameterFor(id, parameter) || text == nullptr || value == nullptr) {
        return false;
    }
    const ArithmeticScope arithmetic;
    float engineValue = 0.0f;
    if (!engineValueForText(parameter, text, engineValue)) {
        return false;
    }
    *value = plainForEngineValue(parameter, engineValue);
    return true;
}

void Instance::flush(const Plugin* plugin, const InputEvents* in, const OutputEvents*) {
    if (Instance* self = from(plugin)) {
        const ArithmeticScope arithmetic;
        self->applyAll(in);
    }
}

// --- clap.state ------------------------------------------------------------

// The 12 bytes, in as many writes as the stream takes; a stream that takes
// nothing, fails, or claims more than it was given, fails the save.
bool Instance::save(const Plugin* plugin, const OutputStream* stream) {
    Instance* self = from(plugin);
    if (self == nullptr || stream == nullptr || stream->write == nullptr) {
        return false;
    }
    std::uint8_t bytes[Effect::kStateSize];
    self->effect_.saveState(bytes);
    std::uint64_t written = 0;
    while (written < sizeof bytes) {
        const std::uint64_t remaining = sizeof bytes - written;
        const std::int64_t put = stream->write(stream, bytes + written, remaining);
        if (put <= 0 || static_cast<std::uint64_t>(put) > remaining) {
            return false;
        }
        written += static_cast<std::uint64_t>(put);
    }
    return true;
}

// The 12 bytes, in as many reads as the stream gives them; a stream that
// ends early, fails, or claims more than was asked is refused, and the
// values stay as they were.
bool Instance::load(const Plugin* plugin, const InputStream* stream) {
    Instance* self = from(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr) {
        return false;
    }
    std::uint8_t bytes[Effect::kStateSize] = {};
    std::uint64_t got = 0;
    while (got < sizeof bytes) {
        const std::uint64_t remaining = sizeof bytes - got;
        const std::int64_t read = stream->read(stream, bytes + got, remaining);
        if (read <= 0 || static_cast<std::uint64_t>(read) > remaining) {
            return false;
        }
        got += static_cast<std::uint64_t>(read);
    }
    const ArithmeticScope arithmetic;
    return self->effect_.loadState(bytes, sizeof bytes);
}

} // namespace quorvane::clap

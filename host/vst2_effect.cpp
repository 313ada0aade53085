// The VST 2.4 backend of the format-neutral face: a Library and its
// Instances (host.h) behind Plugin and Effect.

#include <algorithm>

#include "host/effect.h"
#include "host/host.h"

namespace quorvane::host {

namespace {

// Drives one VST 2.4 instance through the neutral face. A start checks the wanted precision
// against the plug-in's record, then passes rate and block size to the Instance and switches it
// on. Both process overloads lead to the run template, which cuts a block wherever a parameter
// changes. Parameter values live in the plug-in and are asked for each time; none is kept here.
// The effect owns its Instance, so destruction suspends a running plug-in first and closes it
// after.
class Vst2Effect final : public Effect {
public:
    explicit Vst2Effect(std::unique_ptr<Instance> instance) : instance_(std::move(instance)) {}
    ~Vst2Effect() override { stop(); }

    Format format() const override { return Format::Vst2; }

    EffectInfo info() override {
        const vst2::AEffect& effect = *instance_->effect();
        EffectInfo info;
        info.name = instance_->effectName();
        info.vendor = instance_->vendorString();
        info.inputs = effect.numInputs;
        info.outputs = effect.numOutputs;
        info.instrument = (effect.flags & vst2::effFlagsIsSynth) != 0;
        // The flag alone is not enough: Instance::process does nothing when the function pointer
        // is null, and the outputs would keep whatever they held.
        info.canProcessFloat =
            (effect.flags & vst2::effFlagsCanReplacing) != 0 && effect.processReplacing != nullptr;
        info.canProcessDouble = (effect.flags & vst2::effFlagsCanDoubleReplacing) != 0 &&
                                effect.processDoubleReplacing != nullptr;
        // Without chunks a VST 2.4 plug-in has no state but its parameters.
        info.hasState = (effect.flags & vst2::effFlagsProgramChunks) != 0;
        return info;
    }

    bool start(double sampleRate, std::int32_t maxBlockFrames, bool doublePrecision,
               std::string& error) override {
        const EffectInfo can = info();
        // Checked before the rate, the block size or the switch-on is sent, so a refusal changes
        // neither those settings nor running_.
        if (doublePrecision ? !can.canProcessDouble : !can.canProcessFloat) {
            error = doublePrecision ? "the plug-in does not process 64-bit samples"
                                    : "the plug-in does not process 32-bit samples";
            return false;
        }
        instance_->start(static_cast<float>(sampleRate), maxBlockFrames);
        running_ = true;
        return true;
    }

    void stop() override {
        // Only a started instance is suspended, so a second stop, or the destructor's after an
        // explicit one, sends nothing.
        if (running_) {
            instance_->suspend();
            running_ = false;
        }
    }

    std::int32_t parameterCount() override { return instance_->effect()->numParams; }
    std::string parameterName(std::int32_t index) override { return instance_->parameterName(index); }
    std::string parameterText(std::int32_t index) override { return instance_->parameterDisplay(index); }
    std::string parameterLabel(std::int32_t index) override { return instance_->parameterLabel(index); }
    double parameterValue(std::int32_t index) override {
        return static_cast<double>(instance_->getParameter(index));
    }
    void setParameter(std::int32_t index, double value) override {
        // The interface carries floats, so a double is rounded on the way in: 0.1 comes back from
        // parameterValue as about 0.1000000015 even when the plug-in keeps it unchanged.
        instance_->setParameter(index, static_cast<float>(value));
    }

    // Both this and loadState leave getChunk's and setChunk's preset argument at false; the two
    // must agree, or a saved chunk would be loaded as the other kind.
    std::vector<std::uint8_t> saveState() override { return instance_->getChunk(); }
    // A VST 2.4 plug-in's answer to a chunk says nothing reliable, so the
    // caller compares what it saves afterwards when it must know.
    bool loadState(const std::vector<std::uint8_t>& bytes) override {
        if ((instance_->effect()->flags & vst2::effFlagsProgramChunks) == 0) {
            return false;
        }
        instance_->setChunk(bytes.data(), static_cast<vst2::VstInt32>(bytes.size()));
        return true;
    }

    void process(float* const* inputs, float* const* outputs, std::int32_t frames,
                 const std::vector<ParameterChange>& changes) override {
        run(inputs, outputs, frames, changes);
    }
    void process(double* const* inputs, double* const* outputs, std::int32_t frames,
                 const std::vector<ParameterChange>& changes) override {
        run(inputs, outputs, frames, changes);
    }

private:
    // These overloads let the one run template pick the plug-in's float or double entry by the
    // sample type.
    void call(float** in, float** out, std::int32_t frames) { instance_->process(in, out, frames); }
    void call(double** in, double** out, std::int32_t frames) { instance_->processDouble(in, out, frames); }

    // A VST 2.4 host applies a change at an offset by ending the block there.
    template <typename Sample>
    void run(Sample* const* inputs, Sample* const* outputs, std::int32_t frames,
             const std::vector<ParameterChange>& changes) {
        // done counts the frames already processed, next the changes already set. With 64 frames
        // and changes at 0, 16, 16 and 80, the first is set, frames 0 to 15 run, both changes at
        // 16 are set, frames 16 to 63 run, and the one at 80 is left to the loop below. With no
        // frames the changes are still set, without a call.
        std::int32_t done = 0;
        std::size_t next = 0;
        for (;;) {
            while (next < changes.size() && changes[next].offset <= done) {
                setParameter(changes[next].index, changes[next].value);
                ++next;
            }
            if (done >= frames) {
                break;
            }
            // The next change lies after done, so every piece has frames.
            const std::int32_t end = next < changes.size() ? std::min(frames, changes[next].offset) : frames;
            // Fresh pointer pairs for each piece leave the caller's arrays untouched; inputs and
            // outputs move on by the same count, so in-place processing stays in place.
            Sample* in[2] = {inputs[0] + done, inputs[1] + done};
            Sample* out[2] = {outputs[0] + done, outputs[1] + done};
            call(in, out, end - done);
            done = end;
        }
        // Changes beyond the block's end still take effect, for the next one.
        for (; next < changes.size(); ++next) {
            setParameter(changes[next].index, changes[next].value);
        }
    }

    std::unique_ptr<Instance> instance_;
    bool running_ = false;
};

class Vst2Plugin final : public Plugin {
public:
    explicit Vst2Plugin(std::unique_ptr<Library> library) : library_(std::move(library)) {}
    Format format() const override { return Format::Vst2; }
    std::unique_ptr<Effect> create(std::string& error) override {
        std::unique_ptr<Instance> instance = Instance::create(*library_, error);
        if (!instance) {
            return nullptr;
        }
        // As every host opens an instance before anything else (some
        // plug-ins do their setting up there).
        instance->dispatch(vst2::effOpen);
        return std::make_unique<Vst2Effect>(std::move(instance));
    }

private:
    // Keeps the plug-in's code loaded. An effect holds its Instance but no share in this library,
    // so nothing here delays the unloading for it.
    std::unique_ptr<Library> library_;
};

} // namespace

std::unique_ptr<Plugin> openVst2Plugin(const std::string& path, std::string& error) {
    std::unique_ptr<Library> library = Library::open(path, error);
    if (!library) {
        return nullptr;
    }
    return std::make_unique<Vst2Plugin>(std::move(library));
}

} // namespace quorvane::host

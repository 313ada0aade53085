#include "tools/render/render.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/render/sound_file.h"

namespace qvrender {

namespace {

std::mutex& creationMutex() {
    static std::mutex mutex;
    return mutex;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Interleaved file frames to and from the plug-in's planar stereo blocks.
template <typename Sample>
class BlockBuffers {
public:
    BlockBuffers(int channels, std::int32_t blockSize)
        : channels_(channels), interleaved_(static_cast<std::size_t>(blockSize) * static_cast<std::size_t>(channels)),
          inLeft_(static_cast<std::size_t>(blockSize)), inRight_(static_cast<std::size_t>(blockSize)),
          outLeft_(static_cast<std::size_t>(blockSize)), outRight_(static_cast<std::size_t>(blockSize)) {}

    Sample* interleaved() { return interleaved_.data(); }

    // A mono frame feeds both inputs.
    void split(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            if (channels_ == 1) {
                inLeft_[i] = interleaved_[i];
                inRight_[i] = interleaved_[i];
            } else {
                inLeft_[i] = interleaved_[2 * i];
                inRight_[i] = interleaved_[2 * i + 1];
            }
        }
    }
    // Mono files get the left output back.
    void join(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            if (channels_ == 1) {
                interleaved_[i] = outLeft_[i];
            } else {
                interleaved_[2 * i] = outLeft_[i];
                interleaved_[2 * i + 1] = outRight_[i];
            }
        }
    }
    void addInputLevels(Levels& levels, std::size_t frames) const { addLevels(levels, inLeft_, inRight_, frames); }
    void addOutputLevels(Levels& levels, std::size_t frames) const {
        addLevels(levels, outLeft_, outRight_, frames);
    }

    void process(qvhost::Instance& instance, std::int32_t frames) {
        Sample* inputs[2] = {inLeft_.data(), inRight_.data()};
        Sample* outputs[2] = {outLeft_.data(), outRight_.data()};
        if constexpr (sizeof(Sample) == sizeof(float)) {
            instance.process(inputs, outputs, frames);
        } else {
            instance.processDouble(inputs, outputs, frames);
        }
    }

private:
    void addLevels(Levels& levels, const std::vector<Sample>& left, const std::vector<Sample>& right,
                   std::size_t frames) const {
        for (std::size_t i = 0; i < frames; ++i) {
            levels.add(static_cast<double>(left[i]));
            if (channels_ == 2) {
                levels.add(static_cast<double>(right[i]));
            }
        }
    }

    int channels_;
    std::vector<Sample> interleaved_;
    std::vector<Sample> inLeft_, inRight_, outLeft_, outRight_;
};

template <typename Sample>
void renderFrames(SoundFile& in, SoundFile& out, qvhost::Instance& instance, std::int32_t blockSize,
                  FileResult& result, std::atomic<std::int64_t>& framesDone, const std::atomic<bool>& cancel) {
    BlockBuffers<Sample> buffers(in.info().channels, blockSize);
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            result.error = "interrupted";
            return;
        }
        const sf_count_t got = in.readFrames(buffers.interleaved(), blockSize);
        if (got < 0 || sf_error(in.handle()) != SF_ERR_NO_ERROR) {
            result.error = std::string("reading failed: ") + sf_strerror(in.handle());
            return;
        }
        if (got == 0) {
            return;
        }
        const auto frames = static_cast<std::size_t>(got);
        buffers.split(frames);
        buffers.addInputLevels(result.in, frames);
        buffers.process(instance, static_cast<std::int32_t>(got));
        buffers.addOutputLevels(result.out, frames);
        buffers.join(frames);
        if (out.writeFrames(buffers.interleaved(), got) != got) {
            result.error = std::string("writing failed: ") + sf_strerror(out.handle());
            return;
        }
        result.frames += got;
        framesDone.store(result.frames, std::memory_order_relaxed);
    }
}

} // namespace

std::unique_ptr<qvhost::Instance> createSeededInstance(const qvhost::Library& library, std::string& error) {
    std::lock_guard<std::mutex> lock(creationMutex());
    std::srand(kRandSeed);
    return qvhost::Instance::create(library, error);
}

void applySettings(qvhost::Instance& instance, const PluginSettings& settings) {
    if (settings.hasPreset) {
        instance.setChunk(settings.preset.data(), static_cast<vst2::VstInt32>(settings.preset.size()));
    }
    for (const ParameterSetting& p : settings.parameters) {
        instance.setParameter(p.index, p.value);
    }
}

bool renderSignal(const qvhost::Library& library, const PluginSettings& settings, float sampleRate,
                  std::int32_t blockSize, const StereoSignal& input, StereoSignal& output,
                  double& processSeconds, std::string& error) {
    auto instance = createSeededInstance(library, error);
    if (!instance) {
        return false;
    }
    instance->start(sampleRate, blockSize);
    applySettings(*instance, settings);
    const std::size_t frames = input.left.size();
    StereoSignal in = input; // the host call takes non-const pointers
    output.left.assign(frames, 0.0f);
    output.right.assign(frames, 0.0f);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(blockSize)) {
        const std::size_t count = std::min(frames - at, static_cast<std::size_t>(blockSize));
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {output.left.data() + at, output.right.data() + at};
        instance->process(inputs, outputs, static_cast<std::int32_t>(count));
    }
    processSeconds = secondsSince(start);
    instance->suspend();
    return true;
}

bool writeSignal(const std::string& path, const StereoSignal& signal, int sampleRate, std::string& error) {
    const std::string temporary = temporaryPathFor(path);
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    bool ok = true;
    {
        SoundFile out;
        if (!out.openWrite(temporary, info, error)) {
            error = "cannot write " + path + ": " + error;
            return false;
        }
        std::vector<float> interleaved(2 * signal.left.size());
        for (std::size_t i = 0; i < signal.left.size(); ++i) {
            interleaved[2 * i] = signal.left[i];
            interleaved[2 * i + 1] = signal.right[i];
        }
        const auto frames = static_cast<sf_count_t>(signal.left.size());
        if (out.writeFrames(interleaved.data(), frames) != frames) {
            error = "cannot write " + path + ": " + sf_strerror(out.handle());
            ok = false;
        }
        std::string closeError;
        if (!out.close(closeError) && ok) {
            error = "cannot write " + path + ": " + closeError;
            ok = false;
        }
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot move " + temporary + " onto " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
    }
    return ok;
}

FileResult renderFile(const FileJob& job, const qvhost::Library& library, const PluginSettings& settings,
                      int precision, std::int32_t blockSize, std::atomic<std::int64_t>& framesDone,
                      const std::atomic<bool>& cancel) {
    const auto start = std::chrono::steady_clock::now();
    FileResult result;
    SoundFile in;
    if (!in.openRead(job.input, result.error)) {
        result.error = "cannot read it: " + result.error;
        return result;
    }
    result.sampleRate = in.info().samplerate;
    auto instance = createSeededInstance(library, result.error);
    if (!instance) {
        return result;
    }
    instance->start(static_cast<float>(in.info().samplerate), blockSize);
    applySettings(*instance, settings);

    {
        SoundFile out;
        if (!out.openWrite(job.temporary, job.outputInfo, result.error)) {
            result.error = "cannot write " + job.temporary + ": " + result.error;
            return result;
        }
        out.copyStringsFrom(in);
        if (precision == 64) {
            renderFrames<double>(in, out, *instance, blockSize, result, framesDone, cancel);
        } else {
            renderFrames<float>(in, out, *instance, blockSize, result, framesDone, cancel);
        }
        std::string closeError;
        if (!out.close(closeError) && result.error.empty()) {
            result.error = "writing failed: " + closeError;
        }
    }
    instance->suspend();
    instance.reset();

    if (result.error.empty() && std::rename(job.temporary.c_str(), job.output.c_str()) != 0) {
        result.error = "cannot move the finished file into place: " + std::string(std::strerror(errno));
    }
    if (!result.error.empty()) {
        std::remove(job.temporary.c_str());
        return result;
    }
    result.ok = true;
    result.seconds = secondsSince(start);
    return result;
}

} // namespace qvrender

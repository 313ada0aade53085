#pragma once
// Driving plug-in instances: creating them reproducibly, giving them their
// settings, and running whole signals and files through them in blocks.

#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/effect.h"
#include "tools/render/measure.h"
#include "tools/render/options.h"
#include "tools/render/sound_file.h"

namespace quorvane::render {

// rand() is seeded with this right before every instance is created. The
// plug-in seeds its noise words from rand(), so every render of the same
// input and settings gives the same bits.
inline constexpr unsigned kRandSeed = 1;

// Creates an instance after srand(kRandSeed). rand() is one sequence for the
// whole process, so creations are serialised: files rendered in parallel get
// the same noise words as files rendered one at a time.
std::unique_ptr<quorvane::host::Effect> createSeededEffect(quorvane::host::Plugin& plugin,
                                                           std::string& error);

// What every instance gets before its first block: the preset's state, if
// any, then the parameter writes in command-line order.
struct PluginSettings {
    bool hasPreset = false;
    std::vector<std::uint8_t> preset;
    std::vector<ParameterSetting> parameters;
};
// The value a setting sends in the effect's format: a named option's plain
// value as that format carries Quorvane's parameter (VST 2.4 the engine
// value itself, VST3 its normalised share, CLAP the plain value), --param's
// normalised value as the effect turns it into its units.
double formatValue(quorvane::host::Effect& effect, const ParameterSetting& setting);
// On a started effect: the writes take effect with the next process call.
void applySettings(quorvane::host::Effect& effect, const PluginSettings& settings);
// A process call of no frames in the precision the effect was started in:
// hands the writes to a plug-in that takes them only with a block (VST3,
// CLAP), so that its texts and saved state hold them.
void flushSettings(quorvane::host::Effect& effect, bool doublePrecision);

// One planar stereo signal through a fresh, started and set-up instance with
// the 32-bit call, in blocks of blockSize frames. processSeconds is the time
// spent in the processing calls alone.
struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};
bool renderSignal(quorvane::host::Plugin& plugin, const PluginSettings& settings, float sampleRate,
                  std::int32_t blockSize, const StereoSignal& input, StereoSignal& output,
                  double& processSeconds, std::string& error);

// Writes a stereo signal as a 32-bit float WAV, through a PendingFile.
bool writeSignal(const std::string& path, const StereoSignal& signal, int sampleRate, std::string& error);

// How every file of a batch is rendered: the host's call and block size,
// and what this tool does after the plug-in.
struct RenderSettings {
    int precision = 32;
    std::int32_t blockSize = 1024;
    double mix = 1.0;   // share of the plug-in's output; the rest is the input
    bool match = false; // scale to the input's integrated loudness
};

// One file to render: where from, where to, and in what format.
struct FileJob {
    std::string input;
    std::string output; // a path, or "-" for standard output
    bool toStandardOutput = false;
    SF_INFO outputInfo{};
    RawLayout raw;                     // headerless input
    std::string formatNote;            // why the sample format differs from the input's, or empty
    std::shared_ptr<SoundFile> opened; // standard input, opened once while planning
};

struct FileResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;
    sf_count_t frames = 0;
    sf_count_t framesPromised = 0; // what the input's header promised
    int sampleRate = 0;
    Levels in;
    Levels out;
    std::uint64_t clipped = 0; // integer output samples beyond full scale
    double gainDb = 0.0;       // --match's gain
    double seconds = 0.0;      // wall time of the whole job
};

// Reads, processes and writes one file (mono as two identical channels, the
// left written back). framesDone is updated as blocks finish, for progress;
// cancel is polled between blocks. The output goes through a PendingFile, so
// every way out but success leaves nothing behind.
FileResult renderFile(const FileJob& job, quorvane::host::Plugin& plugin, const PluginSettings& settings,
                      const RenderSettings& render, std::atomic<std::int64_t>& framesDone,
                      const std::atomic<bool>& cancel);

} // namespace quorvane::render

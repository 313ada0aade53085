// quorvane-render: runs audio files through a VST 2.4 stereo effect (by
// default the Quorvane.so beside it), driving it exactly as a host does.
//
// Everything that can be wrong with the command line, the plug-in or the
// files is checked before the first file is rendered, so a bad call writes
// nothing. Renders go to temporary files renamed into place when complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/render/demo.h"
#include "tools/render/options.h"
#include "tools/render/progress.h"
#include "tools/render/render.h"
#include "tools/render/sound_file.h"

namespace fs = std::filesystem;
using namespace qvrender;

namespace {

constexpr int kExitRenderFailed = 1;
constexpr int kExitBadCall = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> gCancel{false};

extern "C" void onSignal(int) {
    gCancel.store(true);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void complain(const std::string& message) {
    std::fprintf(stderr, "quorvane-render: %s\n", message.c_str());
}

std::string defaultPluginPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "Quorvane.so";
    }
    return (self.parent_path() / "Quorvane.so").string();
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The plug-in as loaded and checked, with one instance that has the settings
// applied (for the settings line and --save-preset).
struct Plugin {
    std::unique_ptr<qvhost::Library> library;
    std::unique_ptr<qvhost::Instance> probe;
    std::string path;
    std::string name;
};

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    const std::string temporary = temporaryPathFor(path);
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            error = std::strerror(errno);
            return false;
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            error = "write error";
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Loads and checks the plug-in and the settings against it. On failure a
// message has been printed.
bool loadPlugin(const Options& options, PluginSettings& settings, Plugin& plugin) {
    const bool isDefault = options.pluginPath.empty();
    plugin.path = isDefault ? defaultPluginPath() : options.pluginPath;
    // A bare name would send dlopen searching the system's library folders,
    // not the current one the user means.
    if (plugin.path.find('/') == std::string::npos) {
        plugin.path = "./" + plugin.path;
    }
    std::string error;
    plugin.library = qvhost::Library::open(plugin.path, error);
    if (!plugin.library) {
        complain(error + (isDefault ? "; build it first (./tools/build.sh puts Quorvane.so beside "
                                      "quorvane-render), or name another with --plugin PATH"
                                    : ""));
        return false;
    }
    plugin.probe = createSeededInstance(*plugin.library, error);
    if (!plugin.probe) {
        complain("the plug-in " + plugin.path + " made no effect instance: " + error);
        return false;
    }
    const vst2::AEffect& effect = *plugin.probe->effect();
    plugin.name = plugin.probe->effectName();
    if (plugin.name.empty()) {
        plugin.name = fs::path(plugin.path).filename().string();
    }
    if (effect.numInputs != 2 || effect.numOutputs != 2 || (effect.flags & vst2::effFlagsIsSynth) != 0 ||
        (effect.flags & vst2::effFlagsCanReplacing) == 0 || effect.processReplacing == nullptr) {
        complain(plugin.path + " is not a stereo effect (" + std::to_string(effect.numInputs) + " inputs, " +
                 std::to_string(effect.numOutputs) + " outputs" +
                 ((effect.flags & vst2::effFlagsIsSynth) != 0 ? ", an instrument" : "") +
                 ((effect.flags & vst2::effFlagsCanReplacing) == 0 ? ", no replacing processing call" : "") +
                 "); quorvane-render needs a stereo-in, stereo-out effect such as Quorvane");
        return false;
    }
    if (options.precision == 64 &&
        ((effect.flags & vst2::effFlagsCanDoubleReplacing) == 0 || effect.processDoubleReplacing == nullptr)) {
        complain("--precision 64: " + plugin.path +
                 " has no 64-bit processing call; use --precision 32");
        return false;
    }
    for (const ParameterSetting& p : options.parameters) {
        if (p.index >= effect.numParams) {
            complain(p.given + ": " + plugin.name + " has " + std::to_string(effect.numParams) +
                     " parameters, numbered 0 to " + std::to_string(effect.numParams - 1));
            return false;
        }
        const bool named = p.given.rfind("--param", 0) != 0;
        if (named && plugin.name != "Quorvane") {
            complain(p.given + " sets a Quorvane parameter, but " + plugin.path + " is " + plugin.name +
                     "; set its parameters with --param INDEX=VALUE");
            return false;
        }
    }
    settings.parameters = options.parameters;
    if (!options.presetIn.empty()) {
        if ((effect.flags & vst2::effFlagsProgramChunks) == 0) {
            complain("--preset " + options.presetIn + ": " + plugin.name +
                     " does not save its state as a chunk, so it cannot load one");
            return false;
        }
        if (!readWholeFile(options.presetIn, settings.preset, error)) {
            complain("cannot read the preset " + options.presetIn + " (" + error +
                     "); check the name, or make one with --save-preset FILE");
            return false;
        }
        const std::size_t expected = plugin.probe->getChunk().size();
        if (settings.preset.size() != expected) {
            complain(options.presetIn + " is not a " + plugin.name + " preset: it holds " +
                     std::to_string(settings.preset.size()) + " bytes, a saved state holds " +
                     std::to_string(expected) + "; make one with --save-preset FILE");
            return false;
        }
        settings.hasPreset = true;
    }
    if (!options.presetOut.empty() && (effect.flags & vst2::effFlagsProgramChunks) == 0) {
        complain("--save-preset: " + plugin.name + " does not save its state as a chunk");
        return false;
    }
    applySettings(*plugin.probe, settings);
    return true;
}

std::string settingsLine(Plugin& plugin, const Options& options) {
    std::string line = plugin.name + ":";
    const vst2::VstInt32 count = plugin.probe->effect()->numParams;
    for (vst2::VstInt32 i = 0; i < count && i < 16; ++i) {
        const std::string label = trimmed(plugin.probe->parameterLabel(i));
        line += (i == 0 ? " " : ", ") + trimmed(plugin.probe->parameterName(i)) + " " +
                trimmed(plugin.probe->parameterDisplay(i)) + (label.empty() ? "" : " " + label);
    }
    line += "; " + std::to_string(options.precision) + "-bit processing, blocks of " +
            std::to_string(options.blockSize) + " frames";
    return line;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The input files checked and turned into jobs; false (with every problem
// printed) when any input or output is wrong.
bool planJobs(const Options& options, std::vector<FileJob>& jobs, std::vector<std::int64_t>& frames,
              std::vector<int>& rates) {
    bool ok = true;
    auto problem = [&ok](const std::string& message) {
        complain(message);
        ok = false;
    };
    if (options.output.empty()) {
        problem("no output given; write to a file with -o OUT (one input) or into a folder with -o OUTDIR");
        return false;
    }
    std::error_code ec;
    const bool outputIsFolder = fs::is_directory(options.output, ec) || options.output.back() == '/' ||
                                options.inputs.size() > 1;
    if (options.inputs.size() > 1 && fs::exists(options.output, ec) && !fs::is_directory(options.output, ec)) {
        problem("-o " + options.output + " is a file, but several inputs need a folder to go into; "
                "give a folder with -o OUTDIR");
        return false;
    }
    std::set<std::string> outputsSeen;
    for (const std::string& input : options.inputs) {
        if (fs::is_directory(input, ec)) {
            problem(input + " is a folder; give the files in it instead, e.g. " + input + "/*.wav");
            continue;
        }
        if (!fs::exists(input, ec)) {
            problem(input + ": no such file; check the name");
            continue;
        }
        SoundFile file;
        std::string error;
        if (!file.openRead(input, error)) {
            problem(input + ": cannot read it as audio (" + error +
                    "); check the name, or convert it to WAV, AIFF or FLAC");
            continue;
        }
        const SF_INFO& info = file.info();
        if (info.channels > 2) {
            problem(input + " has " + std::to_string(info.channels) +
                    " channels; quorvane-render takes mono or stereo files, so split it into stereo or mono "
                    "files first");
            continue;
        }
        FileJob job;
        job.input = input;
        job.output = outputIsFolder ? (fs::path(options.output) / fs::path(input).filename()).string()
                                    : options.output;
        const int major = majorFormatForPath(job.output) != 0 ? majorFormatForPath(job.output)
                                                              : (info.format & SF_FORMAT_TYPEMASK);
        const int subtype = options.subtype != 0 ? options.subtype : (info.format & SF_FORMAT_SUBMASK);
        job.outputInfo.samplerate = info.samplerate;
        job.outputInfo.channels = info.channels;
        job.outputInfo.format = major | subtype;
        if (!sf_format_check(&job.outputInfo)) {
            problem(job.output + ": " + majorFormatName(major) + " files cannot hold " + subtypeName(subtype) +
                    " samples" + (info.channels == 1 ? " (mono)" : "") + " at " +
                    std::to_string(info.samplerate) + " Hz; choose another sample format with --format (" +
                    subtypeNames() + ") or another file type by the output's extension");
            continue;
        }
        for (const std::string& other : options.inputs) {
            if (sameFile(job.output, other)) {
                problem(job.output + " would overwrite the input " + other +
                        "; write to another file or folder with -o");
            }
        }
        if (fs::is_directory(job.output, ec)) {
            problem(job.output + " is a folder; give a file name to write to");
            continue;
        }
        const std::string key = fs::weakly_canonical(job.output, ec).string();
        if (!outputsSeen.insert(key.empty() ? job.output : key).second) {
            problem("two inputs would both be written to " + job.output +
                    "; render files of the same name into separate folders");
            continue;
        }
        job.temporary = temporaryPathFor(job.output);
        jobs.push_back(job);
        frames.push_back(info.frames == SF_COUNT_MAX ? 0 : static_cast<std::int64_t>(info.frames));
        rates.push_back(info.samplerate);
    }
    if (!options.presetOut.empty()) {
        for (const std::string& input : options.inputs) {
            if (sameFile(options.presetOut, input)) {
                problem("--save-preset " + options.presetOut + " would overwrite the input " + input);
            }
        }
    }
    return ok;
}

// Creates the output folder when missing and makes sure every output folder
// takes a new file, by making and removing one.
bool prepareFolders(const std::vector<FileJob>& jobs) {
    std::set<std::string> folders;
    for (const FileJob& job : jobs) {
        const fs::path parent = fs::path(job.output).parent_path();
        folders.insert(parent.empty() ? "." : parent.string());
    }
    for (const std::string& folder : folders) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            complain("cannot write into the output folder " + folder + " (" + ec.message() +
                     "); choose another with -o");
            return false;
        }
        const std::string trial = temporaryPathFor(folder + "/write-test");
        const int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            complain("cannot write into the output folder " + folder + " (" + std::strerror(errno) +
                     "); choose another with -o");
            return false;
        }
        ::close(fd);
        ::unlink(trial.c_str());
    }
    return true;
}

std::string summaryLine(const FileJob& job, const FileResult& r) {
    const double duration = r.sampleRate > 0 ? static_cast<double>(r.frames) / r.sampleRate : 0.0;
    char line[512];
    std::snprintf(line, sizeof(line),
                  "%s -> %s: %.2f s at %d Hz | in peak %.2f RMS %.2f dBFS | out peak %.2f RMS %.2f dBFS | "
                  "%.2f s (%.0fx real time)",
                  job.input.c_str(), job.output.c_str(), duration, r.sampleRate, r.in.peakDb(), r.in.rmsDb(),
                  r.out.peakDb(), r.out.rmsDb(), r.seconds, r.seconds > 0.0 ? duration / r.seconds : 0.0);
    return line;
}

int renderAll(const Options& options, Plugin& plugin, const PluginSettings& settings,
              const std::vector<FileJob>& jobs, const std::vector<std::int64_t>& frames,
              const std::vector<int>& rates) {
    ProgressBoard board(!options.quiet && isatty(STDERR_FILENO));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        board.add(fs::path(jobs[i].input).filename().string(), frames[i], rates[i]);
    }
    unsigned workers = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    workers = std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()));

    std::vector<FileResult> results(jobs.size());
    std::atomic<std::size_t> next{0};
    board.start();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size(); i = next++) {
                if (gCancel.load()) {
                    results[i].cancelled = true;
                    continue;
                }
                board.begin(i);
                results[i] = renderFile(jobs[i], *plugin.library, settings, options.precision,
                                        options.blockSize, board.framesDone(i), gCancel);
                board.end(i);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    board.stop();

    int status = 0;
    if (!options.quiet) {
        std::printf("%s\n", settingsLine(plugin, options).c_str());
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const FileResult& r = results[i];
        if (r.ok) {
            if (!options.quiet) {
                std::printf("%s\n", summaryLine(jobs[i], r).c_str());
            }
        } else if (r.cancelled || gCancel.load()) {
            status = kExitInterrupted;
            complain(jobs[i].input + ": interrupted; " + jobs[i].output + " not written (any earlier file "
                     "of that name is as it was)");
        } else {
            if (status == 0) {
                status = kExitRenderFailed;
            }
            const std::string what = r.error.empty() ? "not rendered" : r.error;
            complain(jobs[i].input + ": " + what + "; " + jobs[i].output +
                     " not written (any earlier file of that name is as it was)");
        }
    }
    std::fflush(stdout);
    return status;
}

int run(const std::vector<std::string>& args) {
    Options options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& e) {
        complain(e.what());
        return kExitBadCall;
    }
    if (options.help) {
        std::fputs(helpText(), stdout);
        return 0;
    }
    if (options.inputs.empty() && !options.demo && options.plotDir.empty() && options.presetOut.empty()) {
        complain("no input file; give IN -o OUT (see --help), or try --demo to hear the five voicings on a "
                 "built-in programme");
        return kExitBadCall;
    }
    if (!options.inputs.empty() && options.output.empty()) {
        complain("no output given for " + options.inputs.front() +
                 "; write to a file with -o OUT, or into a folder with -o OUTDIR");
        return kExitBadCall;
    }

    PluginSettings settings;
    Plugin plugin;
    if (!loadPlugin(options, settings, plugin)) {
        return kExitBadCall;
    }
    if (options.demo) {
        plugin.probe.reset();
        return runDemo(*plugin.library, options.output.empty() ? "demo" : options.output);
    }
    if (!options.plotDir.empty()) {
        plugin.probe.reset();
        return runPlot(*plugin.library, options.plotDir);
    }

    std::vector<FileJob> jobs;
    std::vector<std::int64_t> frames;
    std::vector<int> rates;
    if (!options.inputs.empty()) {
        if (!planJobs(options, jobs, frames, rates) || !prepareFolders(jobs)) {
            return kExitBadCall;
        }
    }
    if (!options.presetOut.empty()) {
        std::string error;
        if (!writeWholeFile(options.presetOut, plugin.probe->getChunk(), error)) {
            complain("cannot write the preset " + options.presetOut + " (" + error +
                     "); choose another name or folder");
            return kExitBadCall;
        }
        if (!options.quiet) {
            std::printf("Saved %s (%s)\n", options.presetOut.c_str(), settingsLine(plugin, options).c_str());
        }
    }
    if (jobs.empty()) {
        return 0;
    }
    installSignalHandlers();
    return renderAll(options, plugin, settings, jobs, frames, rates);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}

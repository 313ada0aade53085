/*
 * Runs the render program as a child process and, beside it, the plug-in library inside the test
 * process, so tests can hold the program's files against a direct rendering. A child run goes
 * through startTool, which sends its output to files next to the working folder, and finishTool,
 * which waits and gathers exit status and text; the terminal and time-limited variants do their
 * own waiting. In-process runs share one loaded library, but each takes a new instance from
 * seededInstance. The rest prepares and inspects what both sides use: folders, raw bytes, sound
 * files and a repeatable test signal.
 */
#include "render_support.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/host.h"

extern char** environ;

namespace fs = std::filesystem;

namespace quorvane::render::test {

namespace {

// The seed the program documents: srand(1) before each instance.
constexpr unsigned kRandSeed = 1;

// Opened on the first call and kept until the process ends. If opening throws, the static stays
// uninitialised, so the next call tries again.
const quorvane::host::Library& library() {
    static std::unique_ptr<quorvane::host::Library> loaded = [] {
        std::string error;
        auto lib = quorvane::host::Library::open(QV_PLUGIN, error);
        if (!lib) {
            throw std::runtime_error(error);
        }
        return lib;
    }();
    return *loaded;
}

std::unique_ptr<quorvane::host::Instance> seededInstance() {
    // The C random state belongs to the whole process, so it is reset right before creation; any
    // rand() call in between would shift the numbers the instance may draw.
    std::srand(kRandSeed);
    std::string error;
    auto instance = quorvane::host::Instance::create(library(), error);
    if (!instance) {
        throw std::runtime_error(error);
    }
    return instance;
}

// Splits interleaved samples into two channel buffers, processes them block by block and
// interleaves the result again. It handles one or two channels, and block must be positive or the
// loop would not advance. The instance is started and given its parameters before the first block.
template <typename Sample>
std::vector<Sample> runPlugin(const std::vector<Sample>& input, int channels, int rate,
                              const Parameters& parameters, int block) {
    auto instance = seededInstance();
    instance->start(static_cast<float>(rate), block);
    for (const auto& p : parameters) {
        instance->setParameter(p.first, p.second);
    }
    const std::size_t frames = input.size() / static_cast<std::size_t>(channels);
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        inL[i] = input[i * static_cast<std::size_t>(channels)];
        // For mono, channels - 1 is 0, so both inputs get the same sample. For stereo, frame 3
        // takes samples 6 and 7.
        inR[i] = input[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channels - 1)];
    }
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
        // The last block carries the remainder: 100 frames at a block of 37 run as 37, 37 and 26.
        const auto count = std::min(frames - at, static_cast<std::size_t>(block));
        Sample* in[2] = {inL.data() + at, inR.data() + at};
        Sample* out[2] = {outL.data() + at, outR.data() + at};
        // The choice is made at compile time, so each instantiation contains only the call that
        // matches its sample type.
        if constexpr (sizeof(Sample) == sizeof(float)) {
            instance->process(in, out, static_cast<int>(count));
        } else {
            instance->processDouble(in, out, static_cast<int>(count));
        }
    }
    std::vector<Sample> output;
    for (std::size_t i = 0; i < frames; ++i) {
        output.push_back(outL[i]);
        // A mono result keeps the left output and drops the right one.
        if (channels == 2) {
            output.push_back(outR[i]);
        }
    }
    return output;
}

template <typename Sample>
void writeSoundOf(const std::string& path, int format, int channels, int rate,
                  const std::vector<Sample>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    // Samples beyond full scale are held at the limit when converted to an integer format; without
    // this they could wrap round to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Counts whole frames, so a trailing part of a frame is left out: 5 samples in 2 channels give
    // 2 frames.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    sf_count_t written = 0;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        written = sf_writef_float(file, samples.data(), frames);
    } else {
        written = sf_writef_double(file, samples.data(), frames);
    }
    // Closed before the count is checked, so the throw below does not leak the handle.
    sf_close(file);
    if (written != frames) {
        throw std::runtime_error("short write to " + path);
    }
}

// The program's argument vector: the strings, and the null-terminated
// pointers into them that posix_spawn takes.
struct ArgumentVector {
    // All strings are in place before the first pointer is taken, because growing the vector could
    // move them and leave earlier pointers dangling. For the same reason strings must not change
    // afterwards, and a copy of this struct would still point into the original.
    ArgumentVector(const std::string& tool, const std::vector<std::string>& args) : strings{tool} {
        strings.insert(strings.end(), args.begin(), args.end());
        for (std::string& a : strings) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// Where a run's standard output (and error) are kept: beside its folder.
std::string outputStem(const std::string& workingFolder) {
    // For "/s/a" this gives "/s/a/../a", to which callers add ".stdout" or ".stderr". Lying
    // outside the folder, these files stay out of a snapshot of it. A trailing slash would make
    // filename() empty.
    return workingFolder + "/../" + fs::path(workingFolder).filename().string();
}

} // namespace

// Returns without waiting, so the caller has to reap the process, normally with finishTool. Runs
// in one folder share their output files, so a second start truncates what the first one wrote.
RunningTool startTool(const std::vector<std::string>& args, const std::string& workingFolder,
                      const std::string& tool, const std::string& stdinPath) {
    RunningTool running;
    const std::string stem = outputStem(workingFolder);
    running.outPath = stem + ".stdout";
    running.errPath = stem + ".stderr";
    ArgumentVector argv(tool, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added. The opens come before the
    // folder change, so relative paths here mean the same as they do to the test, which later
    // reads the outputs.
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, running.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, running.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The program runs in the test's folder, so relative names stay there.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // Failure comes back as a non-zero return value and leaves the pid unspecified, hence the
    // explicit -1 that the waiting functions check.
    if (posix_spawn(&running.pid, tool.c_str(), &actions, nullptr, argv.pointers.data(), environ) != 0) {
        running.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return running;
}

RunResult finishTool(const RunningTool& running) {
    RunResult result;
    if (running.pid <= 0) {
        result.err = "the program could not be started";
        return result;
    }
    int status = 0;
    // The output files are read only after the process has ended, when they are complete.
    waitpid(running.pid, &status, 0);
    // A process ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readBytes(running.outPath);
    result.err = readBytes(running.errPath);
    return result;
}

// Standard error always goes to a pseudo-terminal, and standard output joins it when outputToo is
// set. Both then arrive mixed in result.err, while result.out stays empty. The terminal's default
// settings turn each "\n" into "\r\n" in that text.
RunResult runToolOnTerminal(const std::vector<std::string>& args, const std::string& workingFolder,
                            bool outputToo, const std::string& stdinPath) {
    RunResult result;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        result.err = "no pseudo-terminal";
        return result;
    }
    const std::string outPath = outputStem(workingFolder) + ".stdout";
    ArgumentVector argv(QV_RENDER_TOOL, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    if (outputToo) {
        posix_spawn_file_actions_adddup2(&actions, slave, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    // The child needs neither original descriptor once the copies on 1 and 2 exist. Keeping the
    // master would hold the terminal's other end open inside the program itself.
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QV_RENDER_TOOL, &actions, nullptr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go before reading starts: while it is open the terminal still has a
    // user, and the read loop would wait forever after the program ends.
    close(slave);
    if (spawned != 0) {
        close(master);
        result.err = "the program could not be started";
        return result;
    }
    // Read until the program's side closes (EIO), so it never blocks on a full terminal.
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        result.err.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    int status = 0;
    // Reaped after the terminal is drained; waiting first could deadlock with a program blocked on
    // its output.
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = outputToo ? std::string() : readBytes(outPath);
    return result;
}

RunResult runTool(const std::vector<std::string>& args, const std::string& workingFolder,
                  const std::string& tool) {
    return finishTool(startTool(args, workingFolder, tool));
}

RunResult runToolWithInput(const std::vector<std::string>& args, const std::string& workingFolder,
                           const std::string& stdinPath) {
    return finishTool(startTool(args, workingFolder, QV_RENDER_TOOL, stdinPath));
}

// Polls every 10 ms instead of blocking, against a steady clock that changes to the system time do
// not affect. On a timeout the result carries only "timed out", not the output so far.
RunResult runToolWithin(const std::vector<std::string>& args, const std::string& workingFolder, int seconds) {
    const RunningTool running = startTool(args, workingFolder);
    // A pid of -1 must not reach the loop, since waitpid would take it to mean any child.
    if (running.pid <= 0) {
        return finishTool(running);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // Zero means still running. The call that returns the pid also reaps the process, so
    // finishTool cannot be used afterwards and the result is filled in below.
    while (waitpid(running.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(running.pid, SIGKILL);
            // Collects the killed process so that no zombie remains.
            waitpid(running.pid, &status, 0);
            RunResult result;
            result.err = "timed out";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readBytes(running.outPath);
    result.err = readBytes(running.errPath);
    return result;
}

// Deletes whatever an earlier run left under this name, so tests that may run at the same time
// need different names.
std::string freshFolder(const std::string& name) {
    const fs::path folder = fs::path(QV_SCRATCH) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// Pairs each relative path with its contents, so comparing two snapshots shows added, removed and
// altered files, but not changed times. A link to a file is recorded with the contents of its
// target.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        files.emplace_back(relative, entry.is_regular_file() ? readBytes(entry.path().string()) : "<folder>");
    }
    // Directory iteration has no fixed order; sorting makes equal folders compare equal.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Interleaved and fully determined by its arguments. The three parts add up to at most 0.6, so the
// signal stays within full scale. Time is counted at 48000 frames a second, whatever rate the file
// is later given.
std::vector<float> testSignal(int frames, int channels, unsigned seed) {
    std::vector<float> samples;
    // The shifts and xors below can never leave zero, so a seed of 0 would give a constant in
    // place of noise.
    std::uint32_t noise = 0x2545F491u * seed;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double t = static_cast<double>(i) / 48000.0;
            // Channels and seeds get different pitches: seed 1 gives 250 Hz and 470 Hz, seed 3
            // gives 310 Hz on the first channel. Swapped channels therefore show up.
            const double tone = 0.4 * std::sin(2.0 * 3.141592653589793 * (220.0 * (c + 1) + 30.0 * seed) * t);
            // Noise sounds in the first 80 of every 1600 frames, scaled to between -0.15 and 0.15.
            // The generator still advances on every sample, so its position depends only on the
            // sample index.
            const double burst =
                (i % 1600 < 80) ? 0.15 * (static_cast<double>(noise) / 2147483648.0 - 1.0) : 0.0;
            samples.push_back(
                static_cast<float>(tone + burst + 0.05 * std::sin(2.0 * 3.141592653589793 * 3000.0 * t)));
        }
    }
    return samples;
}

void writeSound(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples) {
    writeSoundOf(path, format, channels, rate, samples);
}

void writeSound(const std::string& path, int format, int channels, int rate,
                const std::vector<double>& samples) {
    writeSoundOf(path, format, channels, rate, samples);
}

// Decodes the same frames three times, as float, double and int, so a test can compare in
// whichever type suits the file.
Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (!file) {
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    const auto count =
        static_cast<std::size_t>(sound.info.frames) * static_cast<std::size_t>(sound.info.channels);
    sound.floats.resize(count);
    sound.doubles.resize(count);
    sound.ints.resize(count);
    sf_readf_float(file, sound.floats.data(), sound.info.frames);
    // Each read leaves the position at the end, so the next one needs a rewind.
    sf_seek(file, 0, SEEK_SET);
    sf_readf_double(file, sound.doubles.data(), sound.info.frames);
    sf_seek(file, 0, SEEK_SET);
    sf_readf_int(file, sound.ints.data(), sound.info.frames);
    sf_close(file);
    return sound;
}

// The sample type selects the precision: this overload runs the 32-bit process call, the double
// one processDouble.
std::vector<float> pluginOutput(const std::vector<float>& input, int channels, int rate,
                                const Parameters& parameters, int block) {
    return runPlugin(input, channels, rate, parameters, block);
}

std::vector<double> pluginOutput(const std::vector<double>& input, int channels, int rate,
                                 const Parameters& parameters, int block) {
    return runPlugin(input, channels, rate, parameters, block);
}

// The instance is never started, so the chunk reflects the parameter calls alone, with no audio
// processed.
std::vector<std::uint8_t> chunkAfter(const Parameters& parameters) {
    auto instance = seededInstance();
    for (const auto& p : parameters) {
        instance->setParameter(p.first, p.second);
    }
    return instance->getChunk();
}

std::string displayAfterChunk(const std::string& chunk, int index) {
    auto instance = seededInstance();
    // Passed with its length, so zero bytes inside the chunk do not cut it short.
    instance->setChunk(chunk.data(), static_cast<int>(chunk.size()));
    return instance->parameterDisplay(index);
}

} // namespace quorvane::render::test

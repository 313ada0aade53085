#pragma once
// What the quorvane-render tests share: running the program, making and
// reading sound files, and computing what the plug-in gives through the
// host library, seeded the way the program seeds it.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::render::test {

// The test files' rate and length: a tenth of a second at 48 kHz.
inline constexpr int kRate = 48000;
inline constexpr int kFrames = 4800;

// args with the plug-in under test named first.
inline std::vector<std::string> withPlugin(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plugin", QV_PLUGIN});
    return args;
}

struct RunResult {
    int status = -1; // exit status; 128 + N when killed by signal N
    std::string out;
    std::string err;
};

// Runs the program (the build tree's unless tool is given) with args, its
// standard output and error captured, in the scratch folder given.
RunResult runTool(const std::vector<std::string>& args, const std::string& workingFolder,
                  const std::string& tool = QV_RENDER_TOOL);

// The same with standard input read from the file stdinPath.
RunResult runToolWithInput(const std::vector<std::string>& args, const std::string& workingFolder,
                           const std::string& stdinPath);

// The same, but killed (status -1, err "timed out") if it has not ended
// within seconds: for calls that must return.
RunResult runToolWithin(const std::vector<std::string>& args, const std::string& workingFolder, int seconds);

// The same in two steps, for a test that signals the program meanwhile.
struct RunningTool {
    int pid = -1;
    std::string outPath;
    std::string errPath;
};
RunningTool startTool(const std::vector<std::string>& args, const std::string& workingFolder,
                      const std::string& tool = QV_RENDER_TOOL, const std::string& stdinPath = "/dev/null");
RunResult finishTool(const RunningTool& running);

// The same with standard error (and with outputToo, standard output) on a
// pseudo-terminal, as when a person runs it; err holds what the terminal
// received.
RunResult runToolOnTerminal(const std::vector<std::string>& args, const std::string& workingFolder,
                            bool outputToo = false, const std::string& stdinPath = "/dev/null");

// A fresh, empty folder for one test, inside the build tree.
std::string freshFolder(const std::string& name);

// Every file below folder with its bytes, for "nothing was touched" checks.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// A test signal: frames × channels interleaved, peaks about 0.6, the
// channels different; seed varies it.
std::vector<float> testSignal(int frames, int channels, unsigned seed = 1);

// Writes interleaved samples through libsndfile in format; clipping on for
// integer formats, as the program does.
void writeSound(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples);
void writeSound(const std::string& path, int format, int channels, int rate,
                const std::vector<double>& samples);

struct Sound {
    SF_INFO info{};
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<int> ints;
};
Sound readSound(const std::string& path);

// The plug-in's output for interleaved input, through the host library:
// srand(1), an instance, start(rate, block), the parameter writes in order,
// blocks of block frames. Mono input is fed to both channels and the left
// output kept.
using Parameters = std::vector<std::pair<int, float>>;
std::vector<float> pluginOutput(const std::vector<float>& input, int channels, int rate,
                                const Parameters& parameters, int block = 1024);
std::vector<double> pluginOutput(const std::vector<double>& input, int channels, int rate,
                                 const Parameters& parameters, int block = 1024);

// The chunk and display texts an instance has after the parameter writes.
std::vector<std::uint8_t> chunkAfter(const Parameters& parameters);
std::string displayAfterChunk(const std::string& chunk, int index);

} // namespace quorvane::render::test

#pragma once
// The command line of quorvane-render, parsed into one plain record. Parsing
// checks everything that can be checked without the plug-in or the files;
// a bad option throws UsageError with a message a person can act on.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvrender {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One parameter write, in the order the options were given.
struct ParameterSetting {
    std::int32_t index;
    float value;       // normalised, as setParameter receives it
    std::string given; // the option as typed, for messages
};

struct Options {
    std::vector<std::string> inputs;
    std::string output;          // -o: a file, or a folder for several inputs
    std::string pluginPath;      // empty: Quorvane.so beside the program
    int subtype = 0;             // libsndfile subtype; 0 keeps the input's
    std::string presetIn;        // --preset
    std::string presetOut;       // --save-preset
    std::vector<ParameterSetting> parameters;
    int precision = 32;          // 32: processReplacing, 64: processDoubleReplacing
    std::int32_t blockSize = 1024;
    unsigned jobs = 0;           // 0: one per core
    bool quiet = false;
    bool help = false;
    bool demo = false;
    std::string plotDir;         // --plot
};

Options parseOptions(const std::vector<std::string>& args);

const char* helpText();

// The Quorvane parameter indices the named options write.
inline constexpr std::int32_t kConsoleParameter = 0;
inline constexpr std::int32_t kDriveParameter = 1;
inline constexpr std::int32_t kOutputParameter = 2;
inline constexpr int kConsoleVoicings = 5;
extern const char* const kConsoleNames[kConsoleVoicings];

// Normalised values for the named options. The plug-in picks the voicing as
// trunc(value × 4.999), so k/4 lands inside row k for every k (0, 1.25, 2.5,
// 3.75, 4.999) and 0 and 1 are the ends users know from a host's slider.
float consoleValue(int voicing);
// Drive shows as trunc(value × 200) computed in 32-bit float: the nearest
// float to percent/200 is raised by a unit in the last place where that
// product would fall just short of a whole percent, so --drive 58 shows 58.
float driveValue(double percent);

// "pcm24" → SF_FORMAT_PCM_24, 0 when unknown; and back.
int subtypeForName(const std::string& name);
std::string subtypeName(int subtype);
std::string subtypeNames(); // the list, for messages

} // namespace qvrender

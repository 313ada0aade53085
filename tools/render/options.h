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

// "pcm24" → SF_FORMAT_PCM_24, 0 when unknown; and back.
int subtypeForName(const std::string& name);
std::string subtypeName(int subtype);
std::string subtypeNames(); // the list, for messages

} // namespace qvrender

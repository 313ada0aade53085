#pragma once
// The command line of quorvane-render, parsed into one plain record. One
// table of options gives both the parser and --help. Parsing checks
// everything that can be checked without the plug-in or the files; a bad
// option throws UsageError with a message a person can act on.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/render/sound_file.h"

namespace quorvane::render {

// The sample rates the channel is rendered at. Its filters are made for
// audio rates: far below these they are not stable, far above they run out
// of precision. Files and --raw rates outside are refused.
inline constexpr int kLowestRate = 8000;
inline constexpr int kHighestRate = 768000;
std::string rateRangeText(); // "8000 to 768000 Hz"

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One parameter write, in the order the options were given. A named option
// keeps the plain value the user means, turned into each format's units
// only when the plug-in is known, so that it lands on the same engine value
// in every format; --param keeps its normalised value.
struct ParameterSetting {
    std::int32_t index;
    double value;      // plain: Console's voicing, Drive's percent, Output's level; else normalised 0..1
    bool plain;        // set by a named option (--console, --drive, --output)
    std::string given; // the option as typed, for messages
    std::string shown; // the value as typed, for the settings line; empty for --param
};

struct Options {
    std::vector<std::string> inputs; // "-" is standard input
    std::string output;              // -o: a file, a folder for several inputs, or "-"
    std::string
        pluginPath;  // a VST 2.4 library, VST3 bundle or CLAP file; empty: Quorvane.so beside the program
    int subtype = 0; // libsndfile subtype; 0 keeps the input's
    RawLayout raw;   // --raw: headerless input
    std::string presetIn;  // --preset
    std::string presetOut; // --save-preset
    std::vector<ParameterSetting> parameters;
    int precision = 32; // the host's 32-bit or 64-bit processing call
    std::int32_t blockSize = 1024;
    unsigned jobs = 0;         // 0: one per core
    double mixPercent = 100.0; // after the plug-in: 100 all plug-in, 0 all input
    std::string mixGiven;      // as typed, for the settings line
    bool match = false;        // after the plug-in (and mix): loudness matched to the input
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listVoicings = false;
    bool demo = false;
    std::string plotDir; // --plot
};

Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

// The man page: the template's marks (@VERSION@, @SYNOPSIS@, @DESCRIPTION@,
// @OPTIONS@, @NOTES@, @EXIT_STATUS@, @EXAMPLES@) filled from the same table
// and texts as helpText.
std::string manPage(std::string templateText, const std::string& version);

} // namespace quorvane::render

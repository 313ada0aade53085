#include "tools/render/options.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "engine/setup.h"
#include "plugin/core/parameters.h"

namespace qvrender {

namespace {

struct SubtypeName {
    const char* name;
    int subtype;
};

constexpr SubtypeName kSubtypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8},   {"pcmu8", SF_FORMAT_PCM_U8}, {"pcm16", SF_FORMAT_PCM_16},
    {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},
    {"double", SF_FORMAT_DOUBLE}, {"ulaw", SF_FORMAT_ULAW},    {"alaw", SF_FORMAT_ALAW},
    {"vorbis", SF_FORMAT_VORBIS}, {"opus", SF_FORMAT_OPUS},    {"alac16", SF_FORMAT_ALAC_16},
    {"alac24", SF_FORMAT_ALAC_24}, {"mp3", SF_FORMAT_MPEG_LAYER_III},
};

constexpr const char* kTryHelp = "; see quorvane-render --help";

[[noreturn]] void fail(const std::string& what) {
    throw UsageError(what + kTryHelp);
}

// A finite decimal number taking the whole text, else a UsageError naming the option.
double parseNumber(const std::string& option, const std::string& text) {
    if (text.empty()) {
        fail(option + " needs a number");
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        fail(option + " " + text + ": not a number");
    }
    return value;
}

long parseInteger(const std::string& option, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE) {
        fail(option + " " + text + ": not a whole number");
    }
    return value;
}

void requireRange(const std::string& option, const std::string& text, double value, double low,
                  double high, const std::string& meaning) {
    if (!(value >= low && value <= high)) {
        fail(option + " " + text + ": out of range; " + meaning);
    }
}

int parseConsole(const std::string& text) {
    for (int k = 0; k < quorvane::kConsoleCount; ++k) {
        if (strcasecmp(text.c_str(), quorvane::kConsoleTable[k].name) == 0) {
            return k;
        }
    }
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + quorvane::kConsoleCount) {
        return text[0] - '0';
    }
    fail("--console " + text + ": unknown voicing; give Neve, API, SSL, Teac or Mackie (or 0 to 4)");
}

ParameterSetting parseRawParameter(const std::string& text) {
    const std::string option = "--param " + text;
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        fail(option + ": write it as INDEX=VALUE, e.g. --param 1=0.5");
    }
    const long index = parseInteger("--param", text.substr(0, equals));
    if (index < 0 || index > 1000000) {
        fail(option + ": no parameter has that index");
    }
    const std::string valueText = text.substr(equals + 1);
    const double value = parseNumber("--param", valueText);
    requireRange("--param", text, value, 0.0, 1.0, "raw values are normalised, 0 to 1");
    return {static_cast<std::int32_t>(index), static_cast<float>(value), option};
}

} // namespace

int subtypeForName(const std::string& name) {
    for (const SubtypeName& s : kSubtypes) {
        if (strcasecmp(name.c_str(), s.name) == 0) {
            return s.subtype;
        }
    }
    return 0;
}

std::string subtypeName(int subtype) {
    for (const SubtypeName& s : kSubtypes) {
        if (s.subtype == subtype) {
            return s.name;
        }
    }
    SF_FORMAT_INFO info{};
    info.format = subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name) {
        return info.name;
    }
    return "subtype " + std::to_string(subtype);
}

std::string subtypeNames() {
    std::string list;
    for (const SubtypeName& s : kSubtypes) {
        if (!list.empty()) {
            list += ", ";
        }
        list += s.name;
    }
    return list;
}

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    bool outputSeen = false;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        // --name=value and --name value are the same.
        std::string inlineValue;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const auto equals = arg.find('=');
            if (equals != std::string::npos) {
                inlineValue = arg.substr(equals + 1);
                hasInlineValue = true;
                arg = arg.substr(0, equals);
            }
        }
        auto value = [&]() -> std::string {
            if (hasInlineValue) {
                return inlineValue;
            }
            if (i + 1 >= args.size()) {
                fail(arg + " needs a value");
            }
            return args[++i];
        };
        auto noValue = [&] {
            if (hasInlineValue) {
                fail(arg + " takes no value");
            }
        };

        if (arg == "-h" || arg == "--help") {
            noValue();
            options.help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            noValue();
            options.quiet = true;
        } else if (arg == "--demo") {
            noValue();
            options.demo = true;
        } else if (arg == "--plot") {
            options.plotDir = value();
            if (options.plotDir.empty()) {
                fail("--plot needs a folder");
            }
        } else if (arg == "-o") {
            if (outputSeen) {
                fail("-o given twice; give one output file or folder");
            }
            outputSeen = true;
            options.output = value();
            if (options.output.empty()) {
                fail("-o needs a file or folder name");
            }
        } else if (arg == "--plugin") {
            options.pluginPath = value();
        } else if (arg == "--console") {
            const int voicing = parseConsole(value());
            options.parameters.push_back(
                {quorvane::kConsoleType, quorvane::consoleValueFor(voicing), "--console " + std::string(quorvane::kConsoleTable[voicing].name)});
        } else if (arg == "--drive") {
            const std::string text = value();
            const double percent = parseNumber("--drive", text);
            requireRange("--drive", text, percent, 0.0, 200.0, "Drive runs from 0 to 200 (percent)");
            options.parameters.push_back({quorvane::kDrive, quorvane::driveValueFor(percent), "--drive " + text});
        } else if (arg == "--output") {
            const std::string text = value();
            const double level = parseNumber("--output", text);
            requireRange("--output", text, level, 0.0, 1.0,
                         "Output runs from 0 (silence) to 1 (unity); for the file to write use -o");
            options.parameters.push_back({quorvane::kOutput, static_cast<float>(level), "--output " + text});
        } else if (arg == "--param") {
            options.parameters.push_back(parseRawParameter(value()));
        } else if (arg == "--preset") {
            options.presetIn = value();
        } else if (arg == "--save-preset") {
            options.presetOut = value();
        } else if (arg == "--precision") {
            const std::string text = value();
            if (text == "32") {
                options.precision = 32;
            } else if (text == "64") {
                options.precision = 64;
            } else {
                fail("--precision " + text + ": give 32 (32-bit float processing) or 64 (64-bit)");
            }
        } else if (arg == "--block") {
            const std::string text = value();
            const long frames = parseInteger("--block", text);
            if (frames < 1 || frames > 65536) {
                fail("--block " + text + ": out of range; a block holds 1 to 65536 frames");
            }
            options.blockSize = static_cast<std::int32_t>(frames);
        } else if (arg == "--jobs") {
            const std::string text = value();
            const long jobs = parseInteger("--jobs", text);
            if (jobs < 1 || jobs > 1024) {
                fail("--jobs " + text + ": out of range; give 1 to 1024 files at once");
            }
            options.jobs = static_cast<unsigned>(jobs);
        } else if (arg == "--format") {
            const std::string text = value();
            options.subtype = subtypeForName(text);
            if (options.subtype == 0) {
                fail("--format " + text + ": unknown sample format; give one of " + subtypeNames());
            }
        } else {
            fail("unknown option " + args[i]);
        }
    }
    if (options.demo && !options.plotDir.empty()) {
        fail("--demo and --plot are separate jobs; run them one after the other");
    }
    if ((options.demo || !options.plotDir.empty()) && !options.inputs.empty()) {
        fail(std::string(options.demo ? "--demo" : "--plot") +
             " makes its own test signal and takes no input file (" + options.inputs.front() + ")");
    }
    return options;
}

const char* helpText() {
    return R"(Usage: quorvane-render [options] IN -o OUT
       quorvane-render [options] IN... -o OUTDIR
       quorvane-render --demo [-o DIR]
       quorvane-render --plot DIR
       quorvane-render [options] --save-preset FILE

Runs audio files through the Quorvane plug-in (or another stereo VST 2.4
effect), driving it only through its binary interface, exactly as a host
does: sample rate and block size set, effect switched on, parameters set,
blocks processed, effect closed. The samples written are the plug-in's.

Plug-in settings (--preset first, then the others in the order given):
  --console NAME      console voicing: Neve, API, SSL, Teac or Mackie, or 0..4
  --drive PERCENT     Drive, 0 to 200 as the plug-in shows it (default 0)
  --output VALUE      Output level, 0 to 1 as the plug-in shows it (default 1)
  --param I=V         parameter I set to the raw normalised value V (0 to 1);
                      for Quorvane 0 is Console Type, 1 Drive, 2 Output
  --preset FILE       load a saved state (the plug-in's chunk; 12 bytes for Quorvane)
  --save-preset FILE  save the state the settings give; with no IN, just that

Processing:
  --precision 32|64   the host's 32-bit call (the plug-in adds its tiny dither
                      and rounds to 32-bit float) or its 64-bit call; default 32
  --block N           frames per processing call, 1 to 65536; default 1024
  --jobs N            files rendered at once, each with its own plug-in
                      instance; default one per core
  --plugin PATH       the VST 2.4 library to load; default Quorvane.so beside
                      this program

Files:
  -o OUT              with one IN: the file to write (or a folder to write into)
  -o OUTDIR           with several IN: the folder to write into, created if
                      missing; each file keeps its name
  --format SUBTYPE    sample format of the output: pcm8, pcmu8, pcm16, pcm24,
                      pcm32, float, double, ulaw, alaw, vorbis, opus, alac16,
                      alac24, mp3 (what the container allows); default the
                      input's. The container is the input's, or the one OUT's
                      extension names (.wav .aiff .flac .caf .ogg .w64 ...).
  -q, --quiet         no progress bars and no summary lines; errors only
  -h, --help          this text

  --demo              render a built-in test programme through each of the
                      five voicings into DIR (default demo/) and print a table
                      of levels, harmonics and render speed
  --plot DIR          measure transfer curves, harmonic spectra and frequency
                      responses through the plug-in; writes the data and a
                      gnuplot script that draws them into DIR

Any format libsndfile reads is accepted: WAV, AIFF, FLAC, Ogg, CAF, W64 and
more. A mono file is processed as two identical channels and written back as
mono (the left channel); files with more than two channels are refused. The
output keeps the input's sample rate. Integer outputs (pcm16, pcm24, ...) are
made by libsndfile's own conversion from the plug-in's samples, clipped at
full scale; nothing else (no dither) is added.

Each plug-in instance is created right after srand(1): the plug-in seeds its
noise from rand(), so a given file and settings always render the same bits,
alone or among other files.

Output goes to a hidden temporary file beside the target and is renamed into
place only when complete: a failed or interrupted render leaves no partial
file and any existing file as it was.

Exit status: 0 done, 1 a render failed, 2 bad command line, input or
plug-in (nothing written), 130 interrupted.

Examples:
  quorvane-render mix.wav -o mix-ssl.wav --console SSL --drive 60
  quorvane-render stems/*.wav -o stems-neve/ --console Neve --drive 40
  quorvane-render --console Teac --drive 120 --save-preset warm.qvp
  quorvane-render --preset warm.qvp vocal.flac -o vocal-warm.flac
)";
}

} // namespace qvrender

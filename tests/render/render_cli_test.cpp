// quorvane-render on the calls new users make: preset files that are not
// presets, outputs that cannot be written, containers that cannot hold the
// input's samples, files shorter than their header says, and the messages
// that must name what the user typed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "render_support.h"

namespace fs = std::filesystem;
using namespace qvrendertest;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 4800;

std::vector<std::string> withPlugin(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plugin", QV_PLUGIN});
    return args;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string floatsAsBytes(float a, float b, float c) {
    const float values[3] = {a, b, c};
    return std::string(reinterpret_cast<const char*>(values), sizeof(values));
}

} // namespace

TEST(RenderPresetFiles, OnlyTheTwelveByteStateOfThreeValuesIsAPreset) {
    const std::string folder = freshFolder("preset-files");
    writeSound(folder + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, testSignal(kFrames, 2));
    fs::create_directories(folder + "/presets.d");
    writeBytes(folder + "/hello.qvp", "hello world!");
    writeBytes(folder + "/long.qvp", floatsAsBytes(0.5f, 0.5f, 0.5f) + "x");
    writeBytes(folder + "/nan.qvp", floatsAsBytes(0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f));
    writeBytes(folder + "/inf.qvp", floatsAsBytes(0.5f, 0.5f, std::numeric_limits<float>::infinity()));
    writeBytes(folder + "/big.qvp", floatsAsBytes(0.5f, 1.5f, 0.5f));
    const auto before = snapshot(folder);
    struct Case {
        std::string preset;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"presets.d", {"presets.d", "is a folder"}},
        {"/dev/zero", {"/dev/zero", "not a plain file"}},
        {"hello.qvp", {"hello.qvp", "not a Quorvane preset"}},
        {"long.qvp", {"long.qvp", "13 bytes", "12"}},
        {"nan.qvp", {"nan.qvp", "not a Quorvane preset"}},
        {"inf.qvp", {"inf.qvp", "not a Quorvane preset"}},
        {"big.qvp", {"big.qvp", "not a Quorvane preset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const RunResult run = runToolWithin(withPlugin({"in.wav", "-o", "out.wav", "--preset", c.preset}), folder, 20);
        EXPECT_EQ(run.status, 2) << run.err;
        for (const std::string& words : c.says) {
            EXPECT_TRUE(contains(run.err, words)) << "missing \"" << words << "\" in: " << run.err;
        }
        EXPECT_TRUE(snapshot(folder) == before) << "a refused preset let something be written";
    }
    // The plug-in's own state, saved by the tool, still loads.
    ASSERT_EQ(runTool(withPlugin({"--drive", "70", "--output", "0.25", "--save-preset", "good.qvp"}), folder).status, 0);
    const RunResult run = runTool(withPlugin({"in.wav", "-o", "out.wav", "--preset", "good.qvp"}), folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Drive 70 %")) << run.out;
}

TEST(RenderOutputs, AnOutputThatCannotBeWrittenIsRefusedFirstAndLeavesNothing) {
    const std::string folder = freshFolder("unwritable");
    writeSound(folder + "/in44.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(kFrames, 2));
    const auto before = snapshot(folder);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        // Opus runs at 8, 12, 16, 24 or 48 kHz only.
        {{"in44.wav", "-o", "a.opus", "--format", "opus"}, {"a.opus", "44100 Hz"}},
        {{"in44.wav", "-o", "a.ogg", "--format", "opus"}, {"a.ogg", "44100 Hz"}},
        {{"in44.wav", "-o", "x.wav", "--format", "mp3"}, {"x.wav", "cannot hold mp3"}},
        {{"in44.wav", "-o", "x.xyz"}, {"x.xyz", "file type", ".wav"}},
        {{"in44.wav", "-o", "noextension"}, {"noextension", "file type", ".flac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const RunResult run = runTool(withPlugin(c.args), folder);
        EXPECT_EQ(run.status, 2) << run.err;
        for (const std::string& words : c.says) {
            EXPECT_TRUE(contains(run.err, words)) << "missing \"" << words << "\" in: " << run.err;
        }
        EXPECT_FALSE(contains(run.err, ".part")) << "the message names the temporary file: " << run.err;
        EXPECT_TRUE(snapshot(folder) == before) << "something was left behind";
    }
}

TEST(RenderOutputs, TheHintListsOnlyWhatTheContainerHolds) {
    const std::string folder = freshFolder("hint");
    writeSound(folder + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, testSignal(kFrames, 2));
    const RunResult run = runTool(withPlugin({"in.wav", "-o", "out.flac", "--format", "float"}), folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "pcm24")) << run.err;
    for (const char* foreign : {"double", "vorbis", "opus", "mp3", "ulaw", "alac"}) {
        EXPECT_FALSE(contains(run.err, foreign)) << foreign << " offered for FLAC: " << run.err;
    }
}

TEST(RenderOutputs, Mp3IsWrittenAsMp3WhenThisLibsndfileCan) {
    const std::string folder = freshFolder("mp3");
    writeSound(folder + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(44100, 2));
    const RunResult help = runTool({"--help"}, folder);
    if (!contains(help.out, "mp3")) {
        GTEST_SKIP() << "this libsndfile writes no MP3, and --help offers none";
    }
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--format", "mp3"}}) {
        std::vector<std::string> args{"in.wav", "-o", "out.mp3", "--drive", "50"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = runTool(withPlugin(args), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound out = readSound(folder + "/out.mp3");
        EXPECT_EQ(out.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG);
        EXPECT_EQ(out.info.channels, 2);
        EXPECT_TRUE(contains(run.out, "mp3")) << "the summary names the sample format chosen: " << run.out;
    }
}

TEST(RenderOutputs, LossyInputGetsTheBestSampleFormatALosslessContainerHolds) {
    const std::string folder = freshFolder("lossy-in");
    writeSound(folder + "/in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, testSignal(kFrames, 2));
    struct Case {
        const char* output;
        int format;
        const char* says;
    };
    const Case cases[] = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "float"},
        {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "float"},
        {"out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "float"},
        {"out.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "float"},
        {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "pcm24"},
    };
    const std::vector<float> expected = pluginOutput(readSound(folder + "/in.ogg").floats, 2, kRate, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult run = runTool(withPlugin({"in.ogg", "-o", c.output}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound out = readSound(folder + "/" + c.output);
        EXPECT_EQ(out.info.format, c.format);
        EXPECT_TRUE(contains(run.out, std::string("written as ") + c.says)) << run.out;
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
            EXPECT_EQ(out.floats, expected);
        }
    }
}

TEST(RenderInputs, AFileShorterThanItsHeaderIsRenderedAndSaidSo) {
    const std::string folder = freshFolder("short-data");
    writeSound(folder + "/full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, testSignal(3 * kRate, 2));
    const std::string full = readBytes(folder + "/full.wav");
    const std::size_t header = full.size() - 3 * kRate * 4;
    writeBytes(folder + "/cut.wav", full.substr(0, header + static_cast<std::size_t>(0.57 * kRate) * 4));
    const RunResult run = runTool(withPlugin({"cut.wav", "-o", "out.wav"}), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "cut.wav")) << run.err;
    EXPECT_TRUE(contains(run.err, "3.00 s")) << run.err;
    EXPECT_TRUE(contains(run.err, "0.57 s")) << run.err;
    EXPECT_EQ(readSound(folder + "/out.wav").info.frames, static_cast<sf_count_t>(0.57 * kRate));

    // A whole file says nothing of the kind.
    const RunResult whole = runTool(withPlugin({"full.wav", "-o", "whole.wav"}), folder);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
}

TEST(RenderMessages, NameWhatTheUserGave) {
    const std::string folder = freshFolder("messages");
    writeSound(folder + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, testSignal(kFrames, 2));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;        // in standard error, or in the output when status is 0
        std::string neverSays;   // in either
    };
    const Case cases[] = {
        {{"in.wav", "-o", "out.wav", "--output", "0.63"}, 0, "Output 0.63;", "0.629999"},
        {{"in.wav", "-o", "out.wav", "--param", "1=nan"}, 2, "--param 1=nan", "--param nan"},
        {{"in.wav", "-o", "out.wav", "--param", "=0.5"}, 2, "--param =0.5", "whole number"},
        {{"in.wav", "-o", "out.wav", "--param", "x=0.5"}, 2, "--param x=0.5", "--param x:"},
        {{"--drive", "40", "--save-preset", "p.qvp"}, 0, "Saved p.qvp", "blocks of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const RunResult run = runTool(withPlugin(c.args), folder);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(contains(c.status == 0 ? run.out : run.err, c.says)) << run.out << run.err;
        EXPECT_FALSE(contains(run.out + run.err, c.neverSays)) << run.out << run.err;
    }
}

TEST(RenderMessages, AnInputThatCannotBeOpenedIsNotCalledAFormatProblem) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file, so no permission can be denied";
    }
    const std::string folder = freshFolder("permission");
    writeSound(folder + "/locked.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, testSignal(kFrames, 2));
    fs::permissions(folder + "/locked.wav", fs::perms::none);
    const RunResult run = runTool(withPlugin({"locked.wav", "-o", "out.wav"}), folder);
    fs::permissions(folder + "/locked.wav", fs::perms::owner_all);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "locked.wav")) << run.err;
    EXPECT_TRUE(contains(run.err, "ermission denied")) << run.err;
    EXPECT_FALSE(contains(run.err, "convert")) << run.err;
}

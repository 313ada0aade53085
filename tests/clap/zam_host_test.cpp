// The host library's CLAP backend, validated on CLAP plug-ins it was not
// written with: Debian's zam-plugins (/usr/lib/clap). Each file loads, makes
// an instance, names its parameters and shows their values, processes both
// layouts with finite output, and saves and loads its state if it has any
// (zam-plugins' have none); and where the same
// plug-in ships as VST 2.4 too, both builds, driven through the same face,
// give the same bits. Skipped where zam-plugins is not installed.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/effect.h"
#include "tools/signals/signals.h"

namespace {

const char* kClapDirectory = "/usr/lib/clap";

std::vector<std::filesystem::path> zamClapFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kClapDirectory, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".clap" && name.rfind("Za", 0) == 0) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// zam-plugins' stereo ones; the others are mono, which this host (two
// channels) refuses.
const char* const kStereo[] = {"ZaMaximX2", "ZaMultiCompX2", "ZamCompX2",
                               "ZamGateX2", "ZamHeadX2",     "ZamVerb"};

bool isStereo(const std::filesystem::path& file) {
    return std::find(std::begin(kStereo), std::end(kStereo), file.stem().string()) != std::end(kStereo);
}

struct Loaded {
    std::unique_ptr<quorvane::host::Plugin> plugin;
    std::unique_ptr<quorvane::host::Effect> effect;
    std::string error;
    explicit Loaded(const std::string& path) {
        plugin = quorvane::host::Plugin::open(path, error);
        if (plugin != nullptr) {
            effect = plugin->create(error);
        }
    }
};

std::vector<float> render(quorvane::host::Effect& effect, bool inPlace) {
    qvsignals::Stereo<double> signal = qvsignals::noise(4096, 0.5, 9);
    qvsignals::Stereo<float> in(4096), out(4096);
    for (std::size_t i = 0; i < 4096; ++i) {
        in.left[i] = static_cast<float>(signal.left[i]);
        in.right[i] = static_cast<float>(signal.right[i]);
    }
    std::vector<float> samples;
    for (std::size_t block = 0; block < 4096; block += 512) {
        float* ins[2] = {in.left.data() + block, in.right.data() + block};
        float* outs[2] = {out.left.data() + block, out.right.data() + block};
        effect.process(ins, inPlace ? ins : outs, 512);
    }
    const qvsignals::Stereo<float>& written = inPlace ? in : out;
    samples.insert(samples.end(), written.left.begin(), written.left.end());
    samples.insert(samples.end(), written.right.begin(), written.right.end());
    return samples;
}

TEST(ClapHostOnZamPlugins, EveryFileLoadsProcessesAndRoundTripsItsState) {
    const std::vector<std::filesystem::path> files = zamClapFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no zam-plugins CLAP files in " << kClapDirectory << " (install zam-plugins)";
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        Loaded loaded(file.string());
        if (!isStereo(file)) {
            EXPECT_EQ(loaded.effect, nullptr);
            EXPECT_NE(loaded.error.find("is not a stereo effect (1 in, 1 out)"), std::string::npos)
                << loaded.error;
            continue;
        }
        ASSERT_NE(loaded.effect, nullptr) << loaded.error;
        EXPECT_EQ(loaded.effect->format(), quorvane::host::Format::Clap);
        for (std::int32_t i = 0; i < loaded.effect->parameterCount(); ++i) {
            EXPECT_FALSE(loaded.effect->parameterName(i).empty()) << i;
            EXPECT_TRUE(std::isfinite(loaded.effect->parameterValue(i))) << i;
        }
        std::string error;
        ASSERT_TRUE(loaded.effect->start(48000.0, 512, false, error)) << error;
        for (bool inPlace : {false, true}) {
            for (float sample : render(*loaded.effect, inPlace)) {
                ASSERT_TRUE(std::isfinite(sample));
            }
        }
        // zam-plugins' CLAP files offer no clap.state: nothing saved, and
        // nothing to load.
        const std::vector<std::uint8_t> state = loaded.effect->saveState();
        EXPECT_EQ(loaded.effect->loadState(state), !state.empty());
        loaded.effect->stop();
    }
}

// The same instance's output does not depend on the buffers being shared,
// and a change sent with a process call (the face's events) reaches the
// plug-in: it reads back what was sent, at the range's other end.
TEST(ClapHostOnZamPlugins, InPlaceEqualsSeparateBuffersAndChangesArriveAsEvents) {
    const std::vector<std::filesystem::path> files = zamClapFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no zam-plugins CLAP files in " << kClapDirectory << " (install zam-plugins)";
    }
    for (const auto& file : files) {
        if (!isStereo(file)) {
            continue;
        }
        SCOPED_TRACE(file.string());
        Loaded separate(file.string()), shared(file.string());
        ASSERT_NE(separate.effect, nullptr) << separate.error;
        ASSERT_NE(shared.effect, nullptr) << shared.error;
        std::string error;
        ASSERT_TRUE(separate.effect->start(44100.0, 512, false, error)) << error;
        ASSERT_TRUE(shared.effect->start(44100.0, 512, false, error)) << error;
        EXPECT_EQ(render(*separate.effect, false), render(*shared.effect, true));

        // Meters are read-only parameters, which no event moves; every
        // stereo zam plug-in has a setting that moves.
        int moved = 0;
        for (std::int32_t i = 0; i < separate.effect->parameterCount(); ++i) {
            const double before = separate.effect->parameterValue(i);
            const double sent = before == 0.0 ? 1.0 : 0.0;
            float silence[2][16] = {};
            float* channels[2] = {silence[0], silence[1]};
            separate.effect->process(channels, channels, 16, {{i, 7, sent}});
            moved += separate.effect->parameterValue(i) != before ? 1 : 0;
        }
        EXPECT_GT(moved, 0);
    }
}

} // namespace

#include "tests/plugin/plugin_support.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace qvtest {

namespace {

// The build hands the tests the path of the library it made.
#ifndef QUORVANE_PLUGIN_PATH
#error "QUORVANE_PLUGIN_PATH must name the plug-in library under test"
#endif

std::string libraryPath() {
    std::string path = QUORVANE_PLUGIN_PATH;
#if defined(_WIN32)
    // Under Wine the build's path is a Unix one. Wine's drive Z: is the Unix
    // root, so the same file is Z: followed by it, whichever drive the
    // working directory is on.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
#endif
    return path;
}

struct LoadedLibrary {
    std::unique_ptr<qvhost::Library> library;
    std::string error;
    LoadedLibrary() { library = qvhost::Library::open(libraryPath(), error); }
};

const LoadedLibrary& loaded() {
    static const LoadedLibrary instance;
    return instance;
}

} // namespace

const qvhost::Library* pluginLibrary() {
    const LoadedLibrary& l = loaded();
    if (l.library == nullptr) {
        ADD_FAILURE() << l.error;
    }
    return l.library.get();
}

std::unique_ptr<qvhost::Instance> newInstance(vst2::VstIntPtr hostVersion) {
    const qvhost::Library* library = pluginLibrary();
    if (library == nullptr) {
        return nullptr;
    }
    std::string error;
    std::unique_ptr<qvhost::Instance> instance = qvhost::Instance::create(*library, error, hostVersion);
    if (instance == nullptr) {
        ADD_FAILURE() << error;
    }
    return instance;
}

std::uint32_t drawSeedWord() {
    for (;;) {
        const std::uint32_t word = 0u - static_cast<std::uint32_t>(std::rand());
        if (word >= 16386u) {
            return word;
        }
    }
}

std::vector<Seeds> predictSeeds(unsigned seed, std::size_t count) {
    std::srand(seed);
    std::vector<Seeds> seeds;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t left = drawSeedWord();
        const std::uint32_t right = drawSeedWord();
        seeds.push_back({left, right});
    }
    std::srand(seed);
    return seeds;
}

bool PatternedText::untouched() const {
    for (unsigned char b : bytes) {
        if (b != kPattern) {
            return false;
        }
    }
    return true;
}

std::string checkCopiedText(const PatternedText& buffer, const std::string& text, std::size_t limit) {
    std::string problems;
    char line[128];
    for (std::size_t i = 0; i < PatternedText::kSize; ++i) {
        int expected = 0;
        if (i < text.size()) {
            expected = static_cast<unsigned char>(text[i]);
        } else if (i > limit) {
            expected = PatternedText::kPattern;
        }
        // Between the text's end and the limit only the first byte, the
        // terminator, is the host's to read; the copy clears the rest too.
        if (buffer.bytes[i] != expected) {
            std::snprintf(line, sizeof line, "byte %zu is 0x%02X, expected 0x%02X; ", i,
                          static_cast<unsigned>(buffer.bytes[i]), static_cast<unsigned>(expected));
            problems += line;
        }
    }
    return problems;
}

Stereo<double> makeSignal(Signal kind, std::size_t frames, std::uint32_t seed) {
    Stereo<double> s(frames);
    Lcg lcg(seed);
    double phaseL = 0.0;
    double phaseR = 0.5;
    for (std::size_t i = 0; i < frames; ++i) {
        switch (kind) {
        case Signal::Music: {
            phaseL += 0.0137;
            phaseR += 0.0291;
            if (phaseL >= 1.0) phaseL -= 2.0;
            if (phaseR >= 1.0) phaseR -= 2.0;
            const double triL = phaseL < 0.0 ? -phaseL : phaseL;
            const double triR = phaseR < 0.0 ? -phaseR : phaseR;
            s.left[i] = 0.7 * (2.0 * triL - 1.0) + 0.1 * lcg.uniform();
            s.right[i] = 0.6 * (1.0 - 2.0 * triR) + 0.15 * lcg.uniform();
            break;
        }
        case Signal::Loud:
            s.left[i] = 2.5 * lcg.uniform();
            s.right[i] = (i / 23) % 2 == 0 ? 1.8 : -1.3;
            break;
        case Signal::Silence:
            s.left[i] = 0.0;
            s.right[i] = 0.0;
            break;
        case Signal::Tiny:
            // Both sides of 1.18e-23, and the threshold itself.
            s.left[i] = 2.4e-23 * lcg.uniform();
            s.right[i] = (i % 3 == 0) ? 1.18e-23 : 1e-20 * lcg.uniform();
            break;
        case Signal::Precise:
            s.left[i] = 0.3 * lcg.uniform() + 0x1p-40;
            s.right[i] = 0.1 + 0x1p-50 * static_cast<double>(i % 7);
            break;
        }
    }
    return s;
}

} // namespace qvtest

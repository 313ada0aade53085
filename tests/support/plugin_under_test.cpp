/*
 * Loads the plug-in library and makes instances from it, turning load and creation errors into
 * GoogleTest failures. It also foretells the instances' noise words: predictSeeds draws them from
 * rand() through drawSeedWord, then rewinds the generator for the instances themselves.
 */
#include "tests/support/plugin_under_test.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/host_path.h"

// The build hands the tests the path of the library it made.
#ifndef QUORVANE_PLUGIN_PATH
#error "QUORVANE_PLUGIN_PATH must name the plug-in library under test"
#endif

namespace quorvane::test {

std::string pluginPath() { return pathForThisHost(QUORVANE_PLUGIN_PATH); }

namespace {

struct LoadedLibrary {
    std::unique_ptr<quorvane::host::Library> library;
    std::string error;
    // Opened in the body, not an initializer, because error is declared after library and would
    // not yet be constructed there.
    LoadedLibrary() { library = quorvane::host::Library::open(pluginPath(), error); }
};

} // namespace

const quorvane::host::Library* pluginLibrary() {
    // Initialized once, so a failed load is not retried, though each later call reports it again.
    static const LoadedLibrary loaded;
    if (loaded.library == nullptr) {
        ADD_FAILURE() << loaded.error;
    }
    return loaded.library.get();
}

std::unique_ptr<quorvane::host::Instance> newInstance(vst2::VstIntPtr hostVersion) {
    const quorvane::host::Library* library = pluginLibrary();
    if (library == nullptr) {
        // pluginLibrary has already reported this failure.
        return nullptr;
    }
    std::string error;
    std::unique_ptr<quorvane::host::Instance> instance =
        quorvane::host::Instance::create(*library, error, hostVersion);
    if (instance == nullptr) {
        ADD_FAILURE() << error;
    }
    return instance;
}

std::uint32_t drawSeedWord() {
    for (;;) {
        // Unsigned negation wraps: a draw of 1 gives 4294967295, while 0 stays 0 and is drawn
        // again.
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

} // namespace quorvane::test

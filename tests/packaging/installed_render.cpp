// Renders one fixed programme through the VST 2.4 library named on the
// command line, driven only through the host library, and prints a digest
// of every output sample's bits: the installer test runs it on the Linux
// build and, under Wine, on the DLLs a setup run installed, and compares.
//
// The programme: an instance created right after srand(kSeed) (its noise
// words come from rand(); natively this program brings the Windows
// runtime's generator, tests/plugin/windows_rand.cpp), then each voicing in
// turn at its own Drive and Output, music and silence, both precisions.
//
// usage: installed_render PLUGIN
//        installed_render --hold PLUGIN       keeps the library loaded, as a
//                                             running host does, until standard
//                                             input ends ("loaded" once it is)
//        installed_render --exports LIBRARY SYMBOL...
//                                             loads any library (a VST3 or CLAP
//                                             build) and finds each symbol
// Exit status: 0 with the digest (or done), 1 when the library cannot be
// loaded or instantiated, or lacks a symbol.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/host.h"
#include "tests/support/digest.h"
#include "tools/signals/signals.h"

namespace {

constexpr unsigned kSeed = 2026u;
constexpr int kBlock = 512;
constexpr std::size_t kFrames = 4 * kBlock;

template <typename Sample>
void render(quorvane::host::Instance& plugin, qvsignals::Stereo<Sample>& input,
            quorvane::test::Digest& digest) {
    qvsignals::Stereo<Sample> output(input.frames());
    for (std::size_t at = 0; at < input.frames(); at += kBlock) {
        Sample* in[2] = {input.left.data() + at, input.right.data() + at};
        Sample* out[2] = {output.left.data() + at, output.right.data() + at};
        if constexpr (sizeof(Sample) == sizeof(float)) {
            plugin.process(in, out, kBlock);
        } else {
            plugin.processDouble(in, out, kBlock);
        }
    }
    for (std::size_t i = 0; i < output.frames(); ++i) {
        digest.add(output.left[i]);
        digest.add(output.right[i]);
    }
}

// The system's own loader, as a VST3 or CLAP host uses it: the library
// loads, with each symbol.
int checkExports(const char* path, char** symbols, int count) {
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path);
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!library) {
        std::fprintf(stderr, "installed_render: cannot load %s\n", path);
        return 1;
    }
    int missing = 0;
    for (int i = 0; i < count; ++i) {
#ifdef _WIN32
        const bool found = GetProcAddress(library, symbols[i]) != nullptr;
#else
        const bool found = dlsym(library, symbols[i]) != nullptr;
#endif
        if (!found) {
            std::fprintf(stderr, "installed_render: %s exports no %s\n", path, symbols[i]);
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--exports" && argc > 3) {
        return checkExports(argv[2], argv + 3, argc - 3);
    }
    const bool hold = mode == "--hold";
    if (argc != (hold ? 3 : 2)) {
        std::fprintf(stderr, "usage: installed_render [--hold] PLUGIN | --exports LIBRARY SYMBOL...\n");
        return 1;
    }
    const char* pluginPath = argv[hold ? 2 : 1];
    std::string error;
    auto library = quorvane::host::Library::open(pluginPath, error);
    if (!library) {
        std::fprintf(stderr, "installed_render: %s\n", error.c_str());
        return 1;
    }
    if (hold) {
        std::printf("loaded\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    std::srand(kSeed);
    auto plugin = quorvane::host::Instance::create(*library, error);
    if (!plugin) {
        std::fprintf(stderr, "installed_render: %s\n", error.c_str());
        return 1;
    }
    plugin->start(48000.0f, kBlock);

    quorvane::test::Digest digest;
    const qvsignals::Stereo<double> music = qvsignals::musicInSections(kFrames, kBlock, 7u);
    const qvsignals::Stereo<double> silence(kFrames);
    for (int voicing = 0; voicing < 5; ++voicing) {
        plugin->setParameter(0, static_cast<float>(voicing) / 4.0f);
        plugin->setParameter(1, 0.1f + 0.2f * static_cast<float>(voicing));
        plugin->setParameter(2, 1.0f - 0.15f * static_cast<float>(voicing));
        qvsignals::Stereo<float> musicFloat = qvsignals::toFloat(music);
        qvsignals::Stereo<double> musicDouble = music;
        qvsignals::Stereo<float> silenceFloat = qvsignals::toFloat(silence);
        render(*plugin, musicFloat, digest);
        render(*plugin, musicDouble, digest);
        render(*plugin, silenceFloat, digest);
    }
    plugin.reset();
    std::printf("%016" PRIx64 "\n", digest.value());
    return 0;
}

#pragma once
// The plug-in library this build made, as the plug-in and validation tests
// drive it: loaded once per test program, only through the host library, and
// the noise words its new instances will take from this thread's rand().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace quorvane::test {

// Where the library this build made is, as this program must open it.
std::string pluginPath();

// The library, loaded on first use; null (with a failure reported to
// GoogleTest) when it can't be loaded.
const quorvane::host::Library* pluginLibrary();

// A new instance of it, or null with a failure reported.
std::unique_ptr<quorvane::host::Instance> newInstance(vst2::VstIntPtr hostVersion = vst2::kVstVersion);

// The two noise words of a new instance.
struct Seeds {
    std::uint32_t left;
    std::uint32_t right;
};

// One noise word by the seeding rule, from this thread's rand(): the 32-bit
// negation of a draw, drawn again while that lies below 16386 (only a draw of
// 0 does). Written here from the rule, not taken from the engine, so that a
// fault in the engine's seeding shows.
std::uint32_t drawSeedWord();

// srand(seed), the words that count instances created now will take (left,
// right, for each in turn), and srand(seed) again, so that instances
// created next take exactly these words.
std::vector<Seeds> predictSeeds(unsigned seed, std::size_t count = 1);

} // namespace quorvane::test

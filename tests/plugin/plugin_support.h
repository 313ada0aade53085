#pragma once
// What the plug-in tests share: the library under test (loaded once per test
// program, only through the host library), the seeds an instance will take
// from this thread's rand(), patterned text buffers, and deterministic test
// signals.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/lcg.h"
#include "tests/support/stereo.h"

namespace qvtest {

// The library this build made, loaded once; null (with a failure reported
// to GoogleTest) when it can't be loaded.
const qvhost::Library* pluginLibrary();

// A new instance of it, or null with a failure reported.
std::unique_ptr<qvhost::Instance> newInstance(vst2::VstIntPtr hostVersion = vst2::kVstVersion);

// The two noise words of a new instance.
struct Seeds {
    std::uint32_t left;
    std::uint32_t right;
};

// One noise word by the seeding rule, from this thread's rand(): the 32-bit
// negation of a draw, drawn again while that lies below 16386 (only a draw of
// 0 does).
std::uint32_t drawSeedWord();

// srand(seed), the words that count instances created now will take (left,
// right, for each in turn), and srand(seed) again, so that instances
// created next take exactly these words.
std::vector<Seeds> predictSeeds(unsigned seed, std::size_t count = 1);

// A text buffer far larger than any limit, every byte a pattern the plug-in
// never writes, so that each byte it does write shows.
struct PatternedText {
    static constexpr unsigned char kPattern = 0xCC;
    static constexpr std::size_t kSize = 256;
    unsigned char bytes[kSize];

    PatternedText() { std::memset(bytes, kPattern, kSize); }
    char* data() { return reinterpret_cast<char*>(bytes); }
    bool untouched() const;
};

// Empty when buffer holds text followed by its terminator, the terminator at
// position limit too (copies fill with zeros up to it), and the pattern
// everywhere after limit; otherwise what is wrong, byte by byte.
std::string checkCopiedText(const PatternedText& buffer, const std::string& text, std::size_t limit);

// The kinds of test signal a block may carry.
enum class Signal {
    Music,    // a noisy triangle pair, well inside ±1
    Loud,     // beyond full scale: clamps, the limiter and the drive's extremes
    Silence,  // exact zeros: every sample is replaced by noise-word input
    Tiny,     // around the tiny-input threshold, either side of it
    Precise,  // values a 32-bit float cannot hold (the 64-bit path keeps them)
};

// Two channels of frames samples of the given kind, from seed.
Stereo<double> makeSignal(Signal kind, std::size_t frames, std::uint32_t seed);

} // namespace qvtest

#pragma once
// The floating-point control states hosts call in with: every format's
// floating-point test runs its plug-in under each of them and expects the
// bits of the default state, no trap, and the host's MXCSR back as it was.

namespace quorvane::test {

inline constexpr unsigned kDefaultMxcsr = 0x1F80u;

struct HostFpState {
    const char* name;
    unsigned mxcsr;
};

namespace mxcsr {
inline constexpr unsigned kRoundingMask = 0x6000u;
inline constexpr unsigned kFlushToZero = 0x8000u, kDenormalsAreZero = 0x0040u;
inline constexpr unsigned kInvalidMask = 0x0080u, kDenormalMask = 0x0100u, kDivideMask = 0x0200u,
                          kOverflowMask = 0x0400u, kUnderflowMask = 0x0800u, kInexactMask = 0x1000u;
inline constexpr unsigned kAllFlags = 0x003Fu;
} // namespace mxcsr

inline constexpr HostFpState kHostFpStates[] = {
    {"round toward zero", (kDefaultMxcsr & ~mxcsr::kRoundingMask) | 0x6000u},
    {"round down", (kDefaultMxcsr & ~mxcsr::kRoundingMask) | 0x2000u},
    {"round up", (kDefaultMxcsr & ~mxcsr::kRoundingMask) | 0x4000u},
    {"FTZ and DAZ", kDefaultMxcsr | mxcsr::kFlushToZero | mxcsr::kDenormalsAreZero},
    {"FTZ", kDefaultMxcsr | mxcsr::kFlushToZero},
    {"DAZ", kDefaultMxcsr | mxcsr::kDenormalsAreZero},
    {"underflow unmasked", kDefaultMxcsr & ~mxcsr::kUnderflowMask},
    {"denormal operand unmasked", kDefaultMxcsr & ~mxcsr::kDenormalMask},
    {"invalid unmasked", kDefaultMxcsr & ~mxcsr::kInvalidMask},
    {"divide by zero unmasked", kDefaultMxcsr & ~mxcsr::kDivideMask},
    {"overflow unmasked", kDefaultMxcsr & ~mxcsr::kOverflowMask},
    {"inexact unmasked", kDefaultMxcsr & ~mxcsr::kInexactMask},
    {"every exception unmasked, round toward zero, FTZ and DAZ",
     0x6000u | mxcsr::kFlushToZero | mxcsr::kDenormalsAreZero},
    // Flags the host has raised itself must come back as they were.
    {"every flag raised", kDefaultMxcsr | mxcsr::kAllFlags},
};

} // namespace quorvane::test

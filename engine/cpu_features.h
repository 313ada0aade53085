#pragma once
// What this CPU, and the operating system's saving of its registers, let the
// engine use. The answers come from cpuid and xgetbv; callers ask once and
// keep the answer, so none of this runs again on the audio path.

namespace quorvane {

// FMA3, with the AVX register state saved by the operating system (the
// instruction is VEX-encoded and faults otherwise).
bool cpuRunsFma();

// The same, and AVX2.
bool cpuRunsAvx2Fma();

// The same, and AVX-512 Foundation, with the operating system saving the
// 512-bit and mask register state too.
bool cpuRunsAvx512();

} // namespace quorvane

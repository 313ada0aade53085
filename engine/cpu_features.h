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

// Whether 512-bit vector code costs this CPU nothing beside the work: on AMD
// CPUs (512-bit pipes, or 256-bit halves without a penalty) it does not
// lower the clock; on some Intel CPUs it does, for every program on the
// core, so the plug-in keeps to 256 bits there.
bool cpuRunsWideVectorsAtFullClock();

} // namespace quorvane

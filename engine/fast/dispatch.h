#pragma once
// Which instruction set the fast block calls use. For the tests and the
// benchmark, which run every path the CPU can; nothing else includes this.

namespace quorvane {

enum class KernelPath {
    Sse2,      // every x86 CPU
    Avx2Fma,   // AVX2 and FMA, with the operating system saving AVX state
    Reference, // builds for other CPUs: the fast block calls are the reference kernel
};

// Whether this CPU (and operating system) can run the path as a fast path
// (never true for Reference).
bool kernelPathSupported(KernelPath path);

// The path the fast block calls use now: the best supported one unless a
// test chose another.
KernelPath activeKernelPath();

// Makes the fast block calls use the path from now on; false, changing
// nothing, if the CPU cannot run it.
bool setKernelPathForTesting(KernelPath path);

} // namespace quorvane

#include "engine/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QUORVANE_CPUID 1
#else
#define QUORVANE_CPUID 0
#endif

namespace quorvane {

bool cpuRunsFma() {
#if QUORVANE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kFma | kOsXsave | kAvx)) != (kFma | kOsXsave | kAvx)) {
        return false;
    }
    // XCR0 bits 1 and 2: the SSE and AVX register state is saved.
    unsigned xcr0Lo = 0, xcr0Hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0u));
    return (xcr0Lo & 0x6u) == 0x6u;
#else
    return false;
#endif
}

bool cpuRunsAvx2Fma() {
#if QUORVANE_CPUID
    if (!cpuRunsFma()) {
        return false;
    }
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    constexpr unsigned kAvx2 = 1u << 5;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ebx & kAvx2) != 0;
#else
    return false;
#endif
}

bool cpuRunsAvx512() {
#if QUORVANE_CPUID
    if (!cpuRunsAvx2Fma()) {
        return false;
    }
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    constexpr unsigned kAvx512f = 1u << 16;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & kAvx512f) == 0) {
        return false;
    }
    // XCR0 bits 5 to 7: the mask registers, the upper halves of zmm0-15 and
    // zmm16-31.
    unsigned xcr0Lo = 0, xcr0Hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0u));
    return (xcr0Lo & 0xE6u) == 0xE6u;
#else
    return false;
#endif
}

bool cpuRunsWideVectorsAtFullClock() {
#if QUORVANE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // "AuthenticAMD" in ebx, edx, ecx.
    return ebx == 0x68747541u && edx == 0x69746E65u && ecx == 0x444D4163u;
#else
    return false;
#endif
}

} // namespace quorvane

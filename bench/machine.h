#pragma once
// What every benchmark here says of the machine it ran on and does to it:
// the CPU's name, family and model, its clock while busy, and the pinning
// to one core that makes figures of one run comparable.

#include <string>

namespace quorvane::bench {

struct CpuIdentity {
    std::string brand;
    unsigned family = 0;
    unsigned model = 0;
};

// From cpuid: the brand string, and family and model with their extended
// fields as the vendors define them.
CpuIdentity cpuIdentity();

// The core's clock while busy: a chain of dependent one-cycle integer adds,
// timed; the fastest of several tries, in GHz.
double measuredClockGHz();

// Pins the process to the core it runs on, unless it is pinned to one
// already; the core, or -1 if that failed.
int pinToOneCore();

} // namespace quorvane::bench

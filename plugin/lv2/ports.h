#pragma once
// The LV2 plug-in's identity and ports. Control port k is parameter k of the
// shared rows: its symbol, name, range, unit, scale points and default are
// the row's, and a port value reaches the engine through the one mapping
// from a plain value (plugin/core/parameters.h). The bundle's Turtle, the
// run() call and the tests all derive from what is here.

#include <cstdint>

#include "plugin/core/parameters.h"

namespace quorvane::lv2 {

inline constexpr const char* kPluginUri = "urn:brightloom:quorvane";
// The bundle's directory and the binary inside it.
inline constexpr const char* kBundleName = "Quorvane.lv2";
inline constexpr const char* kBinaryName = "quorvane.so";

// Port indices: the three controls at their parameter's host index, then the
// audio ports.
enum Port : std::uint32_t {
    kConsolePort = kConsoleType,
    kDrivePort = kDrive,
    kOutputPort = kOutput,
    kInputLeft = kParameterCount,
    kInputRight,
    kOutputLeft,
    kOutputRight,
    kPortCount
};

struct AudioPort {
    Port index;
    const char* symbol;
    const char* name;
    bool input;
    bool left;
};

inline constexpr AudioPort kAudioPorts[4] = {
    {kInputLeft, "in_l", "Left In", true, true},
    {kInputRight, "in_r", "Right In", true, false},
    {kOutputLeft, "out_l", "Left Out", false, true},
    {kOutputRight, "out_r", "Right Out", false, false},
};

} // namespace quorvane::lv2

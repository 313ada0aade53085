#pragma once
// The LV2 plug-in's identity and ports, and the one mapping from a control
// port's value to the parameter value the engine receives. The bundle's
// Turtle, the run() call and the tests all derive from what is here; names
// and defaults come from the shared parameter rows.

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

// A control port as an LV2 host's generic panel shows it.
struct ControlPort {
    Parameter parameter; // its row in kParameterRows: name, default, display rule (unit, scale points)
    const char* symbol;
    float minimum;
    float maximum;
};

inline constexpr ControlPort kControlPorts[kParameterCount] = {
    {kConsoleType, "console", 0.0f, 4.0f},
    {kDrive, "drive", 0.0f, 200.0f},
    {kOutput, "output", 0.0f, 1.0f},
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

// The port's default: the value at which its parameter's default shows
// (voicing 0, Drive 0 %, Output 1).
float portDefault(const ControlPort& port);

// The mapping, stated once. A port value is first clamped to the port's
// range (not a number gives the port's default), then:
//   Console k (rounded to the nearest voicing) -> consoleValueFor(k), the
//     value the VST 2.4 build shows as that voicing;
//   Drive p %  -> driveValueFor(p), the float the VST 2.4 build holds for p %;
//   Output v   -> v unchanged.
// Allocates nothing and calls nothing of the system: run() uses it.
float engineValueFor(const ControlPort& port, float portValue);

// The presets: each voicing at the demo's Drive, Output at its default.
inline constexpr double kPresetDrivePercent = 100.0;

} // namespace quorvane::lv2

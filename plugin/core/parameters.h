#pragma once
// The three parameters as every format and tool sees them, declared once:
// one row per parameter with everything a host is told (name, short name,
// symbol, plain range and unit, steps and value names, default, display
// rule), the display rules as plain functions, and the one mapping from a
// host's plain value or typed text to the value the engine receives. Nothing
// here knows a plug-in interface: the VST 2.4, LV2, VST3 and CLAP layers and
// the tools all derive from these rows.
//
// Two value spaces: the engine value, a 32-bit float normally 0..1 (what a
// VST 2.4 host sets, what the 12-byte state holds), and the plain value a
// user reads (Console 0..4, Drive 0..200 %, Output 0..1).

#include <cstdint>
#include <string>

#include "engine/setup.h"
#include "plugin/core/text.h"

namespace quorvane {

// The parameters by their host index.
enum Parameter : std::int32_t { kConsoleType, kDrive, kOutput, kParameterCount };

enum class DisplayRule {
    ConsoleName,  // the voicing the engine picks for the value: "Neve" .. "Mackie"
    WholePercent, // the value times 200 in 32-bit float, truncated: 0 .. 200
    Decimal,      // the value in 8 positions, digits truncated: 1.000000
};

struct ParameterRow {
    Parameter index;
    const char* name;      // a VST 2.4 host sees at most its first 8 characters
    const char* shortName; // for hosts with little room
    const char* symbol;    // a stable identifier: LV2 port symbol, CLAP and VST3 ids derive from the index
    const char* label;     // the unit shown after the value ("%" or empty)
    double plainMinimum;
    double plainMaximum;
    std::int32_t stepCount; // 0: continuous; n: n + 1 values, 0..n (Console: one per voicing)
    float defaultValue;     // engine value
    DisplayRule display;
};

// The voicing count (the engine's console table) and the Drive scale: every
// range, step count and preset below derives from them.
inline constexpr int kVoicingCount = kConsoleCount;
inline constexpr double kDrivePercentMaximum = 200.0;

// In index order.
inline constexpr ParameterRow kParameterRows[kParameterCount] = {
    {kConsoleType, "Console Type", "Console", "console", "", 0.0, kVoicingCount - 1, kVoicingCount - 1, 0.0f,
     DisplayRule::ConsoleName},
    {kDrive, "Drive", "Drive", "drive", "%", 0.0, kDrivePercentMaximum, 0, 0.0f, DisplayRule::WholePercent},
    {kOutput, "Output", "Output", "output", "", 0.0, 1.0, 0, 1.0f, DisplayRule::Decimal},
};

// The presets every format offers and the demo renders: each voicing at this
// Drive (half way, where the sine blend has fully taken over), Output at its
// default.
inline constexpr double kPresetDrivePercent = 100.0;

// The row of a host's index; null outside 0..kParameterCount - 1.
const ParameterRow* parameterRow(std::int32_t index);

// The voicing name shown for a Console Type value: the row the engine picks,
// so the text names what is heard; null for an index outside the table.
const char* consoleNameShown(float consoleType);

// A voicing's name ("Neve") and its character in a few words, for k in
// 0..kVoicingCount - 1.
const char* voicingName(int voicing);
const char* voicingCharacter(int voicing);

// A voicing's name in lower case ("neve"): the one stem of every name made
// from a voicing, the demo's files and the LV2 presets alike.
std::string voicingStem(int voicing);

// The whole percentage shown for a Drive value: value × 200 in 32-bit float
// (0.35f shows 70, where the product in double would show 69), truncated
// toward zero and saturated beyond the integer range. NaN is not a number
// to show: callers test it first.
std::int32_t drivePercentShown(float drive);

// The Console Type value for voicing k (0..4): k/4, which lands inside row k
// for every k (0, 1.25, 2.5, 3.75, 4.999 after the × 4.999), with 0 and 1 at
// the ends users know from a host's slider.
float consoleValueFor(int voicing);

// The Drive value for a percentage (0..200): the float nearest percent/200,
// raised by units in the last place where a whole percentage would
// otherwise show one less, so that drivePercentShown gives it back.
float driveValueFor(double percent);

// The mapping from a plain value to the engine value, stated once. The plain
// value is first clamped to the row's range (not a number gives the
// default), then:
//   Console k (rounded to the nearest voicing) -> consoleValueFor(k), the
//     value the VST 2.4 build shows as that voicing;
//   Drive p % -> driveValueFor(p), p taken as a whole percentage when it lies
//     within 1e-9 % of one (so p/200 × 200 from a host lands on p);
//   Output v -> v rounded to a 32-bit float.
// Runs under the engine's floating-point state whatever the caller's.
float engineValueForPlain(Parameter parameter, double plain);

// The plain value an engine value shows as: Console its voicing (a value
// outside the table counts as voicing 0, which the engine then plays),
// Drive value × 200, Output the value; clamped to the plain range, and not a
// number gives the default.
double plainForEngineValue(Parameter parameter, float value);

// The plain default: plainForEngineValue of the row's default.
double plainDefault(Parameter parameter);

// Normalised values, for hosts that send every parameter as 0..1 (VST3):
// continuous, minimum + n × (maximum - minimum); stepped, step
// min(stepCount, floor(n × (stepCount + 1))), each step an equal share of
// 0..1 as that format's rule has it. n is clamped to 0..1; not a number
// gives the plain default. Runs under the engine's floating-point state.
double plainForNormalized(Parameter parameter, double normalized);
// The way back: the plain value clamped to the range (not a number: the
// default), a stepped one to its nearest step, as a share of the range
// (step / stepCount when stepped).
double normalizedForPlain(Parameter parameter, double plain);

// The text a value shows as, the VST 2.4 display rules without its
// 8-character cut (a value from 0..1 never needs more): "Mackie", "100",
// "0.500000". A Console value outside the table shows as the empty text;
// a NaN Drive as "NaN".
ValueText textForEngineValue(Parameter parameter, float value);

// The way back: a typed text to an engine value. Console: a voicing name in
// any letter case, or its number 0..4; Drive: a number with or without "%";
// Output: a number. Blanks around it are allowed; the number goes through
// engineValueForPlain (clamped to the range). False, value unchanged, for a
// null or empty text or one that says none of these.
bool engineValueForText(Parameter parameter, const char* text, float& value);

} // namespace quorvane

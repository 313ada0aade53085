#pragma once
// The three parameters as every format and tool sees them: index, name,
// label, default and display rule, declared once; the display rules as
// plain functions; and, the other way round, the normalised value at which a
// voicing or a whole Drive percentage is shown. Nothing here knows a plug-in
// interface: the VST 2.4 effect, the LV2 layer and the tools all derive from
// these rows.

#include <cstdint>
#include <string>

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
    const char* name; // a VST 2.4 host sees at most its first 8 characters
    const char* label;
    float defaultValue;
    DisplayRule display;
};

// In index order.
inline constexpr ParameterRow kParameterRows[kParameterCount] = {
    {kConsoleType, "Console Type", "", 0.0f, DisplayRule::ConsoleName},
    {kDrive, "Drive", "%", 0.0f, DisplayRule::WholePercent},
    {kOutput, "Output", "", 1.0f, DisplayRule::Decimal},
};

// The voicing name shown for a Console Type value: the row the engine picks,
// so the text names what is heard; null for an index outside the table.
const char* consoleNameShown(float consoleType);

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

} // namespace quorvane

#pragma once
// Built-in test signals, made the same way on every run: the demo's short
// programme and the steady sines the measurements use.

#include "tools/render/render.h"

namespace quorvane::render {

inline constexpr float kProgrammeRate = 48000.0f;

// About six seconds at kProgrammeRate: a decaying low note (A1 with two
// overtones, peak -6 dBFS), four drum-like hits (peaks about -3 dBFS, panned
// left and right) and a sine sweep from 20 Hz to 20 kHz at -12 dBFS.
StereoSignal testProgramme();

// The same sine on both channels, starting at phase zero.
StereoSignal sineSignal(double hz, double amplitude, double seconds, double sampleRate);

} // namespace quorvane::render

#pragma once
// The one Quorvane effect that every format holds: the three engine values,
// the engine's state and the sample rate, the block calls in both
// precisions with one rule for missing buffers, and the 12-byte state. A
// format layer maps its host's calls onto this and holds nothing else of
// Quorvane.
//
// Threads: the values may be written and read from any thread (each is one
// 32-bit float, stored and loaded whole); process and clearHistory belong to
// the one thread that processes at a time; the rest is for the host's
// setup thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/fp_environment.h"
#include "engine/state.h"
#include "plugin/core/parameters.h"

namespace quorvane {

// The engine's floating-point control state for a whole host call: a format
// layer that maps values on its audio thread (events, automation) opens one
// of these around the call, so that the mapping rounds as the engine does
// and the host's flags and modes come back untouched.
using ArithmeticScope = EngineArithmetic;

class Effect {
public:
    // The stored state: each engine value as a little-endian IEEE single, in
    // index order, nothing else.
    static constexpr std::size_t kStateSize = 4 * kParameterCount;
    static constexpr float kDefaultSampleRate = 44100.0f;

    // The values at their defaults; the engine's noise words drawn from the
    // calling thread's rand(), as every build draws them.
    Effect();

    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // The engine value (0..1 normally). setValue stores a finite value as it
    // is (values outside 0..1 included: the engine bounds what it writes)
    // and refuses NaN and infinities, keeping the old value; answers whether
    // it stored.
    float value(Parameter parameter) const;
    bool setValue(Parameter parameter, float value);

    // The same values in plain units (Console 0..4, Drive 0..200, Output
    // 0..1), through the one mapping of parameters.h.
    double plainValue(Parameter parameter) const;
    void setPlainValue(Parameter parameter, double plain);

    // The rate the next blocks run at; any value is stored (a format refuses
    // rates its host must not send before it gets here).
    void setSampleRate(float rate);
    float sampleRate() const;

    // count frames of two channels. Reads the values and the rate once, at
    // the start. A null buffer table or channel pointer, on either side,
    // means no block to process: every output channel there is gets
    // silence and the engine's state does not move. The buffers may alias.
    void process(const float* const* inputs, float* const* outputs, std::int32_t count);
    void process(const double* const* inputs, double* const* outputs, std::int32_t count);

    // Every memory of the channel back to zero, as in a new instance; the
    // noise words run on. For formats whose hosts expect a restart (an LV2
    // activate, a VST3 or CLAP reset).
    void clearHistory();

    // The three values as 12 bytes.
    void saveState(std::uint8_t (&bytes)[kStateSize]) const;
    // Refuses (changes nothing, answers false) a null block or one shorter
    // than kStateSize; reads only the first kStateSize bytes; clamps each
    // value to 0..1, and a value that is not a number loads as the default.
    bool loadState(const std::uint8_t* bytes, std::size_t size);

    const EngineState& engineState() const { return engine_; }

private:
    template <typename Sample>
    void processBlock(const Sample* const* inputs, Sample* const* outputs, std::int32_t count);

    std::atomic<float> values_[kParameterCount];
    std::atomic<float> sampleRate_{kDefaultSampleRate};
    EngineState engine_;
};

static_assert(std::atomic<float>::is_always_lock_free,
              "parameter values must be lock-free for the audio thread");

} // namespace quorvane

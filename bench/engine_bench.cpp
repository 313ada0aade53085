// ns per stereo frame of the engine's block calls, on a music-like signal
// (made before timing: several levels, both channels different) and on
// digital silence, at host block sizes 32 and 512. The counter
// "instances_at_48k" is how many instances one core could run in real time.
//
//   build/native/bench/engine_bench --benchmark_min_time=0.5

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/reference.h"
#include "tests/engine/block_support.h"

namespace {

constexpr std::size_t kSignalFrames = 48000;

enum class Input { Music, Silence };

const qvtest::Stereo<double>& signal(Input kind) {
    static const qvtest::Stereo<double> music = [] {
        qvtest::Stereo<double> s(kSignalFrames);
        // Quarter-second sections at different levels, from quiet to hot.
        const double levels[] = {0.05, 0.3, 0.8, 1.2};
        qvtest::Stereo<double> part(kSignalFrames);
        qvtest::fillMusic(part, 1.0, 42u);
        for (std::size_t i = 0; i < kSignalFrames; ++i) {
            const double level = levels[(i / 12000) % 4];
            s.left[i] = part.left[i] * level;
            s.right[i] = part.right[i] * level;
        }
        return s;
    }();
    static const qvtest::Stereo<double> silence(kSignalFrames);
    return kind == Input::Music ? music : silence;
}

using BlockCall32 = void (*)(quorvane::EngineState&, float, float, float, float, const float* const*, float* const*,
                             std::int32_t);
using BlockCall64 = void (*)(quorvane::EngineState&, float, float, float, float, const double* const*,
                             double* const*, std::int32_t);

template <typename Sample, typename Call>
void runBlocks(benchmark::State& st, Call call, Input kind) {
    const std::size_t block = static_cast<std::size_t>(st.range(0));
    const qvtest::Stereo<double>& source = signal(kind);
    std::vector<Sample> inL(kSignalFrames), inR(kSignalFrames), outL(block), outR(block);
    for (std::size_t i = 0; i < kSignalFrames; ++i) {
        inL[i] = static_cast<Sample>(source.left[i]);
        inR[i] = static_cast<Sample>(source.right[i]);
    }
    quorvane::EngineState state(4294967295u, 4294934529u);
    Sample* outputs[2] = {outL.data(), outR.data()};
    std::size_t at = 0;
    for (auto _ : st) {
        if (at + block > kSignalFrames) {
            at = 0;
        }
        const Sample* inputs[2] = {inL.data() + at, inR.data() + at};
        call(state, 0.6f, 0.55f, 0.9f, 48000.0f, inputs, outputs, static_cast<std::int32_t>(block));
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        at += block;
    }
    const double frames = static_cast<double>(st.iterations()) * static_cast<double>(block);
    st.SetItemsProcessed(static_cast<std::int64_t>(frames));
    st.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
    st.counters["instances_at_48k"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void reference32(benchmark::State& st, Input kind) {
    runBlocks<float>(st, static_cast<BlockCall32>(&quorvane::referenceBlock), kind);
}
void reference64(benchmark::State& st, Input kind) {
    runBlocks<double>(st, static_cast<BlockCall64>(&quorvane::referenceBlock), kind);
}
void engine32(benchmark::State& st, Input kind) {
    runBlocks<float>(st, static_cast<BlockCall32>(&quorvane::processBlock), kind);
}
void engine64(benchmark::State& st, Input kind) {
    runBlocks<double>(st, static_cast<BlockCall64>(&quorvane::processBlock), kind);
}

BENCHMARK_CAPTURE(reference32, music, Input::Music)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(reference64, music, Input::Music)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(reference32, silence, Input::Silence)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(reference64, silence, Input::Silence)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(engine32, music, Input::Music)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(engine64, music, Input::Music)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(engine32, silence, Input::Silence)->Arg(32)->Arg(512);
BENCHMARK_CAPTURE(engine64, silence, Input::Silence)->Arg(32)->Arg(512);

} // namespace

BENCHMARK_MAIN();

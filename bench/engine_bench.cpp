// ns per stereo frame of the engine's block calls, on a music-like signal
// (made before timing: several levels, both channels different) and on
// digital silence, at host block sizes 32 and 512: the reference kernel and
// the fast kernel side by side, the fast one on every instruction-set path
// this CPU can run (processBlock, which the plug-in calls, takes the best of
// them). The counter "instances_at_48k" is how many instances one core could
// run in real time. After the runs, a table gives each fast run's speed-up
// over the reference run of the same precision, signal and block size (from
// the fastest repetition of each, if repetitions are asked for).
//
//   build/native/bench/engine_bench --benchmark_min_time=0.5
//
// Where the fast kernel's time goes: each of its passes is a function of its
// own, so a sampling profile splits it by pass, e.g.
//
//   perf record -e cpu-clock build/native/bench/engine_bench
//       --benchmark_filter='fast32_avx2fma/music/512' --benchmark_min_time=2
//   perf report --stdio
//
// (one command line).

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/fast/fast.h"
#include "engine/fast/dispatch.h"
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

struct Path {
    quorvane::KernelPath path;
    const char* name;
};
const Path kPaths[] = {{quorvane::KernelPath::Sse2, "sse2"}, {quorvane::KernelPath::Avx2Fma, "avx2fma"}};

const char* signalName(Input kind) {
    return kind == Input::Music ? "music" : "silence";
}

void registerAll() {
    for (Input kind : {Input::Music, Input::Silence}) {
        const std::string suffix = std::string("/") + signalName(kind);
        benchmark::RegisterBenchmark(("reference32" + suffix).c_str(), [kind](benchmark::State& st) {
            runBlocks<float>(st, static_cast<BlockCall32>(&quorvane::referenceBlock), kind);
        })->Arg(32)->Arg(512);
        benchmark::RegisterBenchmark(("reference64" + suffix).c_str(), [kind](benchmark::State& st) {
            runBlocks<double>(st, static_cast<BlockCall64>(&quorvane::referenceBlock), kind);
        })->Arg(32)->Arg(512);
        for (const Path& p : kPaths) {
            if (!quorvane::kernelPathSupported(p.path)) {
                continue;
            }
            const quorvane::KernelPath path = p.path;
            benchmark::RegisterBenchmark((std::string("fast32_") + p.name + suffix).c_str(),
                                         [kind, path](benchmark::State& st) {
                                             quorvane::setKernelPathForTesting(path);
                                             runBlocks<float>(st, static_cast<BlockCall32>(&quorvane::fastBlock),
                                                              kind);
                                         })
                ->Arg(32)
                ->Arg(512);
            benchmark::RegisterBenchmark((std::string("fast64_") + p.name + suffix).c_str(),
                                         [kind, path](benchmark::State& st) {
                                             quorvane::setKernelPathForTesting(path);
                                             runBlocks<double>(st, static_cast<BlockCall64>(&quorvane::fastBlock),
                                                               kind);
                                         })
                ->Arg(32)
                ->Arg(512);
        }
    }
}

// The console output as usual, and the fastest ns per frame of each run kept
// for the table of speed-ups.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto counter = run.counters.find("ns_per_frame");
            if (counter == run.counters.end()) {
                continue;
            }
            const std::string name = run.run_name.str();
            const double ns = counter->second.value;
            auto found = best_.find(name);
            if (found == best_.end() || ns < found->second) {
                best_[name] = ns;
            }
        }
    }

    // "fast32_avx2fma/music/512" against "reference32/music/512".
    void printRatios() const {
        std::printf("\nspeed-up over the reference kernel (ns per frame, reference / fast):\n");
        for (const auto& [name, ns] : best_) {
            if (name.rfind("fast", 0) != 0) {
                continue;
            }
            const std::string precision = name.substr(4, 2);
            const std::string rest = name.substr(name.find('/'));
            const auto reference = best_.find("reference" + precision + rest);
            if (reference == best_.end()) {
                continue;
            }
            std::printf("  %-30s %8.2f ns  vs %8.2f ns  x%.2f  (%.0f instances at 48 kHz)\n", name.c_str(), ns,
                        reference->second, reference->second / ns, 1e9 / (ns * 48000.0));
        }
    }

private:
    std::map<std::string, double> best_;
};

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

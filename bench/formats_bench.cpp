// ns per stereo frame of the same effect in two formats, each loaded through
// the host library's format-neutral face: the VST 2.4 library and the VST3
// bundle of this build, 32-bit samples of music, at host blocks of 32 and
// 512 frames, without parameter changes and with Drive changed every 64
// frames (inside a block, at its offset: the VST3 layer splits the block
// there, the VST 2.4 host ends its block there). The table at the end gives
// the ratio VST3 / VST 2.4 of each pair.
//
// As the engine's benchmark: the program pins itself to the core it starts
// on (choose one with taskset), every case runs as many short repetitions,
// interleaved in random order with all the others, and each figure is the
// 1/8 quantile of its repetitions (the median beside it).
//
//   taskset -c 2 build/native/bench/formats_bench

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/effect.h"
#include "tools/signals/signals.h"

#ifndef QV_VST3_BUNDLE
#error "QV_VST3_BUNDLE must name the VST3 bundle to measure"
#endif
#ifndef QV_VST2_LIBRARY
#error "QV_VST2_LIBRARY must name the VST 2.4 library to measure"
#endif

namespace {

constexpr std::int32_t kSignalFrames = 48000;
constexpr std::int32_t kChangeEvery = 64;
constexpr int kBlockSizes[] = {32, 512};

struct Format {
    const char* name;
    const char* path;
};
constexpr Format kFormats[] = {{"vst2", QV_VST2_LIBRARY}, {"vst3", QV_VST3_BUNDLE}};

quorvane::host::Plugin* plugin(const Format& format) {
    static std::map<std::string, std::unique_ptr<quorvane::host::Plugin>> loaded;
    auto& slot = loaded[format.name];
    if (!slot) {
        std::string error;
        slot = quorvane::host::Plugin::open(format.path, error);
        if (!slot) {
            std::fprintf(stderr, "formats_bench: %s\n", error.c_str());
        }
    }
    return slot.get();
}

// Blocks of music through one instance; with changes, Drive moves every 64
// frames (the value in the format's units: engine values for VST 2.4,
// normalised for VST3, both 0..1 here and the same whole percentages).
void runBlocks(benchmark::State& state, const Format& format, bool changes) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    quorvane::host::Plugin* loaded = plugin(format);
    std::string error;
    std::unique_ptr<quorvane::host::Effect> effect = loaded != nullptr ? loaded->create(error) : nullptr;
    if (!effect || !effect->start(48000.0, 512, false, error)) {
        state.SkipWithError(error.empty() ? "cannot load the plug-in" : error.c_str());
        return;
    }
    effect->setParameter(0, 0.5);
    effect->setParameter(1, 0.35);
    qvsignals::Stereo<float> music =
        qvsignals::toFloat(qvsignals::musicInSections(kSignalFrames, kSignalFrames / 8, 5));
    qvsignals::Stereo<float> out(static_cast<std::size_t>(block));
    // The changes of each block, made before the clock runs; none allocates
    // in the loop (the vectors keep their room).
    std::vector<std::vector<quorvane::host::ParameterChange>> perBlock(
        static_cast<std::size_t>(kSignalFrames / block));
    std::int64_t frame = 0;
    for (auto& list : perBlock) {
        for (std::int32_t offset = 0; offset < block; ++offset, ++frame) {
            if (changes && frame % kChangeEvery == 0) {
                const double percent = static_cast<double>(20 + (frame / kChangeEvery) % 160);
                list.push_back({1, offset, percent / 200.0});
            }
        }
    }
    std::size_t next = 0;
    for (auto _ : state) {
        float* in[2] = {music.left.data() + next * static_cast<std::size_t>(block),
                        music.right.data() + next * static_cast<std::size_t>(block)};
        effect->process(in, out.pointers(), block, perBlock[next]);
        benchmark::DoNotOptimize(out.left.data());
        next = (next + 1) % perBlock.size();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(block),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Names: "<format>/<none|every64>/<block>".
void registerAll() {
    for (const Format& format : kFormats) {
        for (const bool changes : {false, true}) {
            const std::string name = std::string(format.name) + (changes ? "/every64" : "/none");
            auto* b = benchmark::RegisterBenchmark(
                name.c_str(), [&format, changes](benchmark::State& st) { runBlocks(st, format, changes); });
            for (int size : kBlockSizes) {
                b->Arg(size);
            }
        }
    }
}

class RatioReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto counter = run.counters.find("ns_per_frame");
            if (counter != run.counters.end()) {
                samples_[run.run_name.str()].push_back(counter->second.value * 1e9); // seconds to ns
            }
        }
    }
    // The 1/8 quantile and the median; zeros when the case did not run.
    std::pair<double, double> figure(const std::string& name) const {
        const auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) {
            return {0.0, 0.0};
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return {v[v.size() / 8], v[v.size() / 2]};
    }
    std::size_t repetitions(const std::string& name) const {
        const auto it = samples_.find(name);
        return it == samples_.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<double>> samples_;
};

void printTable(const RatioReporter& r, int core) {
    std::printf(
        "\nns per stereo frame, 32-bit, through the host library; pinned to core %d; the 1/8 quantile of "
        "%zu interleaved repetitions (median in brackets)\n\n",
        core, r.repetitions("vst2/none/32"));
    std::printf("%-8s %5s  %-20s %-20s %s\n", "changes", "block", "VST 2.4", "VST3", "VST3 / VST 2.4");
    for (const char* changes : {"none", "every64"}) {
        for (int size : kBlockSizes) {
            const std::string rest = std::string("/") + changes + "/" + std::to_string(size);
            const auto v2 = r.figure("vst2" + rest);
            const auto v3 = r.figure("vst3" + rest);
            if (v2.first <= 0.0 || v3.first <= 0.0) {
                continue;
            }
            std::printf("%-8s %5d  %6.2f (%6.2f) ns   %6.2f (%6.2f) ns   %.3f (%.3f)\n", changes, size,
                        v2.first, v2.second, v3.first, v3.second, v3.first / v2.first, v3.second / v2.second);
        }
    }
}

int pinToOneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1) {
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                return static_cast<int>(cpu);
            }
        }
    }
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        return -1;
    }
    CPU_ZERO(&set);
    CPU_SET(static_cast<std::size_t>(cpu), &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int core = pinToOneCore();
    static char repetitions[] = "--benchmark_repetitions=40";
    static char minTime[] = "--benchmark_min_time=0.02";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], repetitions, minTime, interleave};
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    registerAll();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter, core);
    benchmark::Shutdown();
    return 0;
}

// ns per stereo frame of Quorvane.clap against the VST 2.4 build of the same
// tree, both loaded and driven through the host library's format-neutral
// face, 32-bit, on music, at host blocks of 32 and 512 frames: without
// parameter changes, and with Drive changed every 64 frames (CLAP: an event
// at the offset, split inside the plug-in; VST 2.4: the host ends the block
// there and sets the parameter, as a VST 2.4 host does).
//
// As engine_bench: the program pins itself to the core it starts on
// (choose one with taskset), every case runs as many short repetitions,
// interleaved in random order with all the others, so that a burst of other
// load hits all of them alike; each figure is the 1/8 quantile of the
// repetitions (the median beside it), and the ratio CLAP / VST 2.4 compares
// figures of the one run.
//
//   taskset -c 2 build/native/bench/clap_bench [clap-file vst2-library]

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

namespace {

constexpr std::size_t kSignalFrames = 48000;
constexpr int kBlockSizes[] = {32, 512};
constexpr std::int32_t kChangeInterval = 64;

std::string clapPath = QUORVANE_CLAP_PATH;
std::string vst2Path = QUORVANE_PLUGIN_PATH;

struct Loaded {
    std::unique_ptr<quorvane::host::Plugin> plugin;
    std::unique_ptr<quorvane::host::Effect> effect;
};

// One instance per file for the whole run, started once.
quorvane::host::Effect* effectFor(const std::string& path) {
    static std::map<std::string, Loaded> loaded;
    Loaded& entry = loaded[path];
    if (entry.effect == nullptr) {
        std::string error;
        entry.plugin = quorvane::host::Plugin::open(path, error);
        if (entry.plugin != nullptr) {
            entry.effect = entry.plugin->create(error);
        }
        if (entry.effect == nullptr || !entry.effect->start(48000.0, 512, false, error)) {
            std::fprintf(stderr, "clap_bench: %s\n", error.c_str());
            entry.effect.reset();
            return nullptr;
        }
    }
    return entry.effect.get();
}

void runBlocks(benchmark::State& st, const std::string& path, bool clap, bool changes) {
    quorvane::host::Effect* effect = effectFor(path);
    if (effect == nullptr) {
        st.SkipWithError("the plug-in could not be loaded");
        return;
    }
    const auto block = static_cast<std::int32_t>(st.range(0));
    static const qvsignals::Stereo<double> music = qvsignals::musicInSections(kSignalFrames, 12000, 42u);
    std::vector<float> inL(kSignalFrames), inR(kSignalFrames), outL(512), outR(512);
    for (std::size_t i = 0; i < kSignalFrames; ++i) {
        inL[i] = static_cast<float>(music.left[i]);
        inR[i] = static_cast<float>(music.right[i]);
    }
    // Drive between two settings: 60 and 61 % (VST 2.4: 0.30 and 0.305).
    const double settings[2] = {clap ? 60.0 : 0.30, clap ? 61.0 : 0.305};
    std::vector<quorvane::host::ParameterChange> none, perBlock[2];
    std::int64_t frame = 0;
    float* outputs[2] = {outL.data(), outR.data()};
    std::size_t at = 0;
    for (auto _ : st) {
        if (at + static_cast<std::size_t>(block) > kSignalFrames) {
            at = 0;
        }
        const std::vector<quorvane::host::ParameterChange>* list = &none;
        if (changes) {
            // The changes that fall inside this block, made outside the
            // timed part's allocations: the vectors keep their capacity.
            std::vector<quorvane::host::ParameterChange>& made = perBlock[0];
            made.clear();
            for (std::int64_t next = (frame + kChangeInterval - 1) / kChangeInterval * kChangeInterval;
                 next < frame + block; next += kChangeInterval) {
                made.push_back(
                    {1, static_cast<std::int32_t>(next - frame), settings[(next / kChangeInterval) % 2]});
            }
            list = &made;
        }
        float* inputs[2] = {inL.data() + at, inR.data() + at};
        effect->process(inputs, outputs, block, *list);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        at += static_cast<std::size_t>(block);
        frame += block;
    }
    const double frames = static_cast<double>(st.iterations()) * static_cast<double>(block);
    st.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const char* caseName(bool changes) { return changes ? "change64" : "steady"; }

// Names: "<format>/<case>/<block>", e.g. "clap/change64/32".
void registerAll() {
    for (bool changes : {false, true}) {
        for (bool clap : {true, false}) {
            const std::string name = std::string(clap ? "clap" : "vst2") + "/" + caseName(changes);
            auto* b = benchmark::RegisterBenchmark(name.c_str(), [clap, changes](benchmark::State& st) {
                runBlocks(st, clap ? clapPath : vst2Path, clap, changes);
            });
            for (int size : kBlockSizes) {
                b->Arg(size);
            }
        }
    }
}

// Collects every repetition's ns per frame; the table comes after all runs.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto counter = run.counters.find("ns_per_frame");
            if (counter != run.counters.end()) {
                samples_[run.run_name.str()].push_back(counter->second.value);
            }
        }
    }
    struct Figure {
        double quantile = 0.0;
        double median = 0.0;
        std::size_t count = 0;
    };
    Figure figure(const std::string& name) const {
        Figure f;
        const auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) {
            return f;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        f.quantile = v[v.size() / 8];
        f.median = v[v.size() / 2];
        f.count = v.size();
        return f;
    }

private:
    std::map<std::string, std::vector<double>> samples_;
};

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

void printTable(const TableReporter& r, int core) {
    std::printf("\npinned to core %d; ns per stereo frame, the 1/8 quantile of the interleaved repetitions "
                "(median in brackets)\n\n",
                core);
    std::printf("%-9s %5s  %-20s %-20s %s\n", "case", "block", "CLAP", "VST 2.4", "CLAP / VST 2.4");
    for (bool changes : {false, true}) {
        for (int size : kBlockSizes) {
            const std::string rest = std::string("/") + caseName(changes) + "/" + std::to_string(size);
            const TableReporter::Figure clap = r.figure("clap" + rest);
            const TableReporter::Figure vst2 = r.figure("vst2" + rest);
            if (clap.count == 0 || vst2.count == 0) {
                continue;
            }
            std::printf("%-9s %5d  %6.3f (%6.3f) ns   %6.3f (%6.3f) ns   %.3f\n", caseName(changes), size,
                        clap.quantile, clap.median, vst2.quantile, vst2.median,
                        clap.quantile / vst2.quantile);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int core = pinToOneCore();
    static char repetitions[] = "--benchmark_repetitions=40";
    static char minTime[] = "--benchmark_min_time=0.01";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], repetitions, minTime, interleave};
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--", 0) == 0) {
            args.push_back(argv[i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() == 2) {
        clapPath = files[0];
        vst2Path = files[1];
    }
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    registerAll();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter, core);
    benchmark::Shutdown();
    return 0;
}

// ns per stereo frame of the engine's block calls: the reference kernel and
// the fast kernel on every instruction-set path this CPU runs (processBlock,
// which the plug-in calls, takes the best of them), both precisions, on
// music (sections from quiet to hot), digital silence and noise at
// -100 dBFS, at host block sizes 32, 64, 128 and 512.
//
// Figures that hold on a shared, noisy machine: the program pins itself to
// the core it starts on (choose one with taskset), every case runs as many
// short repetitions, and the repetitions of all cases are interleaved in
// random order, so that a burst of other load hits all of them alike. Each
// figure is a low quantile of the repetitions, the 1/8 one (the median is
// shown beside it). The
// table at the end gives ns per frame, the speed-up over the reference
// kernel of the same precision, signal and block size, and how many
// instances one core could run in real time at 48 kHz, with the CPU's
// family, model and measured clock.
//
//   taskset -c 2 build/native/bench/engine_bench
//
// Google Benchmark's own flags still apply (--benchmark_filter=music,
// --benchmark_repetitions=40, ...). Where the fast kernel's time goes: each
// of its passes is a function of its own, so a sampling profile splits it
// by pass, e.g. (one command line)
//
//   perf record -e cpu-clock build/native/bench/engine_bench
//       --benchmark_filter='fast32_avx2fma/music/512' --benchmark_repetitions=1 --benchmark_min_time=2

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cpuid.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/fast/dispatch.h"
#include "engine/fast/fast.h"
#include "engine/reference.h"
#include "tools/signals/signals.h"

namespace {

using qvsignals::Stereo;

constexpr std::size_t kSignalFrames = 48000;
constexpr int kBlockSizes[] = {32, 64, 128, 512};

enum class Input { Music, Silence, Noise };
constexpr Input kInputs[] = {Input::Music, Input::Silence, Input::Noise};

const char* inputName(Input kind) {
    switch (kind) {
    case Input::Music:
        return "music";
    case Input::Silence:
        return "silence";
    case Input::Noise:
        return "noise-100dB";
    }
    return "";
}

const Stereo<double>& signal(Input kind) {
    static const Stereo<double> music = qvsignals::musicInSections(kSignalFrames, 12000, 42u);
    static const Stereo<double> silence(kSignalFrames);
    static const Stereo<double> noise = qvsignals::noise(kSignalFrames, qvsignals::kMinus100Dbfs, 7u);
    switch (kind) {
    case Input::Music:
        return music;
    case Input::Silence:
        return silence;
    case Input::Noise:
        return noise;
    }
    return music;
}

using BlockCall32 = void (*)(quorvane::EngineState&, const quorvane::ParameterValues&, float,
                             const float* const*, float* const*, std::int32_t);
using BlockCall64 = void (*)(quorvane::EngineState&, const quorvane::ParameterValues&, float,
                             const double* const*, double* const*, std::int32_t);

template <typename Sample, typename Call>
void runBlocks(benchmark::State& st, Call call, Input kind) {
    const std::size_t block = static_cast<std::size_t>(st.range(0));
    const Stereo<double>& source = signal(kind);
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
        call(state, {0.6f, 0.55f, 0.9f}, 48000.0f, inputs, outputs, static_cast<std::int32_t>(block));
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        at += block;
    }
    const double frames = static_cast<double>(st.iterations()) * static_cast<double>(block);
    st.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Kernel {
    std::string name; // "reference", "sse2", "avx2fma", "avx512"
    bool fast;
    quorvane::KernelPath path;
};

std::vector<Kernel> kernels() {
    std::vector<Kernel> all{{"reference", false, quorvane::KernelPath::Reference}};
    if (quorvane::kernelPathSupported(quorvane::KernelPath::Sse2)) {
        all.push_back({"sse2", true, quorvane::KernelPath::Sse2});
    }
    if (quorvane::kernelPathSupported(quorvane::KernelPath::Avx2Fma)) {
        all.push_back({"avx2fma", true, quorvane::KernelPath::Avx2Fma});
    }
    if (quorvane::kernelPathSupported(quorvane::KernelPath::Avx512)) {
        all.push_back({"avx512", true, quorvane::KernelPath::Avx512});
    }
    return all;
}

// Names: "<kernel><precision>/<signal>/<block>", e.g. "avx2fma32/music/512".
void registerAll() {
    for (const Kernel& k : kernels()) {
        for (int precision : {32, 64}) {
            for (Input kind : kInputs) {
                const std::string name = k.name + std::to_string(precision) + "/" + inputName(kind);
                auto* b =
                    benchmark::RegisterBenchmark(name.c_str(), [k, precision, kind](benchmark::State& st) {
                        if (k.fast) {
                            quorvane::setKernelPathForTesting(k.path);
                        }
                        if (precision == 32) {
                            runBlocks<float>(st,
                                             k.fast ? static_cast<BlockCall32>(&quorvane::fastBlock)
                                                    : static_cast<BlockCall32>(&quorvane::referenceBlock),
                                             kind);
                        } else {
                            runBlocks<double>(st,
                                              k.fast ? static_cast<BlockCall64>(&quorvane::fastBlock)
                                                     : static_cast<BlockCall64>(&quorvane::referenceBlock),
                                              kind);
                        }
                    });
                for (int size : kBlockSizes) {
                    b->Arg(size);
                }
            }
        }
    }
}

// Collects every repetition's ns per frame and prints one dot per case done;
// the table comes after all runs.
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
        if (++reported_ % 40 == 0) {
            std::fputc('.', stderr);
        }
    }

    struct Figure {
        double best = 0.0;
        double median = 0.0;
        bool found = false;
    };
    Figure figure(const std::string& name) const {
        Figure f;
        const auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) {
            return f;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        // The 1/8 quantile (the 5th fastest of 40): fast enough to leave out the moments
        // other load took the core, and not the one pass that caught the
        // clock at its highest boost.
        f.best = v[v.size() / 8];
        f.median = v[v.size() / 2];
        f.found = true;
        return f;
    }
    std::size_t repetitions(const std::string& name) const {
        const auto it = samples_.find(name);
        return it == samples_.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<double>> samples_;
    int reported_ = 0;
};

struct CpuIdentity {
    std::string brand;
    unsigned family = 0;
    unsigned model = 0;
};

CpuIdentity cpuIdentity() {
    CpuIdentity id;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        const unsigned baseFamily = (eax >> 8) & 0xF, baseModel = (eax >> 4) & 0xF;
        id.family = baseFamily == 0xF ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
        id.model =
            (baseFamily == 0xF || baseFamily == 0x6) ? baseModel + (((eax >> 16) & 0xF) << 4) : baseModel;
    }
    char brand[49] = {};
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) != 0 && eax >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4];
            __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
            std::memcpy(brand + 16 * leaf, r, 16);
        }
    }
    id.brand = brand;
    id.brand.erase(0, id.brand.find_first_not_of(' '));
    return id;
}

// The core's clock while busy: a chain of dependent one-cycle integer adds,
// timed; the fastest of several tries, in GHz.
double measuredClockGHz() {
    double best = 0.0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        constexpr std::uint64_t kIterations = 20000000; // 16 adds each
        std::uint64_t x = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < kIterations; ++i) {
            __asm__ volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                             "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                             "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                             "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                             : "+r"(x));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(kIterations) * 16.0 / seconds * 1e-9);
    }
    return best;
}

// Pins the process to the core it runs on, unless it is pinned to one
// already; the core, or -1 if that failed.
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

void printTable(const TableReporter& r, int core, double clockGHz) {
    const CpuIdentity cpu = cpuIdentity();
    std::printf("\nCPU: %s, family %u, model %u; measured clock %.2f GHz; pinned to core %d\n",
                cpu.brand.c_str(), cpu.family, cpu.model, clockGHz, core);
    std::printf("ns per stereo frame: the 1/8 quantile of %zu interleaved repetitions (median in brackets); "
                "xN: reference / "
                "fast; inst: instances per core at 48 kHz\n\n",
                r.repetitions("reference32/music/512"));
    const std::vector<Kernel> all = kernels();
    std::printf("%-4s %-12s %5s  %-18s", "prec", "signal", "block", "reference");
    for (const Kernel& k : all) {
        if (k.fast) {
            std::printf("  %-32s", k.name.c_str());
        }
    }
    std::printf("\n");
    for (int precision : {32, 64}) {
        for (Input kind : kInputs) {
            for (int size : kBlockSizes) {
                const std::string rest =
                    std::to_string(precision) + "/" + inputName(kind) + "/" + std::to_string(size);
                const TableReporter::Figure ref = r.figure("reference" + rest);
                if (!ref.found) {
                    continue;
                }
                std::printf("%-4d %-12s %5d  %6.2f (%6.2f) ns  ", precision, inputName(kind), size, ref.best,
                            ref.median);
                for (const Kernel& k : all) {
                    if (!k.fast) {
                        continue;
                    }
                    const TableReporter::Figure f = r.figure(k.name + rest);
                    if (f.found) {
                        std::printf("  %6.2f (%6.2f) ns x%5.2f %5.0f inst", f.best, f.median,
                                    ref.best / f.best, 1e9 / (f.best * 48000.0));
                    }
                }
                std::printf("\n");
            }
        }
    }
}

// Google Benchmark's flags, with this program's defaults in front (a flag
// given on the command line comes later and wins).
std::vector<char*> argumentsWithDefaults(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=40";
    static char minTime[] = "--benchmark_min_time=0.01";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], repetitions, minTime, interleave};
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    return args;
}

} // namespace

int main(int argc, char** argv) {
    const int core = pinToOneCore();
    std::vector<char*> args = argumentsWithDefaults(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    registerAll();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    const double clockBefore = measuredClockGHz();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double clockAfter = measuredClockGHz();
    printTable(reporter, core, std::min(clockBefore, clockAfter));
    benchmark::Shutdown();
    return 0;
}

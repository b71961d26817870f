/*
 * Times Engine::process on one fixed 512-sample stereo noise block at 44.1 kHz. It runs every
 * pairing of three scenarios with five chorus kernels, registering fifteen benchmarks during
 * static initialisation. Each run prepares an engine, sets its kernel and mode, then processes the
 * same input block repeatedly, in one scenario changing the low-pass target before every block.
 * The counters give samples per second, seconds per sample and how many times faster than real
 * time the audio was processed.
 */
#include "effect/Engine.h"

#include "effect/ProcessorModeScope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

// Engine::process in host-sized blocks of 512 stereo samples, under the processor mode
// the plug-in sets, for each chorus kernel: the plain scalar twin is the baseline the
// vector kernels are measured against in the same run.
namespace
{
constexpr int blockSize = 512;
// This rate is used both to prepare the engine and to convert samples into seconds of audio for
// the real-time multiple.
constexpr double realTimeRate = 44100.0;

// The normal and spindlewarp scenarios differ only in the mode value. lowPassRamp runs with mode 0
// and also changes the low-pass target.
enum class Scenario
{
    normal,
    spindlewarp,
    lowPassRamp
};

void processEngine(benchmark::State& state, ChorusKernel kernel, Scenario scenario)
{
    if (!isChorusKernelSupported(kernel))
    {
        state.SkipWithError("this processor lacks the kernel's instructions");
        return;
    }
    std::vector<float> inL(blockSize), inR(blockSize), outL(blockSize), outR(blockSize);
    std::mt19937 noise(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int i = 0; i < blockSize; ++i)
    {
        inL[static_cast<size_t>(i)] = uniform(noise);
        inR[static_cast<size_t>(i)] = uniform(noise);
    }
    const float* in[2] = { inL.data(), inR.data() };
    float* out[2] = { outL.data(), outR.data() };

    auto engine = std::make_unique<Engine>();
    engine->prepare(realTimeRate);
    engine->setChorusKernel(kernel);
    // Every parameter starts at zero except the mode. The mask passed below has only the mode
    // parameter's bit set.
    float settings[Engine::numParameters] = {};
    settings[Engine::spindlewarpModeParameter] = scenario == Scenario::spindlewarp ? 1.0f : 0.0f;
    engine->setParametersAtOnce(settings, uint32_t { 1 } << Engine::spindlewarpModeParameter);

    bool rampUp = false;
    // The clock starts before the loop and stops after it, so the elapsed time also covers the
    // setParameter calls, the scope and the loop's own overhead.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        // The target alternates 1.0, 0.0, 1.0, and so on, switching once per block.
        if (scenario == Scenario::lowPassRamp)
        {
            // A new target every block: the cutoff never settles, and the low-pass is
            // redesigned at every sample.
            engine->setParameter(Engine::lowPassFreqParameter, rampUp ? 1.0f : 0.0f);
            rampUp = !rampUp;
        }
        // Made per block, so each process call runs under the processor mode.
        const ProcessorModeScope mode;
        engine->process(in, out, blockSize);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    const double secondsElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 1000 iterations give 512000 samples, which is about 11.61 s of audio at 44100
    // Hz. Processed in 0.116 s, that gives a real-time multiple of about 100. The guard reports 0
    // if no time elapsed.
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of processing: a plain multiple, not a rate.
    state.counters["realtime_multiple"] =
        benchmark::Counter(secondsElapsed > 0.0 ? samples / realTimeRate / secondsElapsed : 0.0);
}

// Registers one benchmark per scenario and kernel, named like EngineProcess512/spindlewarp/avx2.
// The lambda captures the kernel and scenario by value because the local arrays are gone before
// any benchmark runs.
void registerEngineBenchmarks()
{
    struct Named
    {
        const char* name;
        ChorusKernel kernel;
    };
    const Named kernels[] = { { "scalar", ChorusKernel::scalar },
                              { "sse", ChorusKernel::sse },
                              { "avx2", ChorusKernel::avx2 },
                              { "avx512", ChorusKernel::avx512 },
                              { "avx512vl", ChorusKernel::avx512vl } };
    const std::pair<const char*, Scenario> scenarios[] = { { "normal", Scenario::normal },
                                                            { "spindlewarp", Scenario::spindlewarp },
                                                            { "lowPassRamp", Scenario::lowPassRamp } };
    for (const auto& [scenarioName, scenario] : scenarios)
        for (const Named& kernel : kernels)
            benchmark::RegisterBenchmark(
                (std::string("EngineProcess512/") + scenarioName + "/" + kernel.name).c_str(),
                [kernel = kernel.kernel, scenario = scenario](benchmark::State& state) {
                    processEngine(state, kernel, scenario);
                });
}

// The comma expression runs the registration while statics are initialised, before the benchmark
// library's main lists or runs benchmarks.
const int registered = (registerEngineBenchmarks(), 0);
} // namespace

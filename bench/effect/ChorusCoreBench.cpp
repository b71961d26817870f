/*
 * Times one chorus bank through processBlock, and two banks together through processBanks, on the
 * same 512-sample block of stereo noise. Each runs once per chorus kernel, and kernels whose
 * instructions the processor lacks are skipped with an error. Both report samples per second, plus
 * a counter turned into seconds per sample.
 */
#include "effect/ChorusCore.h"

#include "effect/ProcessorModeScope.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

// One chorus bank alone, and both banks of Spindlewarp mode together, 512 samples per
// call, for each kernel.
namespace
{
constexpr int blockSize = 512;

// Builds a core, initialises it with the given mode, then sets parameters 0 to 10 from the fixed
// list. The loop bound of 11 must match the list's length.
std::unique_ptr<ChorusCore> makeCore(int mode)
{
    auto core = std::make_unique<ChorusCore>();
    core->init(mode);
    const float defaults[] = { 0.4f, 0.5f, 0.4f, 0.4f, 0.3f, 0.3f, 0.0f, 1.0f, 0.0f, 0.5f, 0.1f };
    for (int index = 0; index < 11; ++index)
        core->setParameter(index, defaults[index]);
    return core;
}

void setNoise(std::vector<float>& inL, std::vector<float>& inR)
{
    // The seed is fixed, so both benchmarks and every run see identical input in the range -0.5 to
    // 0.5. The loop reads inL's length and assumes inR is at least as long.
    std::mt19937 noise(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = uniform(noise);
        inR[i] = uniform(noise);
    }
}

void countSamples(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // kIsRate divides the sample count by the elapsed time, and kInvert turns that rate into
    // seconds per sample. For example, 512000 samples in 0.01 s give about 1.95e-8.
    state.counters["time_per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processChorusCore(benchmark::State& state, ChorusKernel kernel)
{
    // The check runs before any buffers are made, so an unsupported kernel is reported rather than
    // executed.
    if (!isChorusKernelSupported(kernel))
    {
        state.SkipWithError("this processor lacks the kernel's instructions");
        return;
    }
    std::vector<float> inL(blockSize), inR(blockSize);
    setNoise(inL, inR);
    // The output holds outputsPerSample values for each of the 512 samples.
    std::vector<float> voiceOutputs(blockSize * ChorusCore::outputsPerSample);
    const auto core = makeCore(0);

    for (auto _ : state)
    {
        // The scope is made inside the loop, so every block runs under it, and its setup is part
        // of the timed work.
        const ProcessorModeScope mode;
        core->processBlock(inL.data(), inR.data(), voiceOutputs.data(), blockSize, kernel);
        benchmark::DoNotOptimize(voiceOutputs.data());
        benchmark::ClobberMemory();
    }
    countSamples(state);
}

void processChorusBanks(benchmark::State& state, ChorusKernel kernel)
{
    if (!isChorusKernelSupported(kernel))
    {
        state.SkipWithError("this processor lacks the kernel's instructions");
        return;
    }
    std::vector<float> inL(blockSize), inR(blockSize);
    setNoise(inL, inR);
    std::vector<float> firstOutputs(blockSize * ChorusCore::outputsPerSample), secondOutputs(firstOutputs.size());
    const auto first = makeCore(0);
    // One core is initialised with 0 and the other with numVoices, giving the two banks processed
    // together here.
    const auto second = makeCore(ChorusCore::numVoices);

    for (auto _ : state)
    {
        const ProcessorModeScope mode;
        ChorusCore::processBanks(*first, *second, inL.data(), inR.data(), firstOutputs.data(), secondOutputs.data(),
                                 blockSize, kernel);
        benchmark::DoNotOptimize(firstOutputs.data());
        benchmark::DoNotOptimize(secondOutputs.data());
        benchmark::ClobberMemory();
    }
    countSamples(state);
}

// Each capture registers as function/tag, for example processChorusCore/avx2.
BENCHMARK_CAPTURE(processChorusCore, scalar, ChorusKernel::scalar);
BENCHMARK_CAPTURE(processChorusCore, sse, ChorusKernel::sse);
BENCHMARK_CAPTURE(processChorusCore, avx2, ChorusKernel::avx2);
BENCHMARK_CAPTURE(processChorusCore, avx512, ChorusKernel::avx512);
BENCHMARK_CAPTURE(processChorusCore, avx512vl, ChorusKernel::avx512vl);
BENCHMARK_CAPTURE(processChorusBanks, scalar, ChorusKernel::scalar);
BENCHMARK_CAPTURE(processChorusBanks, sse, ChorusKernel::sse);
BENCHMARK_CAPTURE(processChorusBanks, avx2, ChorusKernel::avx2);
BENCHMARK_CAPTURE(processChorusBanks, avx512, ChorusKernel::avx512);
BENCHMARK_CAPTURE(processChorusBanks, avx512vl, ChorusKernel::avx512vl);
} // namespace

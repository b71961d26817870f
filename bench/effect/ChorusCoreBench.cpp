#include "effect/ChorusCore.h"

#include "effect/ProcessorModeScope.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

// One chorus bank alone, 512 samples per call, for each kernel.
namespace
{
constexpr int blockSize = 512;

void processChorusCore(benchmark::State& state, ChorusKernel kernel)
{
    if (!isChorusKernelSupported(kernel))
    {
        state.SkipWithError("this processor lacks the kernel's instructions");
        return;
    }
    std::vector<float> inL(blockSize), inR(blockSize);
    std::mt19937 noise(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int i = 0; i < blockSize; ++i)
    {
        inL[static_cast<size_t>(i)] = uniform(noise);
        inR[static_cast<size_t>(i)] = uniform(noise);
    }
    std::vector<float> voiceOutputs(blockSize * ChorusCore::outputsPerSample);

    auto core = std::make_unique<ChorusCore>();
    core->init(0);
    const float defaults[] = { 0.4f, 0.5f, 0.4f, 0.4f, 0.3f, 0.3f, 0.0f, 1.0f, 0.0f, 0.5f, 0.1f };
    for (int index = 0; index < 11; ++index)
        core->setParameter(index, defaults[index]);

    for (auto _ : state)
    {
        const ProcessorModeScope mode;
        core->processBlock(inL.data(), inR.data(), voiceOutputs.data(), blockSize, kernel);
        benchmark::DoNotOptimize(voiceOutputs.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["time_per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(processChorusCore, scalar, ChorusKernel::scalar);
BENCHMARK_CAPTURE(processChorusCore, sse, ChorusKernel::sse);
BENCHMARK_CAPTURE(processChorusCore, avx2, ChorusKernel::avx2);
BENCHMARK_CAPTURE(processChorusCore, avx512, ChorusKernel::avx512);
} // namespace

/*
 * Times the biquad filter two ways. The first runs a fixed low-pass over a block of stereo noise
 * one sample pair at a time. The second redesigns the filter's coefficients on each call for three
 * filter types. Throughput comes out as frames or designs per second.
 */
#include "effect/Biquad.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void processBiquadStereoPerSample(benchmark::State& state)
{
    const size_t numFrames = static_cast<size_t>(state.range(0));
    std::vector<float> left(numFrames), right(numFrames);
    // A fixed seed gives every run the same noise.
    std::mt19937 noise(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (size_t i = 0; i < numFrames; ++i)
    {
        left[i] = uniform(noise);
        right[i] = uniform(noise);
    }

    Biquad filter;
    designBiquad(filter, biquadLowPass, false, 8000.0, 0.7071, 0.0, 0.0);

    for (auto _ : state)
    {
        // The filter works in place, so each iteration filters the previous iteration's output
        // rather than fresh noise.
        for (size_t i = 0; i < numFrames; ++i)
            processBiquadStereo(filter, left[i], right[i]);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        // Keep the signal from dying away into denormals over many iterations.
        left[0] += 1.0f;
    }
    // Items are frames: for example, 1000 iterations of the registered 512 frames give 512000.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(numFrames));
}
BENCHMARK(processBiquadStereoPerSample)->Arg(512);

void designBiquadPerCall(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    Biquad filter;
    double frequency = 1000.0;
    for (auto _ : state)
    {
        // The frequency steps up by 0.5 per call from 1000 to 10000 and then wraps, so no two
        // neighbouring calls design the same filter.
        designBiquad(filter, type, false, frequency, 0.7071, 3.0, 0.0);
        benchmark::DoNotOptimize(filter);
        // A ramping cutoff, as while a parameter glides.
        frequency = frequency < 10000.0 ? frequency + 0.5 : 1000.0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// Each Arg reaches the benchmark as state.range(0) and is used as the filter type.
BENCHMARK(designBiquadPerCall)->Arg(biquadLowPass)->Arg(biquadHighPass)->Arg(biquadLowShelf);
} // namespace

#include "effect/MyPlugin.h"

#include "framework/plugin/TransportInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// How long a host's control thread spends in setParameter while the audio thread
// processes blocks of 512 samples back to back: the time of each call that starts while
// the audio thread is inside a block (past the block's start in the engine) is taken on
// its own, so the counters give the median, the 99.9th
// percentile and the longest of those calls (nanoseconds), the figures that decide
// whether automation can stall a control thread. The blocks are timed too: a control
// call must not make the audio thread wait either. On a loaded machine the longest times
// also hold the times a thread was not scheduled at all.
namespace
{
constexpr int blockSize = 512;

using Clock = std::chrono::steady_clock;

double nanosecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::nano>(end - start).count();
}

/** Sorts the times and sets their median, 99.9th percentile, maximum and count counters. */
void reportTimes(benchmark::State& state, std::vector<double>& nanoseconds, const std::string& prefix)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto at = [&nanoseconds](double fraction) {
        const auto index = static_cast<size_t>(fraction * static_cast<double>(nanoseconds.size()));
        return nanoseconds.empty() ? 0.0 : nanoseconds[std::min(nanoseconds.size() - 1, index)];
    };
    state.counters[prefix + "median_ns"] = at(0.5);
    state.counters[prefix + "p99.9_ns"] = at(0.999);
    state.counters[prefix + "max_ns"] = nanoseconds.empty() ? 0.0 : nanoseconds.back();
    state.counters[prefix + "count"] = static_cast<double>(nanoseconds.size());
}

void setParameterWhileProcessing(benchmark::State& state)
{
    MyPlugin plugin;
    plugin.prepare(blockSize, true, 44100.0);
    plugin.setParameter(Engine::dryWetParameter, 0.7);

    std::atomic<bool> running { true };
    std::atomic<bool> inBlock { false };
    plugin.getEngine().setBlockObserver([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); },
                                        &inBlock);
    std::atomic<long> blocks { 0 };
    std::vector<double> blockTimes;
    blockTimes.reserve(1 << 20);
    std::thread audio([&] {
        d1framework::TransportInfo transport;
        transport.reset(true);
        while (running.load(std::memory_order_relaxed))
        {
            const auto start = Clock::now();
            plugin.process(transport, blockSize);
            inBlock.store(false);
            const auto end = Clock::now();
            if (blockTimes.size() < blockTimes.capacity())
                blockTimes.push_back(nanosecondsBetween(start, end));
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // The audio thread is inside its blocks before the first call is timed.
    while (blocks.load() < 4)
        std::this_thread::yield();

    std::vector<double> callTimes;
    callTimes.reserve(1 << 20);
    int step = 0;
    for (auto _ : state)
    {
        // A sweep of Size, as a host's automation sends it.
        const double value = static_cast<double>(step++ % 1000) / 1000.0;
        const bool duringBlock = inBlock.load();
        const auto start = Clock::now();
        plugin.setParameter(Engine::sizeParameter, value);
        const auto end = Clock::now();
        if (duringBlock && callTimes.size() < callTimes.capacity())
            callTimes.push_back(nanosecondsBetween(start, end));
    }
    running = false;
    audio.join();

    reportTimes(state, callTimes, "call_");
    reportTimes(state, blockTimes, "block_");
}
} // namespace

BENCHMARK(setParameterWhileProcessing)->Name("MyPluginSetParameterWhileProcessing")->Iterations(200000)->UseRealTime();

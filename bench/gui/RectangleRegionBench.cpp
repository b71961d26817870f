#include "framework/gui/RectangleRegion.h"

#include "framework/foundation/GrowableArray.h"

#include <benchmark/benchmark.h>

#include <array>

namespace d1framework
{
namespace
{
using Rect = RectangleRegion::Rect;

// The editor at full size: a 1800 x 1000 window with ten 140 x 140 knobs, a switch and a resize
// corner, as the paint pass sees them.
constexpr Rect window { 0, 0, 1800, 1000 };
constexpr std::array<Rect, 12> components { {
    { 120, 260, 140, 140 }, { 440, 260, 140, 140 }, { 760, 260, 140, 140 }, { 1080, 260, 140, 140 },
    { 1400, 260, 140, 140 }, { 120, 600, 140, 140 }, { 440, 600, 140, 140 }, { 760, 600, 140, 140 },
    { 1080, 600, 140, 140 }, { 1400, 600, 140, 140 }, { 1560, 80, 120, 60 }, { 1760, 960, 40, 40 },
} };

// One frame's region work: the repaints of numRepainted components collected into the dirty
// region, which is cut to the window; then, for the background and every component, the
// dirty part of its rectangle with the opaque knobs above it removed, split into rectangles
// to paint.
void regionFrame(benchmark::State& state)
{
    const auto numRepainted = static_cast<size_t>(state.range(0));
    RectangleRegion dirty(10);
    RectangleRegion clipped(10);
    RectangleRegion work(10);
    GrowableArray<Rect> rectangles;
    int64_t numRectangles = 0;
    for (auto _ : state)
    {
        dirty.clear();
        for (size_t k = 0; k < numRepainted; ++k)
            dirty.add(components[k]);
        dirty.intersect(window, clipped);

        // The background lies beneath every knob; the knobs are opaque.
        clipped.intersect(window, work);
        for (size_t k = 0; k < 10; ++k)
            work.subtract(components[k]);
        work.getRectangles(rectangles);
        numRectangles += rectangles.size();
        for (const Rect& component : components)
        {
            clipped.intersect(component, work);
            RectangleRegion::Iterator it(work);
            while (const Rect* r = it.next())
                benchmark::DoNotOptimize(r);
        }
    }
    benchmark::DoNotOptimize(numRectangles);
    state.counters["lists_made"] = static_cast<double>(dirty.getNumListsMade() + clipped.getNumListsMade()
                                                       + work.getNumListsMade());
}
BENCHMARK(regionFrame)->Name("RegionFrame/repainted")->Arg(1)->Arg(3)->Arg(12)->Unit(benchmark::kNanosecond);

// A scrolled view: the dirty region moves with the pixels of a 900 x 500 area.
void regionScroll(benchmark::State& state)
{
    RectangleRegion region(10);
    for (auto _ : state)
    {
        region.clear();
        for (const Rect& component : components)
            region.add(component);
        region.scroll({ 100, 200, 900, 500 }, 0, -16);
        benchmark::DoNotOptimize(region.isEmpty());
    }
}
BENCHMARK(regionScroll)->Name("RegionScroll")->Unit(benchmark::kNanosecond);

// Many small repaints in one frame (a meter of 200 bars), the worst case of the linear scans.
void regionManySmall(benchmark::State& state)
{
    RectangleRegion region(10);
    for (auto _ : state)
    {
        region.clear();
        for (int32_t k = 0; k < 200; ++k)
            region.add({ 100 + 8 * k, 700 - (k * 37) % 300, 6, 20 + (k * 13) % 50 });
        benchmark::DoNotOptimize(region.isEmpty());
    }
}
BENCHMARK(regionManySmall)->Name("RegionAdd200Bars")->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace d1framework

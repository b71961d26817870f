// Decoding the editor's pictures from the bundle's PNG files, the bulk of an editor's first open.

#include "framework/foundation/String.h"
#include "framework/graphics/Image.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// Reads a whole file from the bundle's Contents/Resources folder in 64 KiB chunks. A file that
// cannot be opened gives an empty vector, which the caller treats as missing pictures.
std::vector<uint8_t> readResource(const char* name)
{
    std::vector<uint8_t> bytes;
    const std::string path = std::string(D1_BUNDLE_PATH) + "/Contents/Resources/" + name;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        uint8_t buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

void decodePicture(benchmark::State& state, const char* name)
{
    // The file is read once, before timing, so only decoding is measured.
    const std::vector<uint8_t> bytes = readResource(name);
    if (bytes.empty())
    {
        state.SkipWithError("the bundle's pictures are missing");
        return;
    }
    int64_t pixels = 0;
    for (auto _ : state)
    {
        const Image picture = Image::loadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Each decode's pixel count replaces the previous one, so the items figure uses the last
        // decode's width x height.
        pixels = static_cast<int64_t>(picture.getWidth()) * picture.getHeight();
        // Reading the first line's pointer keeps the decode from being optimised away.
        benchmark::DoNotOptimize(picture.getLinePointer(0));
    }
    // If the loop never ran, pixels stays zero and so does the item count.
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_DecodeBackgroundPng(benchmark::State& state)
{
    decodePicture(state, "background.png");
}
BENCHMARK(BM_DecodeBackgroundPng)->Unit(benchmark::kMillisecond);

void BM_DecodeKnobFilmstripPng(benchmark::State& state)
{
    decodePicture(state, "knobAnim.png");
}
BENCHMARK(BM_DecodeKnobFilmstripPng)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace d1framework

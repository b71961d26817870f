/*
 * Measures two font operations on warm caches: fetching one glyph that is already cached, and
 * measuring a 40-character string. Each benchmark builds a WarmFonts object. Its constructor
 * creates the font library, takes the fallback font and requests every printable ASCII glyph at
 * the font's own height and at height 28. Its destructor gives up the font before the shutdown
 * deletions and the library teardown. Both benchmarks first check that the default font gives a
 * result, and skip the run if it does not.
 */
#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/graphics/FallbackFont.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/GlyphRecord.h"

#include <benchmark/benchmark.h>

namespace d1framework
{
namespace
{
/** The framework's font start-up for one benchmark, with the printable ASCII
    glyphs of the default font cached at the editor's two label sizes. */
class WarmFonts
{
public:
    WarmFonts()
    {
        createFontLibrary();
        font = FallbackFont::getInstance();
        Font large = font;
        large.setHeight(28.0);
        // Codes 0x20 through 0x7E, the 95 printable ASCII characters, so any lowercase letter used
        // later is already cached.
        for (uint32_t code = 0x20; code < 0x7F; ++code)
        {
            font.getGlyph(code);
            large.getGlyph(code);
        }
    }

    ~WarmFonts()
    {
        // Puts a null-faced font in place of the held fallback font before the shutdown deletions
        // and the library teardown run.
        font = Font(nullptr, 1, 0, 0, 1, 10.0, 0.0);
        DeletedAtShutdown::deleteAll();
        deleteFontLibrary();
    }

    Font font { nullptr, 1, 0, 0, 1, 10.0, 0.0 };
};

void glyphCacheHit(benchmark::State& state)
{
    WarmFonts fonts;
    if (fonts.font.getGlyph('e') == nullptr)
    {
        state.SkipWithError("no default font");
        return;
    }
    uint32_t code = 'a';
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(fonts.font.getGlyph(code));
        // Steps from 'a' to 'z' and then wraps back to 'a', so every lookup hits a glyph that
        // WarmFonts cached.
        code = code < 'z' ? code + 1 : 'a';
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(glyphCacheHit);

void stringWidthOf40Characters(benchmark::State& state)
{
    WarmFonts fonts;
    const char* text = "Spindlewarp Mode: Low Pass Freq 1200 Hz "; // 40 code points
    // A width of zero or less is taken to mean there is no usable default font, and the run is
    // skipped.
    if (fonts.font.getStringWidth(text, 0x7FFFFFFF) <= 0.0f)
    {
        state.SkipWithError("no default font");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fonts.font.getStringWidth(text, 0x7FFFFFFF));
    // Items are characters: 40 for each measured string.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 40);
}
BENCHMARK(stringWidthOf40Characters);
} // namespace
} // namespace d1framework

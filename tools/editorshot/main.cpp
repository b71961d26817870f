// wavendrift-editorshot: paints the effect's editor, as a host window would first show it
// (every parameter at its default, the mode off, 900 x 500), into a PNG file. No display is
// needed: the editor's component tree is painted in software into memory.

#include "effect/MyPlugin.h"
#include "effect/editor/MainComponent.h"
#include "effect/editor/MyAudioPluginEditor.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/graphics/Image.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/FrameworkLifecycle.h"

#include "PngFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr int32_t shotWidth = 900;
constexpr int32_t shotHeight = 500;

constexpr const char* usageText = "usage: wavendrift-editorshot <bundle.vst> <picture.png>\n"
                                  "  paints the editor at 900 x 500 with its default values into picture.png\n";

// The framework's pixels are premultiplied 0xAARRGGBB words; a PNG holds straight RGBA.
picturegen::RgbaPicture toRgba(const d1framework::Image& image)
{
    picturegen::RgbaPicture picture;
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    uint8_t* out = picture.pixels.data();
    for (int32_t y = 0; y < picture.height; ++y)
    {
        const auto* row = reinterpret_cast<const uint32_t*>(image.getLinePointer(y));
        for (int32_t x = 0; x < picture.width; ++x, out += 4)
        {
            const uint32_t pixel = row[x];
            const uint32_t alpha = pixel >> 24;
            for (int channel = 0; channel < 3; ++channel)
            {
                const uint32_t value = (pixel >> (16 - 8 * channel)) & 0xFF;
                out[channel] = static_cast<uint8_t>(alpha == 0 ? 0 : std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
            }
            out[3] = static_cast<uint8_t>(alpha);
        }
    }
    return picture;
}

int paintEditor(const std::string& outputPath)
{
    auto plugin = std::make_unique<MyPlugin>();
    d1framework::ComponentsContainer container(nullptr);
    container.setRootComponent(plugin->createEditor(), true, true);
    // The size a user may have remembered plays no part in the picture.
    container.setSize({ shotWidth, shotHeight });
    // The first update pass, as a window's first frame runs it, decodes the pictures.
    container.updateTree();
    if (MainComponent::getBackground().isNull())
    {
        std::fprintf(stderr, "wavendrift-editorshot: the editor's pictures did not load from %s\n",
                     d1framework::getResourceFilePath("").toUTF8());
        return 1;
    }
    d1framework::Image shot(shotWidth, shotHeight);
    (void) container.paint(reinterpret_cast<uint32_t*>(shot.getLinePointer(0)), shot.getSize(), shot.getStride(),
                           true);
    container.setRootComponent(nullptr, false, true);

    std::string error;
    if (!picturegen::writePng(outputPath, toRgba(shot), error))
    {
        std::fprintf(stderr, "wavendrift-editorshot: %s\n", error.c_str());
        return 1;
    }
    std::printf("Editor picture (%d x %d): %s\n", shotWidth, shotHeight, outputPath.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
    {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (argc != 3)
    {
        std::fputs(usageText, stderr);
        return 2;
    }
    d1framework::setBundlePathOverride(argv[1]);
    d1framework::initialiseFramework();
    const int result = paintEditor(argv[2]);
    d1framework::shutdownFramework();
    return result;
}

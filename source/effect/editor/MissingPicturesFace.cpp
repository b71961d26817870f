#include "effect/editor/MissingPicturesFace.h"

#include "framework/foundation/Colour.h"
#include "framework/foundation/File.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/graphics/PaintContext.h"

#include <cmath>
#include <limits>

using d1framework::String;

namespace
{
const d1framework::Colour faceColour(0xFF1E2228u);
const d1framework::Colour titleColour(0xFFF2F4F5u);
const d1framework::Colour textColour(0xFFD0D6DBu);

constexpr float titleHeight = 64.0f;
constexpr int32_t titleTop = 360;
constexpr float textHeight = 42.0f;
constexpr int32_t firstTextTop = 480;
constexpr int32_t textLineStep = 65;
} // namespace

std::vector<String> MissingPicturesFace::describe()
{
    const String title("Wavendrift: its pictures are missing");
    if (d1framework::isBundleStandIn())
    {
        // A copy of the executable on its own, under whatever name it was given.
        const String name = d1framework::File(d1framework::getOwnExecutablePath()).getFileName(false);
        return { title, String("Install the plug-in as the whole Wavendrift.vst folder,"),
                 String("not ") + (name.isEmpty() ? String("its .so file") : name).toUTF8()
                     + " alone: that folder holds its pictures." };
    }
    // A bundle, found or imposed, whose pictures were taken out of it.
    return { title, String("They are missing from its bundle's Resources folder,"),
             d1framework::getSpecialLocation(d1framework::bundleResourcesFolder),
             String("Install the whole Wavendrift.vst folder again.") };
}

float MissingPicturesFace::fitHeight(d1framework::PaintContext& context, const char* text, float wanted,
                                     int32_t maxWidth)
{
    const auto fitsAt = [&](float height) {
        context.setFontHeight(height);
        return context.getFont().getStringWidth(text, std::numeric_limits<int>::max()) <= static_cast<float>(maxWidth);
    };
    if (fitsAt(wanted))
        return wanted;
    // Widths grow about as the height does; each glyph's advance is rounded, so from the
    // height that would fit were they not, step down until the text fits.
    const float width = context.getFont().getStringWidth(text, std::numeric_limits<int>::max());
    float height = std::ceil(wanted * static_cast<float>(maxWidth) / width);
    while (height > 1.0f && !fitsAt(height))
        height -= 1.0f;
    return height;
}

void MissingPicturesFace::paint(d1framework::PaintContext& context, d1framework::Size<int32_t> area,
                                const std::vector<String>& lines)
{
    context.fillRect({ 0, 0, area.width, area.height }, faceColour, false);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const bool isTitle = i == 0;
        const float height = isTitle ? titleHeight : textHeight;
        const int32_t top = isTitle ? titleTop : firstTextTop + static_cast<int32_t>(i - 1) * textLineStep;
        (void) fitHeight(context, lines[i].toUTF8(), height, area.width - 2 * sideMargin);
        // Centred across the face, each line in a band of its own height and a half.
        context.drawText({ 0, top, area.width, static_cast<int32_t>(height * 1.5f) }, lines[i].toUTF8(),
                         isTitle ? titleColour : textColour, 2);
    }
}

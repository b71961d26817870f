#include "effect/editor/MissingPicturesFace.h"

#include "framework/foundation/Colour.h"
#include "framework/graphics/PaintContext.h"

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
    return { String("Wavendrift: its pictures are missing"),
             String("Install the plug-in as the whole Wavendrift.vst folder,"),
             String("not Wavendrift.so alone: that folder holds its pictures.") };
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
        context.setFontHeight(height);
        // Centred across the face, each line in a band of its own height and a half.
        context.drawText({ 0, top, area.width, static_cast<int32_t>(height * 1.5f) }, lines[i].toUTF8(),
                         isTitle ? titleColour : textColour, 2);
    }
}

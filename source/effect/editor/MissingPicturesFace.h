#pragma once

#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"

#include <cstdint>
#include <vector>

namespace d1framework
{
class PaintContext;
} // namespace d1framework

/** The face the effect's editor shows when its pictures are missing: a plain dark panel with
    centred lines of light text, a title and then what is wrong and how to mend it. Laid out in
    the design's pixels (the editor's adapter scales it with the editor). Main thread only. */
class MissingPicturesFace final
{
public:
    /** Kept clear at the left and right of every line, in the design's pixels. */
    static constexpr int32_t sideMargin = 60;

    /** The lines the face says. */
    static std::vector<d1framework::String> describe();
    /** Sets the context's font to the largest whole height up to wanted (wanted itself when it
        fits) at which the text is no wider than maxWidth, and answers it: file and folder names
        may be of any length. */
    static float fitHeight(d1framework::PaintContext& context, const char* text, float wanted, int32_t maxWidth);
    /** The panel over the whole area with the lines on it, the first as the title. */
    static void paint(d1framework::PaintContext& context, d1framework::Size<int32_t> area,
                      const std::vector<d1framework::String>& lines);
};

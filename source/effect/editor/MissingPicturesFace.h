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
    /** The lines the face says. */
    static std::vector<d1framework::String> describe();
    /** The panel over the whole area with the lines on it, the first as the title. */
    static void paint(d1framework::PaintContext& context, d1framework::Size<int32_t> area,
                      const std::vector<d1framework::String>& lines);
};

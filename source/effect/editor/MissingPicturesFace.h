#pragma once

#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace d1framework
{
class PaintContext;
} // namespace d1framework

/** The face the effect's editor shows when pictures it needs are missing or damaged: a plain
    dark panel with centred paragraphs of light text, a title and then what is wrong and how to
    mend it. Laid out in the design's pixels (the editor's adapter scales it with the editor),
    with text large enough to read at the size it is shown at. Main thread only. */
class MissingPicturesFace final
{
public:
    /** Kept clear at the left and right of every line, in the design's pixels. */
    static constexpr int32_t sideMargin = 60;
    /** Kept clear above and below the text, in the design's pixels. */
    static constexpr int32_t topMargin = 30;
    /** The text's heights at the full size, in the design's pixels. */
    static constexpr float titleHeight = 64.0f;
    static constexpr float textHeight = 42.0f;
    /** The smallest height any text is shown at on screen, in screen pixels: a smaller
        editor sets its text larger in the design's pixels (the title then as large as the
        rest, which leaves room for more lines). */
    static constexpr float minShownHeight = 11.0f;

    /** A picture file of the editor that is missing (nothing at its place) or damaged (it
        cannot be read, decoded or used). */
    struct PictureFault
    {
        d1framework::String name;
        bool damaged = false;
        /** Why a damaged file is refused, naming it. */
        std::string reason;
    };

    /** One line of the laid-out face. */
    struct Line
    {
        d1framework::String text;
        /** The paragraph the line belongs to (0: the title). */
        int32_t paragraph = 0;
        /** Its font height, and the top and bottom of the band it is centred in, in the
            design's pixels. */
        float height = 0.0f;
        int32_t top = 0;
        int32_t bottom = 0;
    };

    /** The paragraphs the face says for these faults, the first the title: a copy of the
        executable alone (no bundle) says how the plug-in is installed; a bundle without any
        of its pictures (everyPictureMissing) says so, naming its Resources folder; otherwise
        the face names that folder and each missing or damaged file. */
    static std::vector<d1framework::String> describe(const std::vector<PictureFault>& faults,
                                                     bool everyPictureMissing);
    /** The paragraphs laid out on a face of area (the design's pixels) shown shownWidth
        pixels wide: each paragraph broken into lines no wider than the face between its
        margins (after a space or a "/" where it can, else between any two letters), the text
        no smaller on screen than minShownHeight; when the lines are more than the face
        holds, the longest paragraphs lose their middle to an ellipsis, keeping their start
        and end. The lines are centred on the face, top to bottom. Uses the context's font. */
    static std::vector<Line> layout(d1framework::PaintContext& context, d1framework::Size<int32_t> area,
                                    const std::vector<d1framework::String>& paragraphs, int32_t shownWidth);
    /** The panel over the whole area with the paragraphs laid out on it. */
    static void paint(d1framework::PaintContext& context, d1framework::Size<int32_t> area,
                      const std::vector<d1framework::String>& paragraphs, int32_t shownWidth);
};

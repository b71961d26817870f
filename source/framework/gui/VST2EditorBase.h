#pragma once

#include "framework/foundation/Size.h"
#include "framework/plugin/vst2/AEffEditor.h"

#include <cstdint>

namespace d1framework
{
/** The size half of a VST 2 editor object: the editor's size as the host reads it through
    effEditGetRect. The size is kept within what the host's 16-bit rectangle can carry, so a
    host never sees a size cut to 16 bits. Owned by its effect; main thread. */
class VST2EditorBase : public AEffEditor
{
public:
    /** The largest width or height the rectangle carries. */
    static constexpr int32_t maxRectSize = 32767;

    /** effect: not owned. The size starts at 1000 x 1000. */
    explicit VST2EditorBase(AudioEffect* owningEffect);

    AudioEffect* getEffect() override { return effect; }
    /** The rectangle (0, 0, width, height); stores its address through rect. */
    bool getRect(ERect** rect) override;
    bool isOpen() override { return systemWindow != nullptr; }

    Size<int> getSize() const noexcept { return { width, height }; }
    /** Each side limited to 0 .. maxRectSize. */
    void setSize(Size<int> newSize) noexcept;
    /** newSize with each side limited to 0 .. maxRectSize. */
    static Size<int> boundSize(Size<int> newSize) noexcept;

private:
    int32_t width = 1000;
    int32_t height = 1000;
    ERect rect {};
};
} // namespace d1framework

#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/gui/Button.h"
#include "framework/gui/Component.h"

#include <cstdint>

namespace d1framework
{
class ScrollBar;

/** One of a scroll bar's two arrow buttons: direction 0 points towards the start, 1 towards
    the end. Owned by its bar (its parent); main thread only. */
class ScrollBarButton final : public Button
{
public:
    ScrollBarButton(ScrollBar& newBar, int32_t newDirection);

    int32_t getDirection() const noexcept { return direction; }
    void paint(PaintContext& context) override;

private:
    ScrollBar& bar;
    const int32_t direction;
};

/** A bar that shows and edits the visible range [start, start + size) of a total length: two
    arrow buttons, a thumb to drag, track clicks that jump, the wheel, and a shown range that
    follows the target smoothly frame by frame. Owned by its parent; main thread only. */
class ScrollBar : public Component
{
public:
    /** The parts of the bar under the pointer. */
    enum Part
    {
        startEdgePart = 0,
        thumbPart = 1,
        endEdgePart = 2,
        trackPart = 3,
        noPart = 4
    };

    /** Hears a bar's presses, range changes and releases. Not owned; a listener removes
        itself before it dies. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void scrollBarPressed(ScrollBar& /*bar*/, int32_t /*part*/) {}
        /** Every range change with notification, and every animation frame. */
        virtual void scrollBarMoved(ScrollBar& bar, int32_t part) = 0;
        virtual void scrollBarReleased(ScrollBar& /*bar*/, int32_t /*part*/) {}
    };

    /** (start, size) of a range. */
    struct Range
    {
        double start;
        double size;
    };

    ScrollBar();
    ~ScrollBar() override;

    /** Stores the target range, kept inside [0, total] unless overscrolling is allowed. The
        shown range follows at once when snapping or when the bar is not smooth. */
    void setRange(double newStart, double newSize, bool snap, bool notify);
    /** The range between two ends, both ends animating towards it. */
    void setRangeFromEnds(double first, double last, bool snap, bool notify);
    void setRangeAnimated(double newStart, double newSize);
    void setStart(double newStart, bool snap, bool notify);
    /** The target range, or the range as drawn. */
    Range getRange(bool shown) const noexcept;
    /** (start, start + size) of the target or the shown range. */
    Range getEnds(bool shown) const noexcept;
    void setTotal(double newTotal);
    double getTotal() const noexcept { return total; }
    /** The fraction of the total moved by one wheel event. */
    void setWheelStep(double newStep) noexcept { wheelStep = newStep; }
    void setButtonsVisible(bool shouldBeVisible);
    bool areButtonsVisible() const noexcept { return buttonsVisible; }
    void setResizableThumb(bool resizable) noexcept { resizableThumb = resizable; }
    void setAllowOverscroll(bool allow) noexcept { allowOverscroll = allow; }
    void setSmooth(bool shouldBeSmooth) noexcept { smooth = shouldBeSmooth; }
    bool isVertical() const noexcept { return vertical; }
    int32_t getDragPart() const noexcept { return dragPart; }
    int32_t getHoverPart() const noexcept { return hoverPart; }
    /** 0 none, 1 the second button (towards the end), 2 the first (towards the start). */
    int32_t getHeldArrow() const noexcept { return heldArrow; }
    ScrollBarButton& getButton(int32_t direction) noexcept { return direction == 0 ? *firstButton : *secondButton; }

    /** Appended without a duplicate check; removal takes the first match. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    using Component::addListener;
    using Component::removeListener;

    /** Track length in pixels: the length along the axis less both buttons, never below 0. */
    int32_t getTrackLength() const noexcept;
    /** Pixel position of the thumb's start edge (first) or end edge along the axis. */
    int32_t getThumbEdge(bool first) const noexcept;

    void mouseMove(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseEnter(const MouseEvent& event) override;
    void mouseExit(const MouseEvent& event) override;
    bool handleMouseWheel(const MouseEvent& event) override;
    void update(Component* parent, int32_t index) override;
    void paint(PaintContext& context) override;
    void resized() override;
    void childMouseDown(Component* child, const MouseEvent& event) override;
    void childMouseUp(Component* child, const MouseEvent& event) override;

private:
    int32_t getLength() const noexcept { return vertical ? getHeight() : getWidth(); }
    int32_t getButtonSize() const noexcept;
    void notifyMoved(int32_t part);

    bool animateEnds = false;
    double start = 0.0;
    double size = 0.2;
    double shownStart = 0.0;
    double shownSize = 0.2;
    double anchorStart = 0.0;
    double anchorSize = 0.0;
    double wheelStep = 0.05;
    double total = 1.0;
    bool allowOverscroll = false;
    bool resizableThumb = false;
    bool vertical = false;
    bool buttonsVisible = true;
    double arrowSpeed = 0.1;
    double smoothing = 0.2;
    bool smooth = false;
    int32_t heldArrow = 0;
    int32_t dragPart = thumbPart;
    int32_t hoverPart = thumbPart;
    ScrollBarButton* firstButton = nullptr;  // child, owned through the tree
    ScrollBarButton* secondButton = nullptr; // child, owned through the tree
    GrowableArray<Listener*> listeners;
};
} // namespace d1framework

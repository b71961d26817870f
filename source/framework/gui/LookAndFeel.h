#pragma once

#include "framework/foundation/Colour.h"
#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"
#include "framework/graphics/Font.h"

#include <cstdint>

namespace d1framework
{
class Component;
class Image;
class PaintContext;
class PopupMenu;

/** Draws every standard widget and answers a few layout questions; derive from it to restyle
    all widgets at once. A component uses its own look and feel when one is set, else the
    process default (getDefault), which the default pointer owns. Main thread only.
    Rectangles are the widget's local area unless said; the bounds operations receive a
    widget's bounds and return the area it may paint (here: unchanged). */
class LookAndFeel
{
public:
    using Rect = Rectangle<int32_t>;

    /** Most items the menu bar lays out and draws; further texts are left out. */
    static constexpr int32_t maxMenuBarItems = 100;
    /** Directions of drawScrollBarButton's arrow. */
    enum ArrowDirection
    {
        arrowUp = 1,
        arrowDown = 2,
        arrowLeft = 4,
        arrowRight = 8
    };

    /** Takes a copy of the process's default font. */
    LookAndFeel();
    virtual ~LookAndFeel();

    LookAndFeel(const LookAndFeel&) = delete;
    LookAndFeel& operator=(const LookAndFeel&) = delete;

    /** The process default, made on first use. */
    static LookAndFeel* getDefault();
    /** Deletes the current default and stores newDefault (owned from now on; may be null). */
    static void setDefault(LookAndFeel* newDefault);
    /** The component's own look and feel, else the default. */
    static LookAndFeel& getFor(const Component& component);

    /** Layout metrics by id 0..6; any other id gives -1. */
    virtual int32_t getMetric(int32_t id);
    virtual const Font& getFont();
    virtual double getFontHeight();
    /** State 0 black, 1 and 2 white, 3 transparent, anything else white. */
    virtual Colour getTextColour(int32_t state);
    /** The whole context in getTextColour(0). */
    virtual void fillBackground(PaintContext& context);
    /** fontHeight above 0 is set on the context first; the whole context is filled with the
        background, then the text drawn (grey when disabled). */
    virtual void drawLabel(PaintContext& context, Rect rect, const String& text, Colour background,
                           Colour textColour, int32_t justification, bool enabled, float fontHeight);
    virtual void fillRectangle(PaintContext& context, Rect rect, Colour colour);
    virtual void drawPlusMinusBox(PaintContext& context, Rect rect, bool expanded);
    virtual void fillRed(PaintContext& context, Rect rect);
    /** The image (when at least 1 pixel wide) at the rect's corner, the text after it in white. */
    virtual void drawIconAndText(PaintContext& context, Rect rect, const String& text, const Image& image);
    virtual Rect getSliderPaintBounds(Rect bounds);
    /** value 0..1; horizontal when the rect is at least as wide as high. */
    virtual void drawSlider(PaintContext& context, Rect rect, double value);
    virtual Rect getProgressBarPaintBounds(Rect bounds);
    virtual void drawProgressBar(PaintContext& context, Rect rect, const String& text, Colour background,
                                 Colour fill, double fraction);
    virtual Rect getTabBarPaintBounds(Rect bounds);
    /** tabs and names hold numTabs entries each; selected: the index of the selected tab. */
    virtual void drawTabBar(PaintContext& context, Rect rect, const Rect* tabs, const String* names,
                            int32_t numTabs, int32_t selected, Colour colour);
    virtual Rect getPanelPaintBounds(Rect bounds);
    virtual void drawPanel(PaintContext& context, Rect rect);
    virtual Rect getButtonGroupPaintBounds(Rect bounds);
    virtual void drawButton(PaintContext& context, Rect rect, const String& text, bool enabled, bool mouseOver,
                            bool pressed);
    virtual int32_t adjustButtonValue(int32_t value);
    virtual int32_t getButtonStyle();
    virtual int32_t getButtonTextJustification();
    virtual void drawFocusFrame(PaintContext& context, Rect rect);
    virtual Rect getButtonPaintBounds(Rect bounds);
    virtual void drawButtonBackground(PaintContext& context, Rect rect, bool enabled, bool mouseOver, bool pressed);
    virtual void drawButtonText(PaintContext& context, Rect rect, const String& text, bool enabled, bool mouseOver,
                                bool pressed);
    virtual void drawToggleButton(PaintContext& context, Rect rect, bool enabled, bool mouseOver, bool on,
                                  const String& text, int32_t style);
    /** A disc in the colour with a white pointer at the knob's value (0..1): 225 degrees at 0,
        straight up at 0.5, -45 degrees at 1. */
    virtual void drawKnob(PaintContext& context, Component& knob, Rect rect, bool enabled, Colour colour);
    virtual Rect getKnobPaintBounds(Rect bounds);
    virtual Point<int32_t> getPopupMenuOffset();
    virtual void fillMenuBarBackground(PaintContext& context);
    /** One rectangle per text into rectsOut (numTexts entries): side by side from x 0, each
        the text's width in the font plus the spacing wide, from y 2 and spacing - 4 high. */
    virtual void layoutMenuBarItems(const Font& font, Rect* rectsOut, const String* texts, int32_t numTexts,
                                    int32_t spacing);
    /** The first maxMenuBarItems texts laid out in rect (spacing = its height), in white. */
    virtual void drawMenuBarItems(PaintContext& context, Rect rect, const String* texts, int32_t numTexts);
    virtual void drawPopupMenuBackground(PaintContext& context, Size<int32_t> size, uint8_t alpha);
    /** The rows of an open menu in a width x height area: fade 0..255 (the rows slide in
        while it rises), highlight the highlighted row (the fraction shares the highlight with
        the next row; negative for none), attached when the menu has a minimum width. The
        context's font height at entry is the text height. */
    virtual void drawPopupMenuItems(PaintContext& context, const PopupMenu& menu, int32_t width, int32_t height,
                                    int32_t fade, float highlight, bool attached);
    virtual Rect getTextFieldPaintBounds(Rect bounds);
    virtual void drawTextFieldBackground(PaintContext& context, Rect rect);
    /** caretX below 0 hides the caret; selectionStart and selectionEnd are character indices;
        hintText is drawn faint, unshifted, while the text is empty. */
    virtual void drawTextField(PaintContext& context, Rect rect, const String& text, int32_t caretIndex,
                               bool focused, int32_t scrollOffset, float caretX, bool keepEndVisible,
                               const String& hintText, int32_t selectionStart, int32_t selectionEnd,
                               bool enabled);
    virtual Rect adjustTextFieldBounds(Rect bounds);
    virtual int32_t adjustTextFieldValue(int32_t value);
    virtual void drawScrollBarBackground(PaintContext& context);
    virtual void drawScrollBarThumb(PaintContext& context, Rect rect, bool mouseOver, bool pressed);
    /** direction: one of ArrowDirection; any other value draws no arrow. */
    virtual void drawScrollBarButton(PaintContext& context, Rect rect, int32_t direction);
    virtual void drawMenuItemBackground(PaintContext& context, Rect rect, const String& text, bool highlighted,
                                        bool active);
    virtual void fillArea(PaintContext& context, Rect rect, Colour colour);

protected:
    Font font;
};
} // namespace d1framework

/*
 * Holds the process-wide default look and feel and the built-in drawing of the framework's
 * controls. Each method paints into a PaintContext from the rectangle and state the caller passes.
 * getDefault makes the default lazily, and setDefault replaces and deletes it. setDefault also
 * hands a releaser to the framework's shutdown, so the default is deleted there. getFor prefers a
 * component's own look and feel. The get...PaintBounds and adjust... methods return their input
 * unchanged, so a subclass can override them on their own.
 */
#include "framework/gui/LookAndFeel.h"

#include "framework/graphics/FallbackFont.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/Component.h"
#include "framework/gui/FrameworkLifecycle.h"
#include "framework/gui/PopupMenu.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace d1framework
{
namespace
{
// Owned; main thread only. The framework's shutdown deletes it through releaseDefault.
LookAndFeel* defaultLookAndFeel = nullptr;

// Installed as the shutdown's look-and-feel step. Setting null deletes the current default and
// leaves none, so a later getDefault makes a fresh one.
void releaseDefault()
{
    LookAndFeel::setDefault(nullptr);
}

constexpr Colour black { 0, 0, 0, 255 };
constexpr Colour white { 255, 255, 255, 255 };
constexpr Colour red { 255, 0, 0, 255 };
constexpr Colour orange { 255, 165, 0, 255 };
constexpr Colour yellow { 255, 255, 0, 255 };

// Read only through getMetric.
constexpr int32_t metrics[] = { 24, 20, 30, 20, 30, 20, 20 };

// Width in the context's font of the first count characters, truncated to whole pixels.
int32_t textWidth(PaintContext& context, const String& text, int32_t count)
{
    // The count limits how many characters are measured, so text fields can measure only up to the
    // caret or to a selection edge.
    return static_cast<int32_t>(context.getFont().getStringWidth(text.toUTF8(), count));
}

// Fills a triangle of (size + 1) / 2 rows, with row i 2i + 1 pixels wide and the tip toward
// direction; an unknown direction draws nothing. Example: size 7 gives 4 rows of 1, 3, 5 and 7
// pixels.
void drawArrow(PaintContext& context, Rectangle<int32_t> rect, int32_t size, int32_t direction, Colour colour)
{
    if (direction != LookAndFeel::arrowUp && direction != LookAndFeel::arrowDown && direction != LookAndFeel::arrowLeft
        && direction != LookAndFeel::arrowRight)
        return;
    const int32_t rows = (size + 1) / 2;
    const bool vertical = direction == LookAndFeel::arrowUp || direction == LookAndFeel::arrowDown;
    int32_t x = 0;
    int32_t y = 0;
    if (vertical)
    {
        x = rect.x + rect.width / 2;
        // For up, y is the tip row. For down, the tip moves to the last of the rows, because down
        // rows are drawn upward from it.
        y = rect.y + (rect.height - rows) / 2;
        if (direction == LookAndFeel::arrowDown)
            y += rows - 1;
    }
    else
    {
        x = rect.x + (rect.width - rows) / 2;
        // The tip of a left arrow starts size / 2 further right, because its rows are drawn
        // rightward from the tip.
        if (direction == LookAndFeel::arrowLeft)
            x += size / 2;
        y = rect.y + rect.height / 2;
    }
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t across = -i; across <= i; ++across)
        {
            switch (direction)
            {
            case LookAndFeel::arrowUp: context.blendPixel(x + across, y + i, colour); break;
            case LookAndFeel::arrowDown: context.blendPixel(x + across, y - i, colour); break;
            case LookAndFeel::arrowLeft: context.blendPixel(x + i, y + across, colour); break;
            default: context.blendPixel(x - i, y + across, colour); break;
            }
        }
}
} // namespace

LookAndFeel::LookAndFeel() : font(FallbackFont::getInstance()) {}

LookAndFeel::~LookAndFeel() = default;

LookAndFeel* LookAndFeel::getDefault()
{
    // Made on first use through setDefault, which also registers the releaser, so a default made
    // here is deleted at the framework's shutdown.
    if (defaultLookAndFeel == nullptr)
        setDefault(new LookAndFeel());
    return defaultLookAndFeel;
}

void LookAndFeel::setDefault(LookAndFeel* newDefault)
{
    // The previous default is deleted here. newDefault is owned from now on, until the next call
    // or the shutdown's releaser deletes it.
    delete std::exchange(defaultLookAndFeel, newDefault);
    // Only a non-null default registers the releaser; registering again stores the same function
    // pointer.
    if (newDefault != nullptr)
        setDefaultLookAndFeelReleaser(&releaseDefault);
}

LookAndFeel& LookAndFeel::getFor(const Component& component)
{
    LookAndFeel* own = component.getLookAndFeel();
    // A component without a look and feel of its own gets the default, which is created if needed.
    return own != nullptr ? *own : *getDefault();
}

int32_t LookAndFeel::getMetric(int32_t id)
{
    // Example: id 2 answers 30, while -1 or 7 (past the seven entries) answer -1.
    return id >= 0 && id < static_cast<int32_t>(std::size(metrics)) ? metrics[id] : -1;
}

const Font& LookAndFeel::getFont()
{
    return font;
}

double LookAndFeel::getFontHeight()
{
    return font.getHeight();
}

Colour LookAndFeel::getTextColour(int32_t state)
{
    // State 0 gives black and 3 a default-constructed Colour; any other state, negatives included
    // after the unsigned cast, gives white.
    switch (static_cast<uint32_t>(state))
    {
    case 0: return black;
    case 3: return Colour();
    default: return white;
    }
}

void LookAndFeel::fillBackground(PaintContext& context)
{
    context.fillAll(getTextColour(0), true);
}

void LookAndFeel::drawLabel(PaintContext& context, Rect rect, const String& text, Colour background,
                            Colour textColour, int32_t justification, bool enabled, float fontHeight)
{
    // A non-positive fontHeight keeps the context's height; a height set here stays on the context
    // after the call.
    if (fontHeight > 0.0f)
        context.setFontHeight(fontHeight);
    // The whole context is filled with the background, not just rect.
    context.fillAll(background, true);
    // A disabled label ignores textColour and is drawn in mid grey.
    context.drawText(rect, text.toUTF8(), enabled ? textColour : Colour(128, 128, 128, 255), justification);
}

void LookAndFeel::fillRectangle(PaintContext& context, Rect rect, Colour colour)
{
    context.fillRect(rect, colour, true);
}

void LookAndFeel::drawPlusMinusBox(PaintContext& context, Rect rect, bool expanded)
{
    context.fillRect(rect, white, true);
    context.drawRect(rect, black);
    // The minus bar spans the middle half: in a 16-pixel box, quarter 4 draws it from x + 4 to x +
    // 12. The vertical bar added when collapsed turns it into a plus.
    const int32_t quarter = rect.width / 4;
    context.drawHorizontalLine(rect.y + rect.height / 2, rect.x + quarter, rect.x + rect.width - quarter, black);
    if (!expanded)
        context.drawVerticalLine(rect.x + rect.width / 2, rect.y + quarter, rect.y + rect.height - quarter, black);
}

void LookAndFeel::fillRed(PaintContext& context, Rect rect)
{
    context.fillRect(rect, red, true);
}

void LookAndFeel::drawIconAndText(PaintContext& context, Rect rect, const String& text, const Image& image)
{
    Rect textArea = rect;
    // An image less than one pixel wide counts as none, and the text keeps the full rect. Example:
    // a 16-wide image in a rect 20 high moves the text 16 + 5 = 21 pixels right.
    if (image.getWidth() >= 1)
    {
        context.drawImage(image, rect.x, rect.y, 1, 255);
        const int32_t shift = image.getWidth() + rect.height / 4;
        textArea.x += shift;
        textArea.width -= shift;
    }
    context.drawText(textArea, text.toUTF8(), white, 5);
}

LookAndFeel::Rect LookAndFeel::getSliderPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawSlider(PaintContext& context, Rect rect, double value)
{
    const int32_t w = rect.width;
    const int32_t h = rect.height;
    // A wide or square rect gets a horizontal track and a tall one a vertical track. The value,
    // from 0 to 1, places the thumb along the track, 10 pixels in from each end.
    if (h <= w)
    {
        const int32_t cy = rect.y + h / 2;
        context.fillRoundedRect({ 10, cy - h / 6, w - 20, 2 * (h / 6) }, 4, red);
        // Example: width 120 and value 0.5 give cx = 100 * 0.5 + 10 = 60.
        const auto cx = static_cast<int32_t>((w - 20) * value + 10);
        context.fillCircle(white, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(h / 2));
    }
    else
    {
        const int32_t cx = rect.x + w / 2;
        context.fillRoundedRect({ cx - w / 6, 10, 2 * (w / 6), h - 20 }, 4, red);
        // Inverted so that value 1 is at the top: height 120 and value 1 give cy = 10.
        const auto cy = static_cast<int32_t>((1.0 - value) * (h - 20) + 10);
        context.fillCircle(white, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(w / 2));
    }
}

LookAndFeel::Rect LookAndFeel::getProgressBarPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawProgressBar(PaintContext& context, Rect rect, const String& text, Colour background,
                                  Colour fill, double fraction)
{
    context.fillRect(rect, background, true);
    // The fill is fraction times rect.width wide: fraction 0.25 of 200 gives 50.
    context.fillRect({ 0, 0, static_cast<int32_t>(rect.width * fraction), rect.height }, fill, true);
    context.drawText(rect, text.toUTF8(), white, 2);
}

LookAndFeel::Rect LookAndFeel::getTabBarPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawTabBar(PaintContext& context, Rect rect, const Rect* tabs, const String* names,
                             int32_t numTabs, int32_t selected, Colour colour)
{
    const int32_t w = rect.width;
    const int32_t h = rect.height;
    // The body starts 20 pixels down, below the tab strip, and is framed in black, with a line at
    // y 19 under the tabs.
    context.fillRect({ 0, 20, w, h }, orange.interpolatedWith(black, 0.2f), true);
    context.drawVerticalLine(0, 20, h - 1, black);
    context.drawVerticalLine(w - 1, 20, h - 1, black);
    context.drawHorizontalLine(h - 1, 0, w - 1, black);
    context.drawHorizontalLine(19, 0, w - 1, black);
    // tabs and names must each hold numTabs entries.
    for (int32_t i = 0; i < numTabs; ++i)
    {
        const Rect& tab = tabs[i];
        const bool isSelected = i == selected;
        context.fillRect(tab, isSelected ? colour : yellow, true);
        context.drawVerticalLine(tab.x, tab.y, tab.y + tab.height, black);
        context.drawVerticalLine(tab.x + tab.width - 1, tab.y, tab.y + tab.height, black);
        context.drawHorizontalLine(tab.y, tab.x, tab.x + tab.width, black);
        // Only unselected tabs get a bottom edge, so the selected tab opens into the body.
        if (!isSelected)
            context.drawHorizontalLine(tab.y + tab.height - 1, tab.x, tab.x + tab.width, black);
        context.drawText(tab, names[i].toUTF8(), black, 2);
    }
}

LookAndFeel::Rect LookAndFeel::getPanelPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawPanel(PaintContext& context, Rect rect)
{
    context.fillRect(rect, Colour(80, 80, 80, 255), true);
}

LookAndFeel::Rect LookAndFeel::getButtonGroupPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawButton(PaintContext& context, Rect rect, const String& text, bool enabled, bool mouseOver,
                             bool pressed)
{
    drawButtonBackground(context, rect, enabled, mouseOver, pressed);
    drawButtonText(context, rect, text, enabled, mouseOver, pressed);
}

int32_t LookAndFeel::adjustButtonValue(int32_t value)
{
    return value;
}

int32_t LookAndFeel::getButtonStyle()
{
    return 0;
}

int32_t LookAndFeel::getButtonTextJustification()
{
    return 2;
}

void LookAndFeel::drawFocusFrame(PaintContext& context, Rect rect)
{
    context.drawRect(rect, red);
    context.drawRect({ rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2 }, red);
}

LookAndFeel::Rect LookAndFeel::getButtonPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawButtonBackground(PaintContext& context, Rect rect, bool, bool, bool)
{
    context.fillRoundedRect({ rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2 }, 2, Colour(128, 128, 128, 230));
}

void LookAndFeel::drawButtonText(PaintContext& context, Rect rect, const String& text, bool, bool, bool)
{
    context.drawTextWithShadow(rect, text.toUTF8(), white, 2, 128, 1.0);
}

void LookAndFeel::drawToggleButton(PaintContext& context, Rect rect, bool, bool mouseOver, bool on,
                                   const String& text, int32_t)
{
    // The box is a square as wide as rect is high, at its left edge, and the text starts just
    // after it.
    const Rect box { rect.x, rect.y, rect.height, rect.height };
    // Hovering lightens the box from grey 100 to 150; when on, an orange square inset by 2 pixels
    // is drawn inside it.
    const uint8_t grey = mouseOver ? 150 : 100;
    context.fillRoundedRect(box, 2, Colour(grey, grey, grey, 255));
    if (on)
        context.fillRoundedRect({ box.x + 2, box.y + 2, box.width - 4, box.height - 4 }, 2, orange);
    context.drawText({ rect.x + rect.height, rect.y, 1000, rect.height }, text.toUTF8(), white, 5);
}

void LookAndFeel::drawKnob(PaintContext& context, Component& knob, Rect rect, bool, Colour colour)
{
    const auto w = static_cast<double>(rect.width);
    const auto h = static_cast<double>(rect.height);
    context.fillCircle(colour, static_cast<float>(w / 2), static_cast<float>(h / 2), static_cast<float>(h / 2));
    // The pointer sweeps 270 degrees clockwise from the lower left; the factor is 3.1415.
    const double angle = (585.0 - 270.0 * knob.getValue()) / 180.0 * 3.1415;
    // The sine is subtracted because screen y grows downward; the line runs from the centre to the
    // rect's edge.
    context.drawLineAntialiased(white, w / 2, h / 2, (std::cos(angle) * 0.5 + 0.5) * w,
                                (0.5 - std::sin(angle) * 0.5) * h);
}

LookAndFeel::Rect LookAndFeel::getKnobPaintBounds(Rect bounds)
{
    return bounds;
}

Point<int32_t> LookAndFeel::getPopupMenuOffset()
{
    return { 0, -7 };
}

void LookAndFeel::fillMenuBarBackground(PaintContext& context)
{
    context.fillAll(Colour(64, 64, 64, 255), true);
}

void LookAndFeel::layoutMenuBarItems(const Font& itemFont, Rect* rectsOut, const String* texts, int32_t numTexts,
                                     int32_t spacing)
{
    int32_t x = 0;
    for (int32_t i = 0; i < numTexts; ++i)
    {
        // Items sit side by side from x 0, each as wide as its whole text plus spacing, and
        // spacing - 4 high at y 2. Example: spacing 24 and texts 40 and 30 wide give rects at x 0
        // (64 wide) and x 64 (54 wide).
        const auto width = static_cast<int32_t>(itemFont.getStringWidth(texts[i].toUTF8(), 0x7fffffff)) + spacing;
        rectsOut[i] = { x, 2, width, spacing - 4 };
        x += width;
    }
}

void LookAndFeel::drawMenuBarItems(PaintContext& context, Rect rect, const String* texts, int32_t numTexts)
{
    // The layout goes into a fixed array, so painting never allocates: the cap keeps it inside.
    Rect rects[maxMenuBarItems];
    // A negative count draws nothing. The bar's height serves as the spacing.
    const int32_t count = std::clamp(numTexts, 0, maxMenuBarItems);
    layoutMenuBarItems(context.getFont(), rects, texts, count, rect.height);
    for (int32_t i = 0; i < count; ++i)
    {
        const Rect r { rect.x + rects[i].x, rect.y + rects[i].y, rects[i].width, rects[i].height };
        context.drawText(r, texts[i].toUTF8(), white, 2);
    }
}

void LookAndFeel::drawPopupMenuBackground(PaintContext& context, Size<int32_t> size, uint8_t alpha)
{
    const Rect whole { 0, 0, size.width, size.height };
    context.fillRect(whole, Colour(45, 45, 45, alpha), true);
    context.drawRect(whole, Colour(55, 55, 55, alpha));
}

void LookAndFeel::drawPopupMenuItems(PaintContext& context, const PopupMenu& menu, int32_t width, int32_t,
                                     int32_t fade, float highlight, bool attached)
{
    const int32_t numRows = menu.getNumItems();
    if (numRows == 0)
        return;
    // fade, from 0 to 255, sets the menu's opacity. Text alpha is f squared over 255, so at fade
    // 128 the text is at 64 while fills are at 128 * 235 / 255 = 117.
    const int32_t f = std::clamp(fade, 0, 255);
    const auto a = static_cast<uint8_t>(f * 235 / 255);
    const Colour highlightColour(244, 153, 63, a);
    const Colour textColour(224, 224, 224, static_cast<uint8_t>(f * f / 255));
    const Colour separatorColour(20, 20, 20, a);
    // The integer part k of highlight is the highlighted row, and its fraction moves the highlight
    // toward row k + 1. Example: 2.25 draws row 2 at 75% of a and row 3 at 25%.
    const int32_t k = static_cast<int32_t>(highlight);
    const float r = highlight - static_cast<float>(k);
    const Colour current = highlightColour.withAlpha(static_cast<uint8_t>(a * (1.0f - r)));
    const Colour next = highlightColour.withAlpha(static_cast<uint8_t>(a * r));

    const int32_t h = menu.getItemHeight(true);
    const double fontHeight = context.getFontHeight();
    const int32_t s = menu.getSpacing();
    const double w = width;
    // hidden is 0 when the menu is fully shown and 1 when it has faded out. It scales a slide to
    // the right that grows cubically toward the last rows.
    const double hidden = 1.0 - f / 255.0;
    const double amplitude = w * 0.1 * hidden;
    const double baseSlide = 0.025 * w * hidden;
    const Rect clip = context.getClipRect(true);
    int32_t y = 0;
    for (int32_t i = 0; i < numRows; ++i)
    {
        const bool separator = menu.isSeparator(i);
        // A separator takes half a row, with its line h / 4 below its top.
        const int32_t rowHeight = separator ? h / 2 : h;
        const Rect row { 0, y, width, rowHeight };
        const int32_t top = y;
        y += rowHeight;
        // Rows outside the clip are skipped, but y has already advanced, so later rows keep their
        // places.
        const Rect visible = getIntersection(row, clip);
        if (visible.width <= 0 || visible.height <= 0)
            continue;
        if (separator)
        {
            context.drawHorizontalLine(top + h / 4, 0, width, separatorColour);
            continue;
        }
        if (highlight >= 0.0f)
        {
            // The first and last rows get a rounded fill at fade alpha. Their half toward the
            // inner rows is then filled square, and an attached first row also squares its
            // top-left corner.
            if (i == k && (k == 0 || k == numRows - 1))
            {
                context.fillRoundedRect({ 1, top + 1, width - 2, h - 2 }, 2, current.withAlpha(static_cast<uint8_t>(f)));
                if (k != 0)
                {
                    context.fillRect({ 1, top + 1, width - 2, h - h / 2 - 2 }, current, true);
                }
                else
                {
                    context.fillRect({ 1, top + 1 + h / 2, width - 2, h - h / 2 - 2 }, current, true);
                    if (attached)
                        context.fillRect({ 1, top + 1, h / 2, h / 2 }, current, true);
                }
            }
            else if (i == k)
            {
                context.fillRect({ 1, top + 1, width - 2, h - 2 }, current, true);
            }
            else if (i == k + 1)
            {
                context.fillRect(row, next, true);
            }
        }
        // Zero-height rows, and menus too narrow for the spacing on both sides, draw no text.
        if (h == 0 || width <= 2 * s)
            continue;
        // Example: 10 rows, row 5, fade 0 and width 200: 0.125 * 20 + 5 = 7.5, so x = 7 + s.
        const double t = static_cast<double>(i) / numRows;
        const int32_t x = static_cast<int32_t>(t * t * t * amplitude + baseSlide) + s;
        const PopupMenu::Item* item = menu.getItem(i);
        const Rect textRect { x, top, width - 2 * s, h };
        context.setFontHeight(static_cast<float>(fontHeight));
        context.drawText(textRect, item->text.toUTF8(), textColour, 5);
        if (!item->secondText.isEmpty())
        {
            context.setFontHeight(static_cast<float>(fontHeight * 0.8));
            context.drawText(textRect, item->secondText.toUTF8(), textColour, 6);
        }
    }
    // The font height read at the start is put back, since the second texts change it.
    context.setFontHeight(static_cast<float>(fontHeight));
}

LookAndFeel::Rect LookAndFeel::getTextFieldPaintBounds(Rect bounds)
{
    return bounds;
}

void LookAndFeel::drawTextFieldBackground(PaintContext& context, Rect rect)
{
    context.fillRoundedRect(rect, 2, Colour(0, 0, 0, 230));
}

void LookAndFeel::drawTextField(PaintContext& context, Rect rect, const String& text, int32_t caretIndex,
                                bool focused, int32_t scrollOffset, float caretX, bool keepEndVisible,
                                const String& hintText, int32_t selectionStart, int32_t selectionEnd,
                                bool enabled)
{
    const Colour faint(255, 255, 255, 80);
    int32_t justification = 5;
    // Only the width up to the caret is measured: once that fills rect and keepEndVisible is set,
    // justification 6 replaces 5.
    if (keepEndVisible && !text.isEmpty() && textWidth(context, text, caretIndex) >= rect.width)
        justification = 6;
    if (text.isEmpty())
    {
        context.drawText(rect, hintText.toUTF8(), faint, justification);
    }
    else
    {
        const Rect shifted { rect.x + scrollOffset, rect.y, rect.width, rect.height };
        context.drawText(shifted, text.toUTF8(), enabled ? white : faint, justification);
    }
    if (selectionStart != selectionEnd)
    {
        // Each edge is the text width up to its index, so start and end may come in either order;
        // min and abs make the band start from the left one.
        const int32_t left = rect.x + textWidth(context, text, selectionStart) + scrollOffset;
        const int32_t right = rect.x + textWidth(context, text, selectionEnd) + scrollOffset;
        context.fillRect({ std::min(left, right), rect.y, std::abs(right - left), rect.height },
                         Colour(255, 255, 255, 60), true);
    }
    // A negative caretX hides the caret. Example: a rect 20 high and a font 12 high give a caret
    // from y + 2 to y + 16.
    if (focused && caretX >= 0.0f)
    {
        const double fontHeight = context.getFontHeight();
        const auto x = static_cast<double>(static_cast<int32_t>(static_cast<float>(rect.x) + caretX));
        const double top = rect.y + (rect.height - fontHeight) / 4;
        const double bottom = rect.y + (rect.height - fontHeight) / 2 + fontHeight;
        context.drawLineAntialiased(white, x, top, x, bottom);
    }
}

LookAndFeel::Rect LookAndFeel::adjustTextFieldBounds(Rect bounds)
{
    return bounds;
}

int32_t LookAndFeel::adjustTextFieldValue(int32_t value)
{
    return value;
}

void LookAndFeel::drawScrollBarBackground(PaintContext& context)
{
    context.fillAll(black, true);
}

void LookAndFeel::drawScrollBarThumb(PaintContext& context, Rect rect, bool mouseOver, bool pressed)
{
    drawButtonBackground(context, rect, true, mouseOver, pressed);
}

void LookAndFeel::drawScrollBarButton(PaintContext& context, Rect rect, int32_t direction)
{
    // The button is inset 2 pixels, and a size-7 arrow of 4 rows is centred in the full rect.
    drawButtonBackground(context, { rect.x + 2, rect.y + 2, rect.width - 4, rect.height - 4 }, true, false, false);
    drawArrow(context, rect, 7, direction, white);
}

void LookAndFeel::drawMenuItemBackground(PaintContext& context, Rect rect, const String& text, bool highlighted,
                                         bool active)
{
    Colour fill = highlighted ? Colour(10, 36, 106, 255) : Colour(0, 0, 0, 255);
    // Plain items stay transparent unless active; active ones get an opaque, brighter fill.
    uint8_t alpha = highlighted ? 255 : 0;
    if (active)
    {
        // 1.2 times the highlight, truncated.
        fill = highlighted ? Colour(12, 43, 127, 255) : Colour(10, 10, 10, 255);
        alpha = 255;
    }
    context.fillRect(rect, fill.withAlpha(alpha), true);
    context.drawText(rect, text.toUTF8(), white, 5);
}

void LookAndFeel::fillArea(PaintContext& context, Rect rect, Colour colour)
{
    context.fillRect(rect, colour, true);
}
} // namespace d1framework

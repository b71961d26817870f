/*
 * Checks a Slider placed alone in a test widget tree. Each test drives it through the tree's
 * presses, moves, clicks and wheel turns or through direct calls, then compares its value,
 * animation value, drag state or drawn pixels. The SliderFixture's RecordingListener appends one
 * string per notification to a shared log, so tests can check both how many notifications arrived
 * and in what order. Table-driven tests name each case with SCOPED_TRACE.
 */
#include "framework/gui/Slider.h"

#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

class RecordingListener final : public Slider::Listener
{
public:
    explicit RecordingListener(std::vector<std::string>& newLog) : log(newLog) {}
    void sliderDragStarted(Slider&) override { log.push_back("started"); }
    // std::to_string prints six decimals, so 0.2 is logged as "changed 0.200000", the form the
    // expected logs use.
    void sliderValueChanged(Slider& slider) override { log.push_back("changed " + std::to_string(slider.getValue())); }
    void sliderDragEnded(Slider&) override { log.push_back("ended"); }

private:
    std::vector<std::string>& log;
};

struct SliderFixture
{
    SliderFixture(int32_t width, int32_t height)
    {
        // The slider fills the tree from the origin, so tree coordinates are slider coordinates:
        // (50, 10) is the middle of a 100 x 20 slider.
        slider = tree.add(new Slider(), 0, 0, width, height);
        slider->addListener(&listener);
    }

    WidgetTree tree;
    std::vector<std::string> log;
    // Declared after log, so the vector exists before the listener binds its reference to it.
    RecordingListener listener { log };
    Slider* slider = nullptr;
};
} // namespace

TEST(Slider, ValuesAreLimitedToTheRangeAndTheSameValueNotifiesNobody)
{
    SliderFixture f(100, 20);
    // In the default 0 to 1 range, 2.0 clamps to 1.0 and is heard. 3.0 then clamps to the same
    // 1.0, so no notification is sent.
    const struct
    {
        double set;
        double stored;
        bool heard;
    } steps[] = { { 0.25, 0.25, true }, { 0.25, 0.25, false }, { 2.0, 1.0, true }, { 3.0, 1.0, false },
                  { -1.0, 0.0, true },  { 0.0, 0.0, false } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.set);
        f.log.clear();
        f.slider->setValue(s.set, true);
        EXPECT_EQ(f.slider->getValue(), s.stored);
        EXPECT_EQ(f.log.size(), s.heard ? 1u : 0u);
    }
}

TEST(Slider, EmptyRangeHoldsOneFixedValueNeverNaN)
{
    SliderFixture f(100, 20);
    f.slider->setRange(0.3, 0.3, false);
    EXPECT_EQ(f.slider->getValue(), 0.3);
    for (const double v : { 5.0, -5.0, 0.3 })
    {
        f.slider->setValue(v, true);
        EXPECT_EQ(f.slider->getValue(), 0.3);
        // The animation value is the value's place in the range; for a range of zero width it
        // stays 0 rather than NaN.
        EXPECT_EQ(f.slider->getAnimationValue(), 0.0f);
    }
    f.tree.press(50, 10);
    f.tree.move(90, 10);
    f.tree.release(90, 10);
    EXPECT_EQ(f.slider->getValue(), 0.3);
    EXPECT_FALSE(std::isnan(f.slider->getAnimationValue()));
    // Drawn at the start of its track.
    const Image picture = f.slider->renderToImage();
    EXPECT_EQ(picture.getPixelPointer(10, 10)[1], 255); // the white thumb
    EXPECT_EQ(picture.getPixelPointer(90, 10)[1], 0);
}

TEST(Slider, OtherRangesMoveTheFilmstripAndThePressJumpThroughTheRange)
{
    SliderFixture f(100, 20);
    f.slider->setValue(0.5, false);
    f.slider->setRange(0.0, 2.0, false);
    EXPECT_EQ(f.slider->getValue(), 0.5);
    // Changing the range keeps the value and moves only its place: 0.5 in 0 to 2 is 0.25.
    EXPECT_EQ(f.slider->getAnimationValue(), 0.25f);

    f.slider->setRange(0.0, 10.0, false);
    f.tree.press(70, 10);
    EXPECT_DOUBLE_EQ(f.slider->getValue(), 7.5);
    // A drag scales by the full width, not by the jump's track: 10 of 100 px is a tenth of the
    // range, 1.0, so 7.5 becomes 8.5 and the animation value 0.85.
    f.tree.move(80, 10);
    EXPECT_DOUBLE_EQ(f.slider->getValue(), 8.5);
    EXPECT_EQ(f.slider->getAnimationValue(), 0.85f);
}

TEST(Slider, PressOutsideTheThumbJumpsAlongTheSlidersOwnAxis)
{
    // A jump puts the thumb's centre on the press, over the middle 80 of 100 px. At x 70 that
    // gives (70 - 10) / 80 = 0.75. Vertical values grow upward, so y 30 gives (90 - 30) / 80 =
    // 0.75.
    const struct
    {
        int32_t width;
        int32_t height;
        int32_t pressX;
        int32_t pressY;
        double value;
    } cases[] = {
        { 100, 20, 50, 10, 0.5 },  { 100, 20, 90, 10, 1.0 },  { 100, 20, 70, 5, 0.75 },
        { 20, 100, 10, 10, 1.0 },  { 20, 100, 5, 90, 0.0 },   { 20, 100, 10, 30, 0.75 },
        { 20, 20, 15, 15, 0.0 }, // a square slider's thumb covers it: nothing to jump to
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.pressX << "," << c.pressY);
        SliderFixture f(c.width, c.height);
        f.tree.press(c.pressX, c.pressY);
        EXPECT_DOUBLE_EQ(f.slider->getValue(), c.value);
        EXPECT_TRUE(f.slider->isDragging());
        // "started" comes first only when the press leaves the value at 0; after a jump, something
        // else is logged first.
        EXPECT_EQ(f.log.front() == "started", c.value == 0.0);
    }
}

TEST(Slider, DragsFollowTheAxisAtATenthWithShift)
{
    // A drag moves by the pixel distance along the length over that length, and by a tenth of it
    // with shift. Movement across the axis is ignored, and a 20 x 20 slider follows x: 5 of 20 px
    // is 0.25.
    const struct
    {
        int32_t width;
        int32_t height;
        int32_t dx;
        int32_t dy;
        int32_t modifiers;
        double value;
    } cases[] = {
        { 100, 20, 50, 0, 0, 0.5 },     { 100, 20, 50, 0, WidgetTree::shift, 0.05 },
        { 100, 20, 0, -50, 0, 0.0 },    { 20, 100, 0, -50, 0, 0.5 },
        { 20, 100, 0, -50, WidgetTree::shift, 0.05 }, { 20, 100, 40, 0, 0, 0.0 },
        { 20, 20, 5, 0, 0, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.dx << "," << c.dy);
        SliderFixture f(c.width, c.height);
        // On the thumb at value 0: the left end, or the bottom of a vertical slider.
        const int32_t x = 5;
        const int32_t y = c.height - 5;
        f.tree.press(x, y, c.modifiers);
        f.tree.move(x + c.dx, y + c.dy, c.modifiers);
        EXPECT_NEAR(f.slider->getValue(), c.value, 1e-12);
        f.tree.release(x + c.dx, y + c.dy, c.modifiers);
        EXPECT_FALSE(f.slider->isDragging());
    }
}

TEST(Slider, NotifyOnReleaseReportsOneChangeAtTheEnd)
{
    const struct
    {
        bool onRelease;
        std::vector<std::string> log;
    } cases[] = {
        { false, { "started", "changed 0.200000", "changed 0.400000", "ended" } },
        { true, { "started", "changed 0.400000", "ended" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.onRelease);
        SliderFixture f(100, 20);
        f.slider->setNotifyOnRelease(c.onRelease);
        f.tree.press(5, 10);
        f.tree.move(25, 10);
        f.tree.move(45, 10);
        f.tree.release(45, 10);
        EXPECT_EQ(f.log, c.log);
    }
}

TEST(Slider, ControlRestoresTheDefaultOnAClickOrWhileTheButtonIsHeld)
{
    SliderFixture f(100, 20);
    f.slider->setDefaultValue(0.75);
    f.slider->setValue(0.1, false);
    f.tree.click(90, 10, WidgetTree::control);
    EXPECT_EQ(f.slider->getValue(), 0.75);
    EXPECT_FALSE(f.slider->isDragging());

    f.slider->setValue(0.1, false);
    // With no button held, the control key is consumed but leaves 0.1.
    EXPECT_TRUE(f.slider->keyPressed({ KeyPress::controlKey, 0 }));
    EXPECT_EQ(f.slider->getValue(), 0.1);
    // At 0.1 the thumb's centre is 10 + 0.1 * 80 = 18, so x 10 is on the thumb and does not jump.
    // The control key then restores 0.75.
    f.tree.press(10, 10);
    EXPECT_TRUE(f.slider->keyPressed({ KeyPress::controlKey, 0 }));
    EXPECT_EQ(f.slider->getValue(), 0.75);
    EXPECT_TRUE(f.slider->keyPressed({ KeyPress::shiftKey, 0 }));
    EXPECT_FALSE(f.slider->keyPressed({ 'a', 0 }));
}

TEST(Slider, WheelStepsByTheInterval)
{
    SliderFixture f(100, 20);
    f.slider->setInterval(0.125f);
    const struct
    {
        float delta;
        int32_t modifiers;
        double value;
    } steps[] = { { 1.0f, 0, 0.125 }, { 3.0f, 0, 0.25 }, { -1.0f, 0, 0.125 }, { 0.0f, 0, 0.125 },
                  { 1.0f, WidgetTree::shift, 0.1375 }, { -1.0f, 0, 0.0125 }, { -1.0f, 0, 0.0 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.delta << " " << s.modifiers);
        f.tree.wheel(50, 10, s.delta, s.modifiers);
        EXPECT_NEAR(f.slider->getValue(), s.value, 1e-7);
    }
}
} // namespace d1framework

namespace d1framework
{
TEST(Slider, AListenerThatRemovesItselfLeavesTheNextOneItsCall)
{
    SliderFixture f(100, 20);
    struct Once final : Slider::Listener
    {
        void sliderValueChanged(Slider& slider) override { slider.removeListener(this); }
    } once;
    f.slider->removeListener(&f.listener);
    f.slider->addListener(&once);
    // Once removes itself inside its own callback, and f.listener, added after it, must still get
    // the one change.
    f.slider->addListener(&f.listener);
    f.slider->setValue(0.5, true);
    EXPECT_EQ(f.log, (std::vector<std::string> { "changed 0.500000" }));
}
} // namespace d1framework

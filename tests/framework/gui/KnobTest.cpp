/*
 * Drives a Knob through a WidgetTree with scripted presses and moves, and reads its value, its
 * drawn proportion and its rendered pixels. Dragging up raises the value by 0.01 per pixel, and by
 * 0.001 per pixel with shift. The value is clamped to 0..1, and listeners hear each change of
 * value. Other cases cover the reset modes, notify-on-release, the step quantisation of the
 * drawing and filmstrip frame choice.
 */
#include "framework/gui/Knob.h"

#include "framework/graphics/ImagePixels.h"
#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

class CountingListener final : public Slider::Listener
{
public:
    void sliderDragStarted(Slider&) override { ++started; }
    void sliderValueChanged(Slider& slider) override { values.push_back(slider.getValue()); }
    void sliderDragEnded(Slider&) override { ++ended; }

    int started = 0;
    int ended = 0;
    std::vector<double> values;
};

// A knob of 40 x 40 at (100, 200); presses land on its centre (120, 220).
struct KnobFixture
{
    KnobFixture()
    {
        knob = tree.add(new Knob(), 100, 200, 40, 40);
        knob->addListener(&listener);
    }

    WidgetTree tree;
    CountingListener listener;
    Knob* knob = nullptr;
};
} // namespace

TEST(Knob, DragOf100PixelsUpAtFullAndAtATenthRate)
{
    const struct
    {
        double start;
        int32_t dy;
        int32_t modifiers;
        double value;
    } cases[] = {
        { 0.0, -100, 0, 1.0 },  { 0.0, -100, WidgetTree::shift, 0.1 }, { 0.5, -100, 0, 1.0 },
        { 0.5, 30, 0, 0.2 },    { 0.5, 30, WidgetTree::shift, 0.47 },  { 0.2, -25, 0, 0.45 },
    };
    // Worked case: start 0.5, dy 30 at full rate gives 0.5 - 30 * 0.01 = 0.2; with shift, 0.5 -
    // 0.03 = 0.47; start 0.5, dy -100 reaches 1.5 and clamps to 1.0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " by " << c.dy << " modifiers " << c.modifiers);
        KnobFixture f;
        f.knob->setValue(c.start, false);
        f.tree.press(120, 220, c.modifiers);
        // The drag arrives in four moves, e.g. dy 30 gives 7, 15, 22, 30, so the final value must
        // not depend on how it was split.
        for (int32_t step = 1; step <= 4; ++step)
            f.tree.move(120, 220 + c.dy * step / 4, c.modifiers);
        EXPECT_NEAR(f.knob->getValue(), c.value, 1e-9);
        f.tree.release(120, 220 + c.dy, c.modifiers);
        // The test expects a knob drag not to report drag start or end to listeners.
        EXPECT_EQ(f.listener.started, 0);
        EXPECT_EQ(f.listener.ended, 0);
    }
}

TEST(Knob, ShiftChangedMidDragContinuesFromWhereTheValueIs)
{
    KnobFixture f;
    // Trace: 50 px up at full rate gives 0.5; with shift the next 50 px add 0.05 to give 0.55;
    // after shift is released 10 px add 0.1 to give 0.65.
    f.tree.press(120, 220);
    f.tree.move(120, 170);
    EXPECT_NEAR(f.knob->getValue(), 0.5, 1e-9);
    f.tree.move(120, 170, WidgetTree::shift); // Shift pressed: anchors, no jump
    EXPECT_NEAR(f.knob->getValue(), 0.5, 1e-9);
    f.tree.move(120, 120, WidgetTree::shift);
    EXPECT_NEAR(f.knob->getValue(), 0.55, 1e-9);
    f.tree.move(120, 120); // Shift released: anchors again
    EXPECT_NEAR(f.knob->getValue(), 0.55, 1e-9);
    // Measured from the first press, 110 px up at full rate would give 1.0 after clamping instead
    // of 0.65, which shows the re-anchoring.
    f.tree.move(120, 110);
    EXPECT_NEAR(f.knob->getValue(), 0.65, 1e-9);
}

TEST(Knob, ResetModesChooseDoubleClickControlClickBothOrNeither)
{
    const struct
    {
        int32_t mode;
        bool byDoubleClick;
        bool byControlClick;
    } cases[] = { { 0, false, false }, { 1, true, false }, { 2, false, true }, { 3, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        KnobFixture f;
        // Mode 1 resets on a double click, mode 2 on a control click, mode 3 on either, and mode 0
        // on neither.
        f.knob->setResetMode(c.mode);
        f.knob->setDefaultValue(0.5);

        f.knob->setValue(0.1, false);
        // The double-click press, which only resets in modes 1 and 3.
        f.tree.press(120, 220, 0, 2);
        EXPECT_EQ(f.knob->getValue(), c.byDoubleClick ? 0.5 : 0.1);
        f.tree.release(120, 220);

        f.knob->setValue(0.1, false);
        f.tree.press(120, 220, WidgetTree::control, 1);
        EXPECT_EQ(f.knob->getValue(), c.byControlClick ? 0.5 : 0.1);
        // The drag goes on from the restored value.
        f.tree.move(120, 210, WidgetTree::control);
        // Control does not slow the drag, so 10 px up adds a full 0.1, e.g. 0.5 to 0.6 after a
        // reset.
        EXPECT_NEAR(f.knob->getValue(), (c.byControlClick ? 0.5 : 0.1) + 0.1, 1e-9);
        f.tree.release(120, 210);
    }
}

TEST(Knob, ClampedDragNotifiesOnceAtTheLimit)
{
    KnobFixture f;
    f.knob->setValue(0.8, false);
    f.tree.press(120, 220);
    // From 0.8, y 210 gives 0.9 and y 190 clamps to 1.0; y 170, 150 and 100 leave it at 1.0, so
    // exactly two notifications arrive.
    for (const int32_t y : { 210, 190, 170, 150, 100 })
        f.tree.move(120, y);
    f.tree.release(120, 100);
    ASSERT_EQ(f.listener.values.size(), 2u);
    EXPECT_NEAR(f.listener.values[0], 0.9, 1e-9);
    EXPECT_EQ(f.listener.values[1], 1.0);
    EXPECT_EQ(f.knob->getValue(), 1.0);

    f.listener.values.clear();
    f.knob->setNotifyOnRelease(true);
    f.tree.press(120, 220);
    // 80 px down gives 1.0 - 0.8 = 0.2, but with notify-on-release nothing is reported while the
    // button is still held.
    f.tree.move(120, 300);
    EXPECT_TRUE(f.listener.values.empty());
    EXPECT_LT(f.knob->getValue(), 1.0);
}

TEST(Knob, StepsQuantiseOnlyTheDrawing)
{
    const struct
    {
        int32_t steps;
        double value;
        double drawn;
    } cases[] = { { 0, 0.3, 0.3 }, { 5, 0.3, 0.25 }, { 5, 0.4, 0.5 }, { 2, 0.49, 0.0 },
                  { 2, 0.5, 1.0 }, { 1, 0.7, 0.0 },  { 1, 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.steps << " steps at " << c.value);
        Knob knob;
        knob.setBounds(0, 0, 20, 20, false);
        knob.setNumSteps(c.steps);
        knob.setValue(c.value, false);
        EXPECT_DOUBLE_EQ(knob.getDrawnProportion(), c.drawn);
        const float animation = knob.getAnimationValue();
        (void) knob.renderToImage();
        // Rendering must leave both the value and the animation value exactly as they were.
        EXPECT_EQ(knob.getValue(), c.value);
        EXPECT_EQ(knob.getAnimationValue(), animation);
    }

    Knob fixed;
    fixed.setNumSteps(5);
    fixed.setRange(0.2, 0.2, false);
    // A range of zero width draws at 0.
    EXPECT_EQ(fixed.getDrawnProportion(), 0.0);
}

TEST(Knob, FilmstripOf129FramesShowsTheNearestFrame)
{
    // 129 frames of 2 x 2 pixels stacked vertically, each frame's pixels carrying its frame index
    // in their low bits.
    Image strip(2, 2 * 129);
    for (int y = 0; y < strip.getHeight(); ++y)
        for (int x = 0; x < 2; ++x)
            setPixel(strip, x, y, 0xff000000u | static_cast<uint32_t>(y / 2));
    Knob knob;
    knob.setBounds(0, 0, 2, 2, false);
    knob.setImage(strip, 129);
    for (const double v : { 0.0, 1.0 / 256.0, 0.3, 0.5, 0.99, 1.0 })
    {
        SCOPED_TRACE(v);
        knob.setValue(v, false);
        // The nearest of frames 0 to 128, with halves rounded up: 1/256 gives 0.5, shown as frame
        // 1; 0.3 gives 38.4, frame 38; 1.0 gives frame 128.
        const auto frame = static_cast<uint32_t>(std::trunc(128.0 * v + 0.5));
        EXPECT_EQ(pixelAt(knob.renderToImage(), 1, 1), 0xff000000u | frame);
    }
}
} // namespace d1framework

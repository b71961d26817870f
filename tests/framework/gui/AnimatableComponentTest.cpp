/*
 * Tests how AnimatableComponent picks a frame from a filmstrip for an animation value, how it
 * paints that frame with an offset, and what an empty image does. makeFilmstrip fills frame i with
 * a pixel word holding i, so any read-back pixel names its frame. Values are expected to clamp to
 * 0 to 1, with NaN treated as 0.
 */
#include "framework/gui/AnimatableComponent.h"

#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace d1framework
{
namespace
{
// A filmstrip of frames 4 x 3 pixels, frame i filled with the opaque word 0xff000000 | i.
Image makeFilmstrip(int frames)
{
    // Frames are stacked vertically, each 3 rows high.
    Image strip(4, 3 * frames);
    for (int y = 0; y < strip.getHeight(); ++y)
        for (int x = 0; x < 4; ++x)
            setPixel(strip, x, y, 0xff000000u | static_cast<uint32_t>(y / 3));
    return strip;
}
} // namespace

TEST(AnimatableComponent, TwoFrameStripTurnsAtOneHalf)
{
    const struct
    {
        float value;
        int32_t frame;
    } cases[] = { { 0.0f, 0 }, { 0.25f, 0 }, { 0.4999f, 0 }, { 0.5f, 1 }, { 0.75f, 1 }, { 1.0f, 1 },
                  { -3.0f, 0 }, { 7.0f, 1 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };
    AnimatableComponent component;
    component.setImage(makeFilmstrip(2), 2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        component.setAnimationValue(false, c.value);
        EXPECT_EQ(component.getFrameIndex(), c.frame);
        EXPECT_GE(component.getAnimationValue(), 0.0f);
        EXPECT_LE(component.getAnimationValue(), 1.0f);
    }
}

TEST(AnimatableComponent, StripOf129FramesShowsTheNearestFrame)
{
    AnimatableComponent component;
    component.setImage(makeFilmstrip(129), 129);
    ASSERT_EQ(component.getFrameCount(), 129);
    ASSERT_EQ(component.getFrameHeight(), 3);
    for (int step = 0; step <= 1000; ++step)
    {
        const float value = static_cast<float>(step) / 1000.0f;
        component.setAnimationValue(false, value);
        // The expected index is rounded half up in double: 0.004 gives 1.012, truncated to 1, and
        // 0.5 gives 64.5, truncated to 64.
        ASSERT_EQ(component.getFrameIndex(), static_cast<int32_t>(std::trunc(128.0 * value + 0.5))) << value;
    }
}

TEST(AnimatableComponent, PaintDrawsTheChosenFrameAtTheOffset)
{
    AnimatableComponent component;
    component.setBounds(10, 20, 4, 3, false);
    component.setImage(makeFilmstrip(5), 5);
    // With 5 frames, 0.75 selects index 3 (4 times 0.75), so every pixel is 0xff000003.
    component.setAnimationValue(false, 0.75f);
    const Image picture = component.renderToImage();
    EXPECT_EQ(pixelAt(picture, 0, 0), 0xff000003u);
    EXPECT_EQ(pixelAt(picture, 3, 2), 0xff000003u);

    // Frames larger than the component are drawn at the negated offset.
    component.setFrameOffset({ 1, 1 });
    // Offset 1,1 moves the paint bounds up and left by 1 from 10,20.
    EXPECT_EQ(component.getPaintBounds(), (Component::Rect { 9, 19, 4, 3 }));
    const Image shifted = component.renderToImage();
    EXPECT_EQ(pixelAt(shifted, 0, 0), 0xff000003u);
    // The frame now covers rows and columns from -1, so pixel 3,2 falls outside it and stays 0.
    EXPECT_EQ(pixelAt(shifted, 3, 2), 0u);
}

TEST(AnimatableComponent, EmptyPictureLeavesNoFramesAndDrawsNothing)
{
    AnimatableComponent component;
    component.setBounds(0, 0, 4, 3, false);
    component.setImage(makeFilmstrip(2), 2);
    // An empty image removes the frames, and the paint bounds return to the component's own
    // bounds.
    component.setImage(Image(), 2);
    EXPECT_EQ(component.getFrameCount(), 0);
    EXPECT_FALSE(component.hasFilmstrip());
    EXPECT_EQ(component.getPaintBounds(), (Component::Rect { 0, 0, 4, 3 }));
    EXPECT_EQ(pixelAt(component.renderToImage(), 0, 0), 0u);
}
} // namespace d1framework

#include "effect/editor/MainComponent.h"

#include "effect/editor/MyKnob.h"
#include "framework/gui/MouseEvent.h"
#include "framework/gui/ToggleButton.h"
#include "effect/editor/EditorFixture.h"
#include "picturegen/PictureMarks.h"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <ostream>

namespace editortest
{
namespace
{
using Rect = d1framework::Rectangle<int32_t>;

// Content (background) pixels to the default 900 x 500 editor's.
Point<int32_t> half(int32_t x, int32_t y)
{
    return { x / 2, y / 2 };
}

TEST_F(EditorTest, ControlsSitWhereTheBackgroundLettersThem)
{
    openEditor();
    EXPECT_EQ(main().getSize(), (Size<int32_t> { 1800, 1000 }));
    EXPECT_EQ(main().getKnob(0)->getBounds(), (Rect { 573, 333, 140, 140 }));
    EXPECT_EQ(main().getKnob(9)->getBounds(), (Rect { 1504, 531, 140, 140 }));
    EXPECT_EQ(main().getModeSwitch()->getBounds(), (Rect { 252, 761, 120, 56 }));
    // Every knob is a 140-pixel square around its centre, with 129 frames and its parameter's default.
    for (const int32_t id : MainComponent::knobIds)
    {
        MyKnob* knob = main().getKnob(id);
        ASSERT_NE(knob, nullptr) << id;
        const Point<int32_t> centre = MainComponent::getKnobCentre(id);
        EXPECT_EQ(knob->getBounds(), (Rect { centre.x - 70, centre.y - 70, 140, 140 })) << id;
        EXPECT_EQ(knob->getFrameCount(), 129) << id;
        EXPECT_EQ(knob->getDefaultValue(), static_cast<double>(getParameterDefault(id))) << id;
        EXPECT_EQ(knob->getValue(), plugin.getParameter(id)) << id;
    }
    EXPECT_EQ(main().getKnob(6), nullptr);
    EXPECT_EQ(main().getModeSwitch()->getId(), 6);
}

TEST_F(EditorTest, KnobDragSendsBeginRisingValuesAndEndForItsParameter)
{
    openEditor();
    const Point<int32_t> size = half(643, 403);
    press(size.x, size.y);
    drag(size.x, size.y - 10);
    drag(size.x, size.y - 20);
    release(size.x, size.y - 20);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin 0", "value 0", "value 0", "end 0" }));
    ASSERT_EQ(recorder.values.size(), 2u);
    // 20 editor pixels are 40 background pixels, at 0.005 a pixel.
    EXPECT_NEAR(recorder.values[0], 0.4 + 0.1, 1e-6);
    EXPECT_NEAR(recorder.values[1], 0.4 + 0.2, 1e-6);
}

TEST_F(EditorTest, ALostReleaseEndsTheFirstKnobsGestureBeforeTheNextKnobTurns)
{
    // Press on Size, the release never arrives (the host hid the editor), then a drag on
    // Wrath: Size's gesture ends first, and only Wrath turns.
    openEditor();
    const double sizeBefore = main().getKnob(0)->getValue();
    const Point<int32_t> size = half(643, 403);
    const Point<int32_t> wrath = half(847, 403);
    press(size.x, size.y);
    drag(size.x, size.y - 10);
    // The next thing the editor hears is the press on Wrath.
    container->handleMouseEvent(0, d1framework::ComponentsContainer::mouseDown, { wrath.x, wrath.y }, 1, 1, 0.0f,
                                0.0f, 0);
    drag(wrath.x, wrath.y - 10);
    release(wrath.x, wrath.y - 10);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string> { "begin 0", "value 0", "end 0", "begin 1", "value 1", "end 1" }));
    EXPECT_NEAR(main().getKnob(0)->getValue(), sizeBefore + 0.1, 1e-6);
    EXPECT_FALSE(main().getKnob(0)->isMouseButtonDown());
}

TEST_F(EditorTest, AWheelNotchTurnsAKnobAHundredthOfItsRangeAsAGestureOfItsOwn)
{
    // A tenth of that with Shift, as a drag goes finer with it.
    openEditor();
    MyKnob* knob = main().getKnob(0);
    const double start = knob->getValue();
    const Point<int32_t> size = half(643, 403);
    const struct
    {
        float notch;
        int32_t modifiers;
        double change;
    } notches[] = { { 1.0f, 0, 0.01 },
                    { 1.0f, 0, 0.01 },
                    { -1.0f, 0, -0.01 },
                    { 1.0f, d1framework::ComponentsContainer::modifierShift, 0.001 } };
    double expected = start;
    for (const auto& n : notches)
    {
        recorder.calls.clear();
        recorder.values.clear();
        move(size.x, size.y);
        container->handleMouseEvent(0, d1framework::ComponentsContainer::mouseWheel, { size.x, size.y }, 0, 0, 0.0f,
                                    n.notch, n.modifiers);
        expected += n.change;
        EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin 0", "value 0", "end 0" }));
        ASSERT_EQ(recorder.values.size(), 1u);
        EXPECT_NEAR(recorder.values[0], expected, 1e-6);
        EXPECT_NEAR(knob->getValue(), expected, 1e-6);
    }
}

TEST_F(EditorTest, SwitchClickSendsBeginValueEndAndShowsTheOtherBackground)
{
    openEditor();
    frame();
    const Point<int32_t> dot = half(picturegen::logoDotX, picturegen::logoDotY);
    EXPECT_EQ(pixel(dot.x, dot.y) & 0xFFFFFF, 0x3ED6CEu); // logoDotNormal
    const Point<int32_t> modeSwitch = half(252 + 60, 761 + 28);
    press(modeSwitch.x, modeSwitch.y);
    release(modeSwitch.x, modeSwitch.y);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin 6", "value 6", "end 6" }));
    ASSERT_EQ(recorder.values.size(), 1u);
    EXPECT_EQ(recorder.values[0], 1.0);
    // No host applies the change here: the switch shows the other background until the
    // next frame takes the plug-in's value back.
    EXPECT_TRUE(main().getModeSwitch()->getToggleState());
    (void) container->paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), picture.getSize(),
                            picture.getStride(), true);
    EXPECT_EQ(pixel(dot.x, dot.y) & 0xFFFFFF, 0xFF9634u); // logoDotSpindlewarp
}

TEST_F(EditorTest, HostModeChangeRepaintsTheBackgroundOnTheNextFrame)
{
    openEditor();
    frame();
    const Point<int32_t> dot = half(picturegen::logoDotX, picturegen::logoDotY);
    ASSERT_EQ(pixel(dot.x, dot.y) & 0xFFFFFF, 0x3ED6CEu);
    // The Spindlewarp background is read when it is first shown.
    EXPECT_TRUE(MainComponent::getBackground2().isNull());
    plugin.setParameter(6, 1.0);
    frame();
    EXPECT_TRUE(main().getModeSwitch()->getToggleState());
    EXPECT_EQ(pixel(dot.x, dot.y) & 0xFFFFFF, 0xFF9634u);
    EXPECT_EQ(MainComponent::getBackground2().getWidth(), 1800);
    // Nothing reached the host: following the plug-in is silent.
    EXPECT_TRUE(recorder.calls.empty());
    plugin.setParameter(6, 0.0);
    frame();
    EXPECT_EQ(pixel(dot.x, dot.y) & 0xFFFFFF, 0x3ED6CEu);
}

TEST_F(EditorTest, HeldKnobIgnoresHostAutomationUntilReleased)
{
    openEditor();
    const Point<int32_t> wrath = half(847, 403);
    press(wrath.x, wrath.y);
    plugin.setParameter(1, 0.9);
    plugin.setParameter(0, 0.7);
    frame();
    EXPECT_EQ(main().getKnob(1)->getValue(), 0.5f);
    EXPECT_EQ(main().getKnob(0)->getValue(), 0.7f); // the knobs not held follow at once
    release(wrath.x, wrath.y);
    frame();
    EXPECT_EQ(main().getKnob(1)->getValue(), 0.9f);
}

// At full size the content is shown 1:1, so a knob's pixels are its filmstrip frame.
TEST_F(EditorTest, HostValueShowsThatKnobsFrame)
{
    writeSizeFile(sizeBytes(1800, 1000));
    openEditor();
    ASSERT_EQ(editor->getSize(), (Size<int32_t> { 1800, 1000 }));
    for (const double value : { 0.0, 0.25, 0.8, 1.0 })
    {
        plugin.setParameter(3, value);
        frame();
        const int frameIndex = static_cast<int>(128 * value + 0.5);
        const double angle = picturegen::knobPointerAngle(frameIndex) * M_PI / 180.0;
        const Point<int32_t> centre = MainComponent::getKnobCentre(3);
        const double radius = (picturegen::knobPointerInnerRadius + picturegen::knobPointerOuterRadius) / 2;
        const int32_t x = static_cast<int32_t>(std::lround(centre.x + radius * std::sin(angle)));
        const int32_t y = static_cast<int32_t>(std::lround(centre.y - radius * std::cos(angle)));
        const uint32_t shown = pixel(x, y);
        EXPECT_NEAR(static_cast<int>((shown >> 16) & 0xFF), picturegen::knobPointer.red, 12) << value;
        EXPECT_NEAR(static_cast<int>(shown & 0xFF), picturegen::knobPointer.blue, 12) << value;
    }
}

struct CornerCase
{
    const char* name;
    int32_t pointerMove;
    Size<int32_t> expected;
};

void PrintTo(const CornerCase& cornerCase, std::ostream* out)
{
    *out << cornerCase.name;
}

class CornerDrag : public EditorTest, public ::testing::WithParamInterface<CornerCase>
{
};

// With its pictures and without them (its plain face, laid out at the same size), alike.
TEST_P(CornerDrag, ClampsTheWidthAndKeepsTheProportion)
{
    const struct
    {
        const char* what;
        std::string bundle;
    } situations[] = {
        { "with its pictures", D1_BUNDLE_PATH },
        { "without them", dataFolder },
    };
    for (const auto& situation : situations)
    {
        SCOPED_TRACE(situation.what);
        d1framework::setBundlePathOverride(String(situation.bundle.c_str()));
        openEditor();
        ASSERT_EQ(MainComponent::getBackground().isNull(), situation.bundle == dataFolder);
        recorder.calls.clear();
        fakePointerX = 1000;
        // The corner's pixels in the 900 x 500 editor: the last 80 of each side.
        press(890, 490);
        EXPECT_TRUE(main().isResizing());
        fakePointerX += GetParam().pointerMove;
        drag(890 + GetParam().pointerMove, 490);
        EXPECT_EQ(editor->getEditorSize(), GetParam().expected);
        const std::string size =
            "size " + std::to_string(GetParam().expected.width) + "x" + std::to_string(GetParam().expected.height);
        EXPECT_EQ(recorder.calls, (std::vector<std::string> { size }));
        closeEditor();
    }
}

INSTANTIATE_TEST_SUITE_P(MainComponent, CornerDrag,
                         ::testing::Values(CornerCase { "farLeft", -5000, { 300, 166 } },
                                           CornerCase { "justBelowTheNarrowest", -601, { 300, 166 } },
                                           CornerCase { "wider", 300, { 1200, 666 } },
                                           CornerCase { "beyondTheBackground", 4000, { 1800, 1000 } },
                                           CornerCase { "unmoved", 0, { 900, 500 } }),
                         [](const ::testing::TestParamInfo<CornerCase>& info) { return info.param.name; });

TEST_F(EditorTest, DragOutsideTheCornerResizesNothing)
{
    openEditor();
    press(700, 490); // content x 1400: left of the corner
    EXPECT_FALSE(main().isResizing());
    fakePointerX += 300;
    drag(800, 490);
    EXPECT_EQ(editor->getEditorSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(EditorTest, ReleaseSavesTheSizeCreatingItsFolders)
{
    openEditor();
    press(890, 490);
    fakePointerX += 300;
    drag(890, 490);
    release(890, 490);
    EXPECT_FALSE(main().isResizing());
    EXPECT_EQ(readSizeFile(), sizeBytes(1200, 666));
    // The next editor opens at that size.
    openEditor();
    EXPECT_EQ(editor->getSize(), (Size<int32_t> { 1200, 666 }));
}

TEST_F(EditorTest, SaveCreatesAMissingDataFolderToo)
{
    const std::string nested = dataFolder + "/not/there/yet";
    setenv("XDG_DATA_HOME", nested.c_str(), 1);
    openEditor();
    MainComponent::saveLastUISize(*editor);
    d1framework::FileStream file(String((nested + "/Pelmora Sound Laboratories/Wavendrift/lastUISize").c_str()),
                                 d1framework::FileStream::readMode);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.readInt(), 900);
    EXPECT_EQ(file.readInt(), 500);
}

// Without pictures the editor keeps its usual size, painted plain, and its corner resizes it as
// the pictured editor's does, keeping the proportion of the size the face is laid out at; the
// press may also come before the editor is in any window.
TEST_F(EditorTest, CornerDragWithoutBackgroundResizesAsWithIt)
{
    d1framework::setBundlePathOverride(String(dataFolder.c_str()));
    openEditor();
    ASSERT_EQ(MainComponent::getBackground().getWidth(), 0);
    EXPECT_EQ(editor->getSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_EQ(main().getSize(), (Size<int32_t> { 1800, 1000 }));
    d1framework::MouseEvent event;
    event.x = 1700;
    event.y = 900;
    main().mouseDown(event);
    EXPECT_TRUE(main().isResizing());
    fakePointerX -= 200;
    main().mouseDrag(event);
    EXPECT_EQ(editor->getEditorSize(), (Size<int32_t> { 700, 388 }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "size 700x388" }));
}

// A face laid out at no size has no proportion to keep: its corner is ignored, not divided by.
TEST_F(EditorTest, CornerDragOnAFaceOfNoSizeResizesNothing)
{
    openEditor();
    main().setSize({ 0, 0 });
    d1framework::MouseEvent event;
    main().mouseDown(event);
    ASSERT_TRUE(main().isResizing());
    fakePointerX += 100;
    main().mouseDrag(event);
    EXPECT_EQ(editor->getEditorSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(EditorTest, PressBeforeAnyWindowMeasuresFromTheEditor)
{
    openEditor();
    ASSERT_EQ(main().getWindow(), nullptr);
    d1framework::MouseEvent event;
    event.x = 1700;
    event.y = 900;
    main().mouseDown(event);
    fakePointerX += 100;
    main().mouseDrag(event);
    EXPECT_EQ(editor->getEditorSize(), (Size<int32_t> { 1000, 555 }));
}

TEST_F(EditorTest, CursorShowsTheResizeArrowOnlyInTheCorner)
{
    openEditor();
    move(890, 490);
    EXPECT_EQ(main().getMouseCursor().getPicture().getSize(),
              (Size<int32_t> { picturegen::cursorSize, picturegen::cursorSize }));
    move(400, 100);
    EXPECT_TRUE(main().getMouseCursor().getPicture().isNull());
}

// Opening decodes the background; the first update pass, at the window's first frame, decodes
// the controls' pictures and dresses the controls.
TEST_F(EditorTest, ControlPicturesAreDecodedAtTheFirstUpdatePass)
{
    std::unique_ptr<d1framework::Component> fresh(plugin.createEditor());
    auto& opened = static_cast<MyAudioPluginEditor&>(*fresh);
    EXPECT_EQ(MainComponent::getBackground().getWidth(), 1800);
    EXPECT_TRUE(MainComponent::getKnobFilmstrip().isNull());
    EXPECT_TRUE(MainComponent::getSwitchFilmstrip().isNull());
    EXPECT_EQ(opened.getSize(), (Size<int32_t> { 900, 500 }));
    EXPECT_EQ(opened.getMainComponent()->getSize(), (Size<int32_t> { 1800, 1000 }));
    d1framework::ComponentsContainer window(nullptr);
    window.setRootComponent(fresh.release(), true, true);
    window.setSize(opened.getSize());
    window.updateTree();
    EXPECT_EQ(MainComponent::getKnobFilmstrip().getWidth(), 140);
    EXPECT_EQ(opened.getMainComponent()->getKnob(0)->getSize(), (Size<int32_t> { 140, 140 }));
}

TEST_F(EditorTest, LastEditorReleasesTheSharedPictures)
{
    openEditor();
    auto* second = static_cast<MyAudioPluginEditor*>(plugin.createEditor());
    closeEditor();
    EXPECT_EQ(MainComponent::getBackground().getWidth(), 1800);
    EXPECT_EQ(MainComponent::getSwitchFilmstrip().getSize(), (Size<int32_t> { 120, 112 }));
    delete second;
    EXPECT_TRUE(MainComponent::getBackground().isNull());
    EXPECT_TRUE(MainComponent::getBackground2().isNull());
    EXPECT_TRUE(MainComponent::getKnobFilmstrip().isNull());
    EXPECT_TRUE(MainComponent::getSwitchFilmstrip().isNull());
}
} // namespace
} // namespace editortest

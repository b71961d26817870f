#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"
#include "framework/graphics/Image.h"
#include "framework/gui/AdapterComponent.h"
#include "framework/gui/Component.h"
#include "framework/gui/MouseCursor.h"

#include <cstdint>

namespace d1framework
{
class AudioPlugin;
class ToggleButton;
} // namespace d1framework
class MyAudioPluginEditor;
class MyKnob;

/** The whole face of the effect's editor, laid out in the background picture's own pixels:
    the background (another picture while the mode is on), ten filmstrip knobs and the mode
    switch bound to the plug-in's parameters, kept in step with the plug-in every frame, and a
    resize corner. The pictures are shared by every live instance. Owned by the editor's
    scaling adapter; main thread only. */
class MainComponent final : public d1framework::Component, public d1framework::AdapterComponent::Backdrop
{
public:
    /** Where the pointer is on the screen; replaceable so that tests can drive the corner. */
    using ScreenPositionSource = d1framework::Point<int32_t> (*)();

    static constexpr int32_t numKnobs = 10;
    /** The size the face is laid out at, the background picture's: the editor's full size
        also when the picture is missing. */
    static constexpr int32_t designWidth = 1800;
    static constexpr int32_t designHeight = 1000;
    static constexpr int32_t modeParameter = 6;
    static constexpr int32_t knobFrames = 129;
    static constexpr int32_t switchX = 252;
    static constexpr int32_t switchY = 761;
    /** The resize corner: this many pixels from the right and bottom edges. */
    static constexpr int32_t resizeCornerSize = 160;
    /** The narrowest editor the corner allows. */
    static constexpr int32_t minimumWidth = 300;
    /** The part of a knob's range one wheel notch moves (a tenth of it with Shift). */
    static constexpr double wheelStep = 0.01;

    /** plugin and editor: not owned; the editor owns this component (through its adapter). */
    MainComponent(d1framework::AudioPlugin* plugin, MyAudioPluginEditor* editor);
    /** The last live instance releases the shared pictures. */
    ~MainComponent() override;

    void mouseMove(const d1framework::MouseEvent& event) override;
    void mouseDrag(const d1framework::MouseEvent& event) override;
    void mouseDown(const d1framework::MouseEvent& event) override;
    void mouseUp(const d1framework::MouseEvent& event) override;
    /** Every frame: the controls follow the plug-in; a changed mode repaints everything. */
    void update(d1framework::Component* parent, int32_t index) override;
    /** The background picture; when a picture it needs is missing or damaged, a plain dark
        face saying in text which, where from, and how the plug-in is installed
        (MissingPicturesFace). */
    void paint(d1framework::PaintContext& context) override;
    /** Whether the plain face shows, without controls: a picture the editor needs (either
        background, the knob filmstrip or a switch face) is missing or damaged. The resize
        cursor's picture is not needed: without it the corner shows a standard cursor. */
    bool showsPlainFace() const noexcept;
    /** The background its paint copies (the mode's); null while it paints the face without
        pictures. */
    d1framework::Image getBackdrop() const override;
    void resized() override;
    /** A control's new value goes to the host; one that changed while no mouse button held
        it (the wheel) is wrapped in a gesture of its own. */
    void childClicked(d1framework::Component* child, int32_t reason) override;
    void childMouseDown(d1framework::Component* child, const d1framework::MouseEvent& event) override;
    void childMouseUp(d1framework::Component* child, const d1framework::MouseEvent& event) override;

    /** Sets every control not held by the mouse from the plug-in, telling nobody. */
    void syncControlsFromPlugin();
    /** In the bottom-right square of resizeCornerSize (component coordinates). */
    bool isInResizeCorner(d1framework::Point<int32_t> point) const noexcept;
    /** Writes the editor's size to the "lastUISize" file (EditorSizeFile), creating its
        folders when they are missing; a failure leaves the old file as it was. */
    static void saveLastUISize(const MyAudioPluginEditor& editor);

    /** The knob of a parameter, null for the mode and any other index. */
    MyKnob* getKnob(int32_t parameter) const noexcept;
    d1framework::ToggleButton* getModeSwitch() const noexcept { return modeSwitch; }
    bool isResizing() const noexcept { return resizing; }
    /** Parameter ids of the knobs in child order, and their centres in background pixels. */
    static const int32_t knobIds[numKnobs];
    static d1framework::Point<int32_t> getKnobCentre(int32_t parameter) noexcept;

    /** The shared pictures (empty while no instance lives or when a file failed to load; the
        Spindlewarp background also until it was first shown). */
    static const d1framework::Image& getBackground() noexcept;
    static const d1framework::Image& getBackground2() noexcept;
    /** The Spindlewarp background, loaded the first time it is asked for while instances live
        (the others load with the first instance). */
    static const d1framework::Image& spindlewarpBackground();
    static const d1framework::Image& getKnobFilmstrip() noexcept;
    static const d1framework::Image& getSwitchFilmstrip() noexcept;
    /** The background's size: the editor's full size. */
    static d1framework::Size<int32_t> getBackgroundSize() noexcept;
    /** The background's size even while no instance holds the pictures: the picture file is
        then read (once; its size is kept). The design size when it is missing or does not
        load, so that the editor opens at its usual size, saying its pictures are missing.
        Main thread. */
    static d1framework::Size<int32_t> findBackgroundSize();

    /** Replaces the pointer's screen position source (null restores the mouse's own) and
        returns the previous one. */
    static ScreenPositionSource setScreenPositionSource(ScreenPositionSource source) noexcept;

private:
    void createControls();
    void styleControls();
    void setKnobDefault(MyKnob& knob);
    static void loadBackground();
    static void loadControlPictures();
    // Decodes the controls' shared pictures when no instance has yet, then dresses the
    // controls in them.
    void showPictures();
    // The controls, or the plain face without them when a picture is missing or damaged
    // (said in the log once); repaints.
    void showFaceOrControls();
    static void releaseSharedPictures();
    // A plain dark face saying which pictures are missing or damaged, where from, and how the
    // plug-in is installed.
    void paintMissingPicturesFace(d1framework::PaintContext& context);

    d1framework::AudioPlugin* const plugin;
    MyAudioPluginEditor* const editor;
    MyKnob* knobs[numKnobs] {}; // owned as children
    d1framework::ToggleButton* modeSwitch = nullptr; // owned as a child
    bool resizing = false;
    bool picturesShown = false;
    int32_t startMouseX = 0;
    int32_t startWidth = 0;
    d1framework::Mouse::Cursor resizeCursor;
    // The editor's width the plain face last set its text for.
    int32_t faceShownWidth = 0;
};

#include "effect/editor/MainComponent.h"

#include "effect/Engine.h"
#include "effect/editor/EditorSizeFile.h"
#include "effect/editor/MissingPicturesFace.h"
#include "effect/editor/MyAudioPluginEditor.h"
#include "effect/editor/MyKnob.h"
#include "effect/editor/MyLookAndFeel.h"
#include "framework/foundation/File.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/Mouse.h"
#include "framework/gui/ToggleButton.h"
#include "framework/gui/Window.h"
#include "framework/plugin/AudioPlugin.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using d1framework::Image;
using d1framework::Point;
using d1framework::String;

namespace
{
struct KnobPlace
{
    int32_t parameter;
    int32_t centreX;
    int32_t centreY;
};

constexpr KnobPlace knobPlaces[MainComponent::numKnobs] {
    { 0, 643, 403 },  { 1, 847, 403 },  { 4, 1089, 403 }, { 8, 1332, 403 }, { 10, 1574, 403 },
    { 2, 643, 601 },  { 3, 847, 601 },  { 5, 1089, 601 }, { 7, 1332, 601 }, { 9, 1574, 601 },
};

// Shared by every live editor: loaded by the first (the controls' pictures at its first update
// pass) and released by the last.
Image background;
Image background2;
bool background2Read = false;
bool backgroundRead = false;
bool controlPicturesRead = false;
Image knobFilmstrip;
Image switchFilmstrip;
int numLiveInstances = 0;

// The editor's picture files, in the order the face and the log name them.
enum PictureFile
{
    backgroundFile,
    spindlewarpFile,
    knobFile,
    switchOnFile,
    switchOffFile,
    cursorFile,
    numPictureFiles
};
constexpr const char* pictureNames[numPictureFiles] = { "background.png", "background2.png", "knobAnim.png",
                                                        "switchON.png",   "switchOFF.png",   "diagonal-resize-cursor.png" };

// What was found wrong with each picture file while instances live; forgotten with the
// pictures, so that an editor opened after a repair reads them again.
struct PictureFileState
{
    bool faulty = false;
    MissingPicturesFace::PictureFault fault;
};
PictureFileState pictureFiles[numPictureFiles];

MainComponent::ScreenPositionSource screenPositionSource = nullptr;

Point<int32_t> pointerOnScreen()
{
    return screenPositionSource != nullptr ? screenPositionSource() : d1framework::Mouse::getScreenPosition();
}

String picturePath(PictureFile file)
{
    return d1framework::getResourceFilePath(pictureNames[file]);
}

/** Notes what is wrong with the file; the reason a loader gives starts with the file's path,
    which the line and the face name already (the folder, then each file by its name). */
void noteFault(PictureFile file, bool damaged, std::string reason)
{
    PictureFileState& state = pictureFiles[file];
    if (state.faulty)
        return;
    const std::string pathPrefix = std::string(picturePath(file).toUTF8()) + ": ";
    if (reason.compare(0, pathPrefix.size(), pathPrefix) == 0)
        reason.erase(0, pathPrefix.size());
    state.faulty = true;
    state.fault = { String(pictureNames[file]), damaged, std::move(reason) };
}

/** True when something is at the picture's place; nothing there is noted as missing. */
bool isPictureFileThere(PictureFile file)
{
    if (d1framework::fileExists(picturePath(file)))
        return true;
    noteFault(file, false, {});
    return false;
}

/** The picture, or the null image with the file noted as missing or damaged (whatever stands
    at its place goes to the loader, which refuses what is no regular picture file). */
Image loadResourcePicture(PictureFile file)
{
    if (!isPictureFileThere(file))
        return Image();
    std::string refusal;
    Image picture = Image::loadFromFile(picturePath(file), refusal);
    if (picture.isNull())
        noteFault(file, true, refusal);
    return picture;
}

bool isNeededPictureFaulty()
{
    for (int file = 0; file < numPictureFiles; ++file)
        if (file != cursorFile && pictureFiles[file].faulty)
            return true;
    return false;
}

std::vector<MissingPicturesFace::PictureFault> pictureFaults()
{
    std::vector<MissingPicturesFace::PictureFault> faults;
    for (const PictureFileState& state : pictureFiles)
        if (state.faulty)
            faults.push_back(state.fault);
    return faults;
}

bool isEveryPictureMissing()
{
    for (const PictureFileState& state : pictureFiles)
        if (!state.faulty || state.fault.damaged)
            return false;
    return true;
}

/** One line naming every picture file found missing or damaged, once per process for each
    such finding. Without its bundle (a copy of the executable alone) none of them is there,
    and the line that said the bundle is missing, naming the copy's folder, has said it all. */
void sayPictureFaults()
{
    if (d1framework::isBundleStandIn() || pictureFaults().empty())
        return;
    const std::string folder
        = d1framework::File(picturePath(backgroundFile)).getParentDirectory().toUTF8();
    std::string line;
    if (isEveryPictureMissing())
    {
        line = "Wavendrift editor: pictures missing from " + folder + " (the editor says so on its face)";
    }
    else
    {
        line = "Wavendrift editor: pictures missing or damaged in " + folder + ": ";
        bool first = true;
        for (const MissingPicturesFace::PictureFault& fault : pictureFaults())
        {
            line += (first ? "" : ", ") + std::string(fault.name.toUTF8())
                  + (fault.damaged ? " damaged (" + fault.reason + ")" : std::string(" missing"));
            first = false;
        }
        line += isNeededPictureFaulty() ? " (the editor says so on its face)"
                                        : " (the resize corner shows a standard cursor)";
    }
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), line) != said.end())
        return;
    said.push_back(line);
    d1framework::logMessage(line.c_str());
}
} // namespace

const int32_t MainComponent::knobIds[numKnobs] { 0, 1, 4, 8, 2, 3, 5, 7, 9, 10 };

MainComponent::MainComponent(d1framework::AudioPlugin* newPlugin, MyAudioPluginEditor* newEditor)
    : plugin(newPlugin), editor(newEditor)
{
    d1framework::LookAndFeel::setDefault(new MyLookAndFeel());
    ++numLiveInstances;
    // Without its own picture the corner still resizes, showing the standard cursor for
    // dragging sideways (the drag follows the pointer's x).
    const Image cursorPicture = loadResourcePicture(cursorFile);
    resizeCursor = cursorPicture.isNull() ? d1framework::Mouse::Cursor::fromResizeEdges(8)
                                          : d1framework::Mouse::Cursor::fromImage(cursorPicture,
                                                                                  cursorPicture.getWidth() / 2,
                                                                                  cursorPicture.getHeight() / 2);
    // Decoding the pictures is the bulk of opening: the background is decoded here, the
    // controls' pictures at the first update pass (the window's first frame), so that neither
    // the host's effEditOpen nor its first idle call waits for all of it.
    if (!backgroundRead)
        loadBackground();
    createControls();
    syncControlsFromPlugin();
    setSize(findBackgroundSize());
}

void MainComponent::showPictures()
{
    picturesShown = true;
    if (!controlPicturesRead)
        loadControlPictures();
    styleControls();
    resized();
    showFaceOrControls();
}

void MainComponent::showFaceOrControls()
{
    // The plain face carries no control: a knob without its pictures is an empty well that
    // turns nothing one can see.
    const bool plain = showsPlainFace();
    for (MyKnob* knob : knobs)
        knob->setVisible(!plain);
    modeSwitch->setVisible(!plain);
    sayPictureFaults();
    repaint();
}

bool MainComponent::showsPlainFace() const noexcept
{
    return background.getWidth() <= 0 || isNeededPictureFaulty();
}

MainComponent::~MainComponent()
{
    if (--numLiveInstances == 0)
        releaseSharedPictures();
}

void MainComponent::loadBackground()
{
    // The Spindlewarp background waits until it is first shown (spindlewarpBackground): most
    // editors never show it, and opening stays a third quicker.
    backgroundRead = true;
    background = loadResourcePicture(backgroundFile);
}

void MainComponent::loadControlPictures()
{
    controlPicturesRead = true;
    knobFilmstrip = loadResourcePicture(knobFile);
    // A filmstrip that does not cut into square frames shows pieces of several knobs.
    if (!knobFilmstrip.isNull() && knobFilmstrip.getHeight() != knobFrames * knobFilmstrip.getWidth())
    {
        noteFault(knobFile, true,
                  std::to_string(knobFilmstrip.getWidth()) + " x " + std::to_string(knobFilmstrip.getHeight())
                      + " pixels make no " + std::to_string(knobFrames) + " square frames");
        knobFilmstrip = Image();
    }
    const Image switchOn = loadResourcePicture(switchOnFile);
    const Image switchOff = loadResourcePicture(switchOffFile);
    // The Spindlewarp background is decoded when first shown; whether it is there and whole
    // (its header and end) is known now, so that the face says it from the start.
    if (isPictureFileThere(spindlewarpFile))
    {
        std::string refusal;
        if (Image::readSizeOfFile(picturePath(spindlewarpFile), refusal).width <= 0)
            noteFault(spindlewarpFile, true, refusal);
    }
    // Off above on: frame 0 shows the mode off, frame 1 on.
    Image strip;
    if (!switchOff.isNull())
    {
        strip = Image(switchOff.getWidth(), 2 * switchOff.getHeight());
        d1framework::PaintContext context(strip);
        context.drawImage(switchOff, 0, 0, 1, 255);
        context.drawImage(switchOn, 0, switchOff.getHeight(), 1, 255);
    }
    switchFilmstrip = strip;
}

void MainComponent::releaseSharedPictures()
{
    background = Image();
    background2 = Image();
    background2Read = false;
    backgroundRead = false;
    controlPicturesRead = false;
    knobFilmstrip = Image();
    switchFilmstrip = Image();
    for (PictureFileState& state : pictureFiles)
        state = PictureFileState();
}

void MainComponent::createControls()
{
    for (int32_t i = 0; i < numKnobs; ++i)
    {
        auto* knob = new MyKnob();
        addAndMakeVisible(knob);
        knob->setId(knobIds[i]);
        setKnobDefault(*knob);
        knobs[i] = knob;
    }
    modeSwitch = new d1framework::ToggleButton(String());
    addAndMakeVisible(modeSwitch);
    modeSwitch->setId(modeParameter);
}

void MainComponent::setKnobDefault(MyKnob& knob)
{
    knob.setDefaultValue(getParameterDefault(static_cast<int>(knob.getId())));
}

void MainComponent::styleControls()
{
    modeSwitch->setImage(switchFilmstrip, 2);
    for (MyKnob* knob : knobs)
    {
        knob->setImage(knobFilmstrip, knobFrames);
        knob->setDragSensitivity(0.005);
        // A notch moves the knob visibly; Shift makes it a tenth of that, as for drags.
        knob->setInterval(static_cast<float>(wheelStep * (knob->getMaximum() - knob->getMinimum())));
    }
}

void MainComponent::syncControlsFromPlugin()
{
    for (int32_t i = 0; i < getNumChildComponents(); ++i)
    {
        Component* child = getChildComponent(i);
        const int64_t id = child->getId();
        // A control under the mouse belongs to the user until the button comes up.
        if (id < 0 || child->isMouseButtonDown())
            continue;
        child->setValue(plugin->getParameter(static_cast<int>(id)), false);
    }
}

void MainComponent::update(Component*, int32_t)
{
    if (!picturesShown)
        showPictures();
    const bool wasOn = modeSwitch->getToggleState();
    syncControlsFromPlugin();
    if (modeSwitch->getToggleState() != wasOn)
        repaint();
    if (showsPlainFace())
    {
        // The face sets its text for the size it is shown at.
        if (editor->getWidth() != faceShownWidth)
            repaint();
    }
    else if (modeSwitch->getToggleState() && spindlewarpBackground().isNull())
    {
        // Damage only decoding finds: the face says so before anything is painted.
        showFaceOrControls();
    }
}

void MainComponent::paint(d1framework::PaintContext& context)
{
    if (!showsPlainFace())
    {
        // The pictures are opaque and cover everything: copied, not blended.
        context.drawImage(getBackdrop(), 0, 0, 0, 255);
        context.setFontHeight(28.0f);
    }
    else
    {
        paintMissingPicturesFace(context);
    }
}

void MainComponent::paintMissingPicturesFace(d1framework::PaintContext& context)
{
    faceShownWidth = editor->getWidth();
    MissingPicturesFace::paint(context, getSize(), MissingPicturesFace::describe(pictureFaults(), isEveryPictureMissing()),
                               faceShownWidth > 0 ? faceShownWidth : getWidth());
    context.setFontHeight(28.0f);
}

Image MainComponent::getBackdrop() const
{
    if (showsPlainFace())
        return Image();
    const Image& shown = modeSwitch->getToggleState() ? spindlewarpBackground() : background;
    return shown.isNull() ? background : shown;
}

d1framework::Point<int32_t> MainComponent::getKnobCentre(int32_t parameter) noexcept
{
    for (const KnobPlace& place : knobPlaces)
        if (place.parameter == parameter)
            return { place.centreX, place.centreY };
    return { -1, -1 };
}

void MainComponent::resized()
{
    const int32_t size = knobFilmstrip.getWidth();
    const double half = size / 2.0;
    for (MyKnob* knob : knobs)
    {
        const Point<int32_t> centre = getKnobCentre(static_cast<int32_t>(knob->getId()));
        knob->setBounds(static_cast<int32_t>(centre.x - half), static_cast<int32_t>(centre.y - half), size, size,
                        true);
    }
    modeSwitch->setBounds(switchX, switchY, switchFilmstrip.getWidth(), switchFilmstrip.getHeight() / 2, true);
}

MyKnob* MainComponent::getKnob(int32_t parameter) const noexcept
{
    for (MyKnob* knob : knobs)
        if (knob->getId() == parameter)
            return knob;
    return nullptr;
}

void MainComponent::childMouseDown(Component* child, const d1framework::MouseEvent&)
{
    if (child->getId() >= 0)
        editor->beginParameterChange(static_cast<int32_t>(child->getId()));
}

void MainComponent::childClicked(Component* child, int32_t)
{
    const int64_t id = child->getId();
    if (id < 0)
        return;
    const auto index = static_cast<int32_t>(id);
    // A change while no button holds the control (a wheel notch) is a gesture of its own,
    // so that the host's touch and latch automation record it.
    const bool ownGesture = !child->isMouseButtonDown();
    if (ownGesture)
        editor->beginParameterChange(index);
    editor->notifyParameterChanged(index, child->getValue());
    if (ownGesture)
        editor->endParameterChange(index);
    if (id == modeParameter)
        repaint();
}

void MainComponent::childMouseUp(Component* child, const d1framework::MouseEvent&)
{
    if (child->getId() >= 0)
        editor->endParameterChange(static_cast<int32_t>(child->getId()));
}

bool MainComponent::isInResizeCorner(Point<int32_t> point) const noexcept
{
    return point.x >= getWidth() - resizeCornerSize && point.y >= getHeight() - resizeCornerSize;
}

void MainComponent::mouseMove(const d1framework::MouseEvent& event)
{
    const d1framework::Mouse::Cursor wanted =
        isInResizeCorner({ event.x, event.y }) ? resizeCursor : d1framework::Mouse::Cursor();
    if (getMouseCursor() != wanted)
        setMouseCursor(wanted);
}

void MainComponent::mouseDown(const d1framework::MouseEvent& event)
{
    resizing = isInResizeCorner({ event.x, event.y });
    startMouseX = pointerOnScreen().x;
    // Before the host's window exists the editor stands for it: it fills the window.
    const d1framework::Window* window = getWindow();
    startWidth = window != nullptr ? window->getScreenBounds().width : editor->getWidth();
}

void MainComponent::mouseDrag(const d1framework::MouseEvent&)
{
    // The face is laid out at the editor's full size, the background's or, without pictures,
    // the design's: the corner keeps its proportion either way.
    const int32_t fullWidth = getWidth();
    if (!resizing || fullWidth <= 0)
        return;
    const int32_t wanted = pointerOnScreen().x + startWidth - startMouseX;
    const int32_t width = wanted < minimumWidth ? minimumWidth : std::min(wanted, fullWidth);
    const d1framework::Size<int32_t> size { width, getHeight() * width / fullWidth };
    editor->setEditorSize(size);
    editor->notifySizeChanged(size, true);
}

void MainComponent::mouseUp(const d1framework::MouseEvent&)
{
    resizing = false;
    saveLastUISize(*editor);
}

void MainComponent::saveLastUISize(const MyAudioPluginEditor& editor)
{
    // A size that cannot be saved leaves the last one; the editor works on regardless.
    (void) EditorSizeFile::write(editor.getEditorSize());
}

const Image& MainComponent::getBackground() noexcept
{
    return background;
}

const Image& MainComponent::getBackground2() noexcept
{
    return background2;
}

const Image& MainComponent::spindlewarpBackground()
{
    // Read once while instances live: a file that fails is not read again every frame.
    if (!background2Read && !pictureFiles[spindlewarpFile].faulty)
    {
        background2Read = true;
        background2 = loadResourcePicture(spindlewarpFile);
    }
    return background2;
}

const Image& MainComponent::getKnobFilmstrip() noexcept
{
    return knobFilmstrip;
}

const Image& MainComponent::getSwitchFilmstrip() noexcept
{
    return switchFilmstrip;
}

d1framework::Size<int32_t> MainComponent::getBackgroundSize() noexcept
{
    return { background.getWidth(), background.getHeight() };
}

d1framework::Size<int32_t> MainComponent::findBackgroundSize()
{
    if (!background.isNull())
        return getBackgroundSize();
    // Read from the bundle the pictures come from: kept per bundle path.
    struct Known
    {
        String path;
        d1framework::Size<int32_t> size;
    };
    static Known known;
    const String path = picturePath(backgroundFile);
    if (known.path.isEmpty() || known.path != path.toUTF8())
    {
        // Quietly: what is wrong with it is said once an editor shows.
        std::string refusal;
        known.size = d1framework::fileExists(path) ? Image::readSizeOfFile(path, refusal) : d1framework::Size<int32_t>();
        known.path = known.size.width > 0 && known.size.height > 0 ? path : String();
    }
    // Without the picture the face keeps the size it is laid out at.
    return known.path.isEmpty() ? d1framework::Size<int32_t> { designWidth, designHeight } : known.size;
}

MainComponent::ScreenPositionSource MainComponent::setScreenPositionSource(ScreenPositionSource source) noexcept
{
    const ScreenPositionSource previous = screenPositionSource;
    screenPositionSource = source;
    return previous;
}

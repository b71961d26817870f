// The effect's editor in the built bundle, driven as a Linux VST 2 host drives it: a host
// window of its own on its own X connection to a private Xvfb, effEditOpen with its id,
// effEditIdle at 60 Hz, pointer input through XTest, pixels read back with XGetImage.

#include "PluginUnderTest.h"

#include "ChildProcess.h"
#include "EditorHostWindow.h"
#include "EditorTestSetUp.h"
#include "GLDriverPin.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "TextBands.h"
#include "XvfbServer.h"
#include "effect/editor/MissingPicturesFace.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/FrameworkLifecycle.h"
#include "framework/plugin/vst2/AEffEditor.h"
#include "picturegen/PictureMarks.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using d1framework::XvfbServer;
using Clock = std::chrono::steady_clock;

constexpr int sizeParameter = 0;
constexpr int wrathParameter = 1;
constexpr int modeParameter = 6;
constexpr int dryWetParameter = 9;

// Knob centres in the background picture's pixels, by parameter index.
struct KnobPlace
{
    int index;
    int cx;
    int cy;
};
constexpr KnobPlace knobPlaces[] = {
    { 0, 643, 403 },  { 1, 847, 403 },  { 4, 1089, 403 }, { 8, 1332, 403 }, { 10, 1574, 403 },
    { 2, 643, 601 },  { 3, 847, 601 },  { 5, 1089, 601 }, { 7, 1332, 601 }, { 9, 1574, 601 },
};
constexpr int switchX = 252;
constexpr int switchY = 761;

KnobPlace knobFor(int index)
{
    for (const KnobPlace& place : knobPlaces)
        if (place.index == index)
            return place;
    return { -1, 0, 0 };
}

/** An area of the editor's window in window pixels. */
struct Area
{
    int left, top, right, bottom; // right and bottom exclusive

    bool contains(const Area& other) const
    {
        return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
    }
};

/** Where the knob of a parameter shows in a window of the given width (the picture is
    scaled by width / background width), with a pixel of resampling spill on each side. */
Area knobArea(int index, int windowWidth)
{
    const KnobPlace place = knobFor(index);
    const double scale = static_cast<double>(windowWidth) / picturegen::backgroundWidth;
    const double half = picturegen::knobFrameSize / 2.0;
    return { static_cast<int>((place.cx - half) * scale) - 2, static_cast<int>((place.cy - half) * scale) - 2,
             static_cast<int>((place.cx + half) * scale) + 3, static_cast<int>((place.cy + half) * scale) + 3 };
}

/** The editor's window as the X server holds it, 0xRRGGBB per pixel. */
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    bool isEmpty() const { return pixels.empty(); }
};

bool isNear(uint32_t pixel, picturegen::Rgb colour, int tolerance)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    return std::abs(r - colour.red) <= tolerance && std::abs(g - colour.green) <= tolerance
           && std::abs(b - colour.blue) <= tolerance;
}

/** Whether the picture is the face of an editor without its pictures: one dark colour near
    every corner and over most of it, light text across it, none of the plain blue of old. */
bool isMissingPicturesFace(const Picture& shown)
{
    if (shown.isEmpty())
        return false;
    const auto darkest = [](uint32_t pixel) {
        return std::min({ (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF });
    };
    const auto brightest = [](uint32_t pixel) {
        return std::max({ (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF });
    };
    const uint32_t face = shown.at(4, 4);
    const auto numFace = std::count(shown.pixels.begin(), shown.pixels.end(), face);
    const auto numLight = std::count_if(shown.pixels.begin(), shown.pixels.end(),
                                        [&](uint32_t pixel) { return darkest(pixel) >= 0xB0; });
    return brightest(face) < 0x40 && shown.at(shown.width - 5, 4) == face && shown.at(4, shown.height - 5) == face
           && shown.at(shown.width - 5, shown.height - 5) == face
           && numFace > static_cast<long>(shown.pixels.size() * 6 / 10)
           && numLight > static_cast<long>(shown.pixels.size() / 800)
           && std::count(shown.pixels.begin(), shown.pixels.end(), 0x0000FFu) == 0;
}

/** The lines of a log that hold the text. */
std::vector<std::string> linesWith(const std::string& log, const char* text)
{
    std::vector<std::string> found;
    size_t lineStart = 0;
    while (lineStart < log.size())
    {
        const size_t lineEnd = std::min(log.find('\n', lineStart), log.size());
        const std::string line = log.substr(lineStart, lineEnd - lineStart);
        if (line.find(text) != std::string::npos)
            found.push_back(line);
        lineStart = lineEnd + 1;
    }
    return found;
}

/** The lines of a log that hold any of the texts. */
std::vector<std::string> linesWithAny(const std::string& log, std::initializer_list<const char*> texts)
{
    std::vector<std::string> found;
    for (const std::string& line : linesWith(log, ""))
        if (std::any_of(texts.begin(), texts.end(),
                        [&](const char* text) { return line.find(text) != std::string::npos; }))
            found.push_back(line);
    return found;
}

/** The smallest area holding every pixel that differs; nullopt when none does. */
std::optional<Area> changedArea(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return Area { 0, 0, std::max(a.width, b.width), std::max(a.height, b.height) };
    std::optional<Area> area;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y))
            {
                if (!area)
                    area = Area { x, y, x + 1, y + 1 };
                area->left = std::min(area->left, x);
                area->top = std::min(area->top, y);
                area->right = std::max(area->right, x + 1);
                area->bottom = std::max(area->bottom, y + 1);
            }
    return area;
}

/** The largest difference of one colour channel between two pictures of one size. */
int largestChannelDifference(const Picture& a, const Picture& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int shift : { 0, 8, 16 })
            largest = std::max(largest, std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF)
                                                 - static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
    return largest;
}

/** The failed expectations of the running test so far. */
int numFailuresOfThisTest()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int count = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        count += result->GetTestPartResult(i).failed() ? 1 : 0;
    return count;
}

bool writePicture(int fd, const Picture& picture)
{
    const int32_t size[2] = { picture.width, picture.height };
    return d1test::writeAll(fd, size, sizeof size)
        && d1test::writeAll(fd, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
}

bool readPicture(int fd, Picture& picture)
{
    int32_t size[2] = {};
    if (!d1test::readAll(fd, size, sizeof size) || size[0] < 0 || size[1] < 0 || size[0] > 4096 || size[1] > 4096)
        return false;
    picture.width = size[0];
    picture.height = size[1];
    picture.pixels.resize(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]));
    return d1test::readAll(fd, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
}

/** A window's size in pixels. */
struct Size
{
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<<(std::ostream& stream, const Size& size)
{
    return stream << size.width << " x " << size.height;
}

/** The size the editor's face is laid out at: the background picture's. */
constexpr Size fullSize { picturegen::backgroundWidth, picturegen::backgroundHeight };

/** The face an editor without its pictures shows at its full size when it says these lines,
    painted here by the plug-in's own painter, to be compared pixel for pixel with what the
    plug-in shows. */
Picture missingPicturesFace(const std::vector<std::string>& lines)
{
    Picture face;
    d1framework::initialiseFramework();
    {
        std::vector<d1framework::String> text;
        for (const std::string& line : lines)
            text.emplace_back(line.c_str());
        const d1framework::Image image(fullSize.width, fullSize.height);
        d1framework::PaintContext context(image);
        MissingPicturesFace::paint(context, image.getSize(), text, image.getWidth());
        face.width = image.getWidth();
        face.height = image.getHeight();
        for (int y = 0; y < face.height; ++y)
            for (int x = 0; x < face.width; ++x)
                face.pixels.push_back(*reinterpret_cast<const uint32_t*>(image.getPixelPointer(x, y)) & 0xFFFFFFu);
    }
    d1framework::shutdownFramework();
    return face;
}

int numUnhandledXErrors = 0;

// Stands in for Xlib's default handler, which would end the host.
int countUnhandledXError(Display*, XErrorEvent* error)
{
    ++numUnhandledXErrors;
    std::fprintf(stderr, "unhandled X error %d (request %d)\n", error->error_code, error->request_code);
    return 0;
}

/** One loaded instance with its editor host window and a record of the host calls. */
struct Instance
{
    HostedPlugin plugin;
    EditorHostWindow window;
    std::vector<HostedPlugin::HostCall> calls;
    /** How the host answers audioMasterSizeWindow: resizing its window, or refusing. */
    bool acceptsSizeRequests = true;

    bool load(std::string& error, const std::string& path = getPluginPath())
    {
        if (!plugin.load(path, error))
            return false;
        plugin.setHostCallObserver([this](const HostedPlugin::HostCall& call) -> std::optional<intptr_t> {
            if (call.opcode == audioMasterGetTime)
                return std::nullopt;
            calls.push_back(call);
            if (call.opcode == audioMasterSizeWindow)
                return acceptsSizeRequests && window.resizeForEditor(call.index, static_cast<int>(call.value)) ? 1 : 0;
            return std::nullopt;
        });
        return true;
    }

    std::vector<HostedPlugin::HostCall> callsWith(int32_t opcode) const
    {
        std::vector<HostedPlugin::HostCall> found;
        for (const HostedPlugin::HostCall& call : calls)
            if (call.opcode == opcode)
                found.push_back(call);
        return found;
    }

    /** The gesture calls (beginEdit, automate, endEdit) in order. */
    std::vector<HostedPlugin::HostCall> gestures() const
    {
        std::vector<HostedPlugin::HostCall> found;
        for (const HostedPlugin::HostCall& call : calls)
            if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate || call.opcode == audioMasterEndEdit)
                found.push_back(call);
        return found;
    }

    AEffect* effect() const { return plugin.getEffect(); }
};

class PluginEditor : public ::testing::Test
{
protected:
    static constexpr int margin = 8;

    void SetUp() override
    {
        // The plug-in reads D1_PRESENTATION once per process, when it makes its first window.
        // CTest runs each test in a process of its own; a process that runs several keeps
        // the presentation of its first.
        static std::optional<std::string> presentationOfThisProcess;
        const char* inherited = std::getenv("D1_PRESENTATION");
        const std::string wanted = road != nullptr ? road : inherited != nullptr ? inherited : "";
        if (presentationOfThisProcess && *presentationOfThisProcess != wanted)
            GTEST_SKIP() << "this process presents as D1_PRESENTATION=\"" << *presentationOfThisProcess
                         << "\" asked: run each road's tests in a process of their own, as CTest does";
        presentationOfThisProcess = wanted;
        if (road != nullptr)
            setenv("D1_PRESENTATION", road, 1);
        glDriverLoadedAtStart = isGLDriverLoaded();

        server = std::make_unique<XvfbServer>("2400x1600x24");
        if (!server->isRunning())
            GTEST_SKIP() << "the editor tests need Xvfb: " << server->getFailure();
        // Mesa draws on the calling thread; its helper threads add nothing to these tests
        // (the timing test measures with Mesa's defaults, as a host runs).
        if (!measuresTimes)
            setenv("LP_NUM_THREADS", "0", 1);
        setenv("DISPLAY", server->getDisplayName().c_str(), 1);
        // The size file goes to a folder of this test's own.
        ASSERT_NO_FATAL_FAILURE(d1test::makeDataHome("/tmp/d1-editor-test-XXXXXX", dataFolder));
        previousHandler = XSetErrorHandler(&countUnhandledXError);
        numUnhandledXErrors = 0;
        ASSERT_NO_FATAL_FAILURE(d1test::openFakeInput(server->getDisplayName(), input));
    }

    void TearDown() override
    {
        keepGLDriversLoaded();
        instances.clear();
        if (input != nullptr)
            XCloseDisplay(input);
        if (server && server->isRunning())
        {
            EXPECT_EQ(numUnhandledXErrors, 0) << "an X error reached the process's default handler";
        }
        XSetErrorHandler(previousHandler);
        d1test::removeDataHome(dataFolder);
        server.reset();
    }

    /** In a forked child process: its standard error goes to a new file at logPath, and it
        opens a connection of its own to the server (the parent's stays the parent's).
        False when either fails. */
    bool becomeChildWithLog(const std::string& logPath)
    {
        const int logFile = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (logFile < 0 || dup2(logFile, STDERR_FILENO) < 0)
            return false;
        close(logFile);
        input = XOpenDisplay(server->getDisplayName().c_str());
        return input != nullptr;
    }

    Instance& addInstance(const std::string& path = getPluginPath())
    {
        instances.push_back(std::make_unique<Instance>());
        std::string error;
        EXPECT_TRUE(instances.back()->load(error, path)) << error;
        return *instances.back();
    }

    ::testing::AssertionResult openEditor(Instance& instance)
    {
        std::string error;
        if (!instance.window.open(instance.plugin, "editor test", error, margin, server->getDisplayName().c_str()))
            return ::testing::AssertionFailure() << error;
        // Side by side, so no window covers another's pixels.
        int place = 0;
        while (place < static_cast<int>(instances.size()) && instances[static_cast<size_t>(place)].get() != &instance)
            ++place;
        XMoveWindow(input, instance.window.getWindow(), 0, place * 760);
        XSync(input, False);
        // The window is made and its presentation chosen inside effEditOpen.
        if (road != nullptr && std::strcmp(road, "gl") == 0 && !isGLDriverLoaded())
            return ::testing::AssertionFailure() << "D1_PRESENTATION=gl, yet the editor loaded no GL driver";
        if (road != nullptr && std::strcmp(road, "software") == 0 && !glDriverLoadedAtStart && isGLDriverLoaded())
            return ::testing::AssertionFailure() << "D1_PRESENTATION=software, yet the editor loaded a GL driver";
        keepGLDriversLoaded();
        return ::testing::AssertionSuccess();
    }

    /** One host idle round at 60 Hz for every open editor. */
    void idle(int numRounds = 1)
    {
        for (int i = 0; i < numRounds; ++i)
        {
            nextIdle += EditorHostWindow::idleInterval;
            const auto now = Clock::now();
            if (nextIdle < now)
                nextIdle = now;
            std::this_thread::sleep_until(nextIdle);
            for (const auto& instance : instances)
                instance->window.idle();
        }
    }

    /** Idles until check() holds, at most numRounds rounds; the rounds it took, or -1. */
    int idleUntil(const std::function<bool()>& check, int numRounds = 60)
    {
        for (int i = 1; i <= numRounds; ++i)
        {
            idle();
            if (check())
                return i;
        }
        return -1;
    }

    /** The editor's rectangle as effEditGetRect answers it; none when the call fails. */
    static std::optional<Size> editorRect(Instance& instance)
    {
        ERect* rect = nullptr;
        if (instance.plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr)
            return std::nullopt;
        return Size { rect->right - rect->left, rect->bottom - rect->top };
    }

    /** Writes the editor's size file ("lastUISize": width and height, little-endian) into
        folder; with no size, removes it. */
    static void writeSizeFile(const std::filesystem::path& folder, std::optional<Size> size)
    {
        std::filesystem::remove(folder / "lastUISize");
        if (!size)
            return;
        std::FILE* file = std::fopen((folder / "lastUISize").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const int32_t values[2] = { size->width, size->height };
        ASSERT_EQ(std::fwrite(values, sizeof values, 1, file), 1u);
        std::fclose(file);
    }

    /** A size file, or none, and the size the editor's rectangle says before opening with it. */
    struct SizeFileCase
    {
        const char* what;
        std::optional<Size> sizeFile; // the "lastUISize" file's width and height, if any
        Size expected;
    };

    /** The editor's rectangle before opening is expected (before gets it as it is); opened, the
        editor has the rectangle's size, the rectangle stays so, and the host made its window
        for that size: no band is left unpainted around it. */
    void expectOpensAtItsRectangle(Instance& instance, Size expected, Size& before)
    {
        const std::optional<Size> rectBefore = editorRect(instance);
        ASSERT_TRUE(rectBefore);
        before = *rectBefore;
        EXPECT_EQ(before, expected);

        ASSERT_TRUE(openEditor(instance));
        EXPECT_EQ(editorRect(instance), std::optional<Size>(before));
        EXPECT_EQ(editorWindowSize(instance), before);
        EXPECT_EQ(windowSize(instance.window.getWindow()), (Size { before.width + 2 * margin, before.height + 2 * margin }));
    }

    Size editorWindowSize(const Instance& instance) const { return windowSize(instance.window.findEditorWindow()); }

    Size windowSize(unsigned long window) const
    {
        XSync(input, False);
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (window == 0 || XGetGeometry(input, window, &root, &x, &y, &w, &h, &border, &depth) == 0)
            return {};
        return { static_cast<int>(w), static_cast<int>(h) };
    }

    /** The window's minimum and maximum size hints; zero sizes when it has none. */
    std::pair<Size, Size> sizeHints(unsigned long window) const
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints(input, window, &hints, &supplied) == 0 || (hints.flags & (PMinSize | PMaxSize)) == 0)
            return {};
        return { { hints.min_width, hints.min_height }, { hints.max_width, hints.max_height } };
    }

    Picture capture(const Instance& instance) const
    {
        Picture picture;
        const unsigned long child = instance.window.findEditorWindow();
        const Size size = windowSize(child);
        if (size.width <= 0 || size.height <= 0)
            return picture;
        XImage* image = XGetImage(input, child, 0, 0, static_cast<unsigned>(size.width),
                                  static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return picture;
        picture.width = size.width;
        picture.height = size.height;
        picture.pixels.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(size.width) + static_cast<size_t>(x)] =
                    static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFul);
        XDestroyImage(image);
        return picture;
    }

    /** The logo dot's colour decides which background is on screen. */
    static bool showsBackground(const Picture& picture, picturegen::Rgb dot)
    {
        if (picture.isEmpty())
            return false;
        const double scale = static_cast<double>(picture.width) / picturegen::backgroundWidth;
        const int x = static_cast<int>(picturegen::logoDotX * scale);
        const int y = static_cast<int>(picturegen::logoDotY * scale);
        return x < picture.width && y < picture.height && isNear(picture.at(x, y), dot, 24);
    }

    /** A point of the editor's window (its own pixels) on the screen. */
    std::pair<int, int> toScreen(const Instance& instance, int x, int y) const
    {
        ::Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(input, instance.window.findEditorWindow(), DefaultRootWindow(input), x, y, &rootX,
                              &rootY, &child);
        return { rootX, rootY };
    }

    // Each fake event is synced, not only flushed: the server has made it before the next
    // idle round, so that round sees it. A busy server would otherwise hand the editor a press
    // with the moves sent after it, and the editor, reading the pointer where it is by then,
    // would start the drag from the wrong place.
    void movePointer(const Instance& instance, int x, int y)
    {
        const auto [sx, sy] = toScreen(instance, x, y);
        XTestFakeMotionEvent(input, DefaultScreen(input), sx, sy, CurrentTime);
        XSync(input, False);
    }

    void button(bool down)
    {
        XTestFakeButtonEvent(input, 1, down ? True : False, CurrentTime);
        XSync(input, False);
    }

    /** A press at from, moves in steps to to with idle rounds between, a release. */
    void drag(const Instance& instance, std::pair<int, int> from, std::pair<int, int> to, int numSteps)
    {
        movePointer(instance, from.first, from.second);
        idle(2);
        button(true);
        idle(2);
        for (int step = 1; step <= numSteps; ++step)
        {
            movePointer(instance, from.first + (to.first - from.first) * step / numSteps,
                        from.second + (to.second - from.second) * step / numSteps);
            idle(2);
        }
        button(false);
        idle(3);
    }

    /** One wheel notch: XTest's button 4 (up) or 5 (down), pressed and released. */
    void wheelNotch(bool up)
    {
        const unsigned int wheelButton = up ? 4 : 5;
        XTestFakeButtonEvent(input, wheelButton, True, CurrentTime);
        XTestFakeButtonEvent(input, wheelButton, False, CurrentTime);
        XSync(input, False);
    }

    /** The knob of a parameter pressed and turned up by 30 pixels, the button left down. */
    void pressAndTurn(const Instance& instance, int parameter)
    {
        const KnobPlace knob = knobFor(parameter);
        movePointer(instance, knob.cx / 2, knob.cy / 2);
        idle(2);
        button(true);
        idle(2);
        movePointer(instance, knob.cx / 2, knob.cy / 2 - 30);
        idle(3);
    }

    void click(const Instance& instance, int x, int y)
    {
        movePointer(instance, x, y);
        idle(2);
        button(true);
        idle(2);
        button(false);
        idle(3);
    }

    /** Waits for the editor to show a complete picture: the normal background's mark. */
    ::testing::AssertionResult waitForPicture(const Instance& instance, picturegen::Rgb dot = picturegen::logoDotNormal)
    {
        if (idleUntil([&] { return showsBackground(capture(instance), dot); }) < 0)
            return ::testing::AssertionFailure() << "the editor's picture did not appear";
        idle(2); // every part of it drawn
        return ::testing::AssertionSuccess();
    }

    /** What the editor showed in a process of its own with D1_PRESENTATION set to a value. */
    struct RoadOutcome
    {
        bool complete = false;         // the child handed everything back
        bool glDriverLoaded = false;   // once the editor had shown its pictures
        Picture opened;                // once opened
        Picture knobTurned;            // after a host change of one knob
        Picture spindlewarp;           // after the host switched the mode: a whole repaint
        std::string log;               // the child's standard error
    };

    /** Opens the editor in a forked child process that has not loaded the plug-in, with
        D1_PRESENTATION set to value (null: unset), and captures its pictures on the way; the
        editor is then closed and opened once more, so the child makes two windows. A failed
        expectation in the child fails the calling test. */
    RoadOutcome showInAProcessOfItsOwn(const char* value)
    {
        RoadOutcome outcome;
        const std::string logPath = dataFolder + "/presentation.log";
        unsigned char failed = 1;
        d1test::exchangeWithChildProcess(
            [&](int fd) {
                // The failures so far are the parent's: only those made here count.
                const int numFailuresBefore = numFailuresOfThisTest();
                if (value != nullptr)
                    setenv("D1_PRESENTATION", value, 1);
                else
                    unsetenv("D1_PRESENTATION");
                road = value;
                if (!becomeChildWithLog(logPath))
                    return false;
                Instance& instance = addInstance();
                EXPECT_TRUE(openEditor(instance));
                EXPECT_TRUE(waitForPicture(instance));
                const Picture opened = capture(instance);
                instance.effect()->setParameter(instance.effect(), sizeParameter, 0.9f);
                EXPECT_GT(idleUntil([&] { return changedArea(opened, capture(instance)).has_value(); }, 10), 0);
                idle(3);
                const Picture knobTurned = capture(instance);
                instance.effect()->setParameter(instance.effect(), modeParameter, 1.0f);
                EXPECT_TRUE(waitForPicture(instance, picturegen::logoDotSpindlewarp));
                idle(2);
                const Picture spindlewarp = capture(instance);
                instance.window.close();
                EXPECT_TRUE(openEditor(instance));
                EXPECT_TRUE(waitForPicture(instance, picturegen::logoDotSpindlewarp));
                const bool driverLoaded = isGLDriverLoaded();
                const unsigned char childFailed = numFailuresOfThisTest() > numFailuresBefore ? 1 : 0;
                return d1test::writeAll(fd, &driverLoaded, 1) && writePicture(fd, opened)
                    && writePicture(fd, knobTurned) && writePicture(fd, spindlewarp)
                    && d1test::writeAll(fd, &childFailed, 1);
            },
            [&](int fd) {
                outcome.complete = d1test::readAll(fd, &outcome.glDriverLoaded, 1) && readPicture(fd, outcome.opened)
                                && readPicture(fd, outcome.knobTurned) && readPicture(fd, outcome.spindlewarp)
                                && d1test::readAll(fd, &failed, 1);
            });
        EXPECT_TRUE(outcome.complete) << "the child process ended before handing back its pictures";
        EXPECT_EQ(failed, 0) << "an expectation failed in the child process (its output is above)";
        if (std::FILE* file = std::fopen(logPath.c_str(), "rb"))
        {
            char buffer[4096];
            for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                outcome.log.append(buffer, n);
            std::fclose(file);
        }
        return outcome;
    }

    bool measuresTimes = false;
    // The value D1_PRESENTATION has for this test (null: the test leaves it alone), and
    // whether a GL driver was loaded into the process before the test began.
    const char* road = nullptr;
    bool glDriverLoadedAtStart = false;
    std::unique_ptr<XvfbServer> server;
    std::string dataFolder;
    XErrorHandler previousHandler = nullptr;
    Display* input = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;
    Clock::time_point nextIdle = Clock::now();
};

/** The editor tests that run on both of the editor's roads, D1_PRESENTATION set to each:
    "gl" (under Xvfb GL is Mesa's software rasteriser, llvmpipe) and "software" (the X11
    software surface). */
class PluginEditorOnRoad : public PluginEditor, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        road = GetParam();
        PluginEditor::SetUp();
    }
};

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

TEST_P(PluginEditorOnRoad, OpensInTheHostWindowAtTheRectangleSizeAndShowsItsPicture)
{
    Instance& instance = addInstance();
    ASSERT_NE(instance.effect()->flags & effFlagsHasEditor, 0);
    ASSERT_TRUE(openEditor(instance));
    ERect* rect = nullptr;
    ASSERT_EQ(instance.plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const Size rectSize { rect->right - rect->left, rect->bottom - rect->top };
    EXPECT_EQ(rectSize, (Size { 900, 500 })); // half the background without a size file
    EXPECT_EQ(editorWindowSize(instance), rectSize);
    EXPECT_TRUE(waitForPicture(instance));
    const Picture shown = capture(instance);
    EXPECT_FALSE(showsBackground(shown, picturegen::logoDotSpindlewarp));
}

TEST_P(PluginEditorOnRoad, RectangleBeforeOpeningIsTheSizeTheEditorOpensAt)
{
    const SizeFileCase cases[] = {
        { "no size file: half the background", std::nullopt, { 900, 500 } },
        { "the size file's size", Size { 1200, 667 }, { 1200, 667 } },
        { "a size the corner cannot make is ignored", Size { 5000, 20 }, { 900, 500 } },
    };
    const std::filesystem::path folder = std::filesystem::path(dataFolder) / "Pelmora Sound Laboratories" / "Wavendrift";
    std::filesystem::create_directories(folder);
    for (const SizeFileCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(writeSizeFile(folder, c.sizeFile));
        Instance& instance = addInstance();
        Size before;
        ASSERT_NO_FATAL_FAILURE(expectOpensAtItsRectangle(instance, c.expected, before));
        instances.clear();
    }
}

// A copy of the executable alone has no bundle, so none of its pictures: its editor opens at
// its usual size all the same, on a plain dark face that says in text that the pictures are
// missing and how to install the plug-in, naming the copy by its own file name; the log says
// so once, naming the folder the copy is in, and the effect goes on working.
TEST_F(PluginEditor, ALoneExecutableOpensItsEditorAtItsUsualSizeSayingItsPicturesAreMissing)
{
    const SizeFileCase cases[] = {
        { "no size file: the usual opening size", std::nullopt, { 900, 500 } },
        { "the size file's size", Size { 1200, 667 }, { 1200, 667 } },
        { "the full size, where the face shows pixel for pixel", fullSize, fullSize },
    };
    const std::filesystem::path sizeFolder
        = std::filesystem::path(dataFolder) / "Pelmora Sound Laboratories" / "Wavendrift";
    std::filesystem::create_directories(sizeFolder);
    // Named as the system names it, whatever links lead to the data folder.
    const std::filesystem::path loneFolder = std::filesystem::canonical(dataFolder) / "lone";
    std::filesystem::create_directories(loneFolder);

    // Copied under its own name, and renamed as a packager might.
    for (const std::string name : { "Wavendrift.so", "libwavendrift-chorus.so" })
    {
        SCOPED_TRACE(name);
        const std::string lone = (loneFolder / name).string();
        std::filesystem::copy_file(getPluginPath(), lone);
        const Picture face = missingPicturesFace({ "Wavendrift: its pictures are missing",
                                                   "Install the plug-in as the whole Wavendrift.vst folder,",
                                                   "not " + name + " alone: that folder holds its pictures." });

        ::testing::internal::CaptureStderr();
        for (const SizeFileCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(writeSizeFile(sizeFolder, c.sizeFile));
            Instance& instance = addInstance(lone);
            ASSERT_NE(instance.effect(), nullptr);
            Size before;
            ASSERT_NO_FATAL_FAILURE(expectOpensAtItsRectangle(instance, c.expected, before));

            // Once drawn: text on a plain dark face.
            Picture shown;
            EXPECT_GT(idleUntil([&] { return isMissingPicturesFace(shown = capture(instance)); }), 0)
                << "the editor's window does not show text on a plain dark face";
            idle(5);
            EXPECT_EQ((Size { shown.width, shown.height }), before);
            EXPECT_EQ(editorWindowSize(instance), before);
            EXPECT_EQ(editorRect(instance), std::optional<Size>(before));
            if (before == fullSize)
            {
                const std::optional<Area> differs = changedArea(capture(instance), face);
                EXPECT_FALSE(differs.has_value()) << "the face differs in " << differs->left << ", " << differs->top
                                                  << " to " << differs->right << ", " << differs->bottom;
            }
            instance.window.close();

            // The effect goes on working.
            instance.plugin.start(44100.0, 64);
            std::vector<float> in(64, 0.25f), outLeft(64), outRight(64);
            float* inputs[2] = { in.data(), in.data() };
            float* outputs[2] = { outLeft.data(), outRight.data() };
            instance.effect()->processReplacing(instance.effect(), inputs, outputs, 64);
            EXPECT_TRUE(
                std::all_of(outLeft.begin(), outLeft.end(), [](float sample) { return std::isfinite(sample); }));
            instance.plugin.stop();
            instances.clear();
        }
        const std::string said = ::testing::internal::GetCapturedStderr();

        // Three instances, three opens: the missing bundle, and with it the pictures, are said
        // in one line in all, once, naming the folder the copy is in, not the host's (which
        // stands in for the missing bundle).
        const std::vector<std::string> aboutTheCopy
            = linesWithAny(said, { "bundle", "picture", name.c_str(), "stands in" });
        ASSERT_EQ(aboutTheCopy.size(), 1u) << said;
        const std::string& line = aboutTheCopy.front();
        EXPECT_NE(line.find(loneFolder.string() + " "), std::string::npos) << line;
        EXPECT_NE(line.find(name + ":"), std::string::npos) << line;
        EXPECT_NE(line.find("alone"), std::string::npos) << line;
        const std::string hostFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
        EXPECT_EQ(line.find(hostFolder + "/"), std::string::npos) << line;
        EXPECT_EQ(line.find(hostFolder + " "), std::string::npos) << line;
        EXPECT_EQ(line.find(hostFolder + ";"), std::string::npos) << line;
    }
}

// A link in the host's VST folder to a bundle's executable is the bundle itself: its editor shows
// its pictures and nothing is said. A link to a copy alone shows the copy's plain face, naming the
// copy by its own file name, and the log names the folder the copy lies in, not the link's.
TEST_F(PluginEditor, ALinkToTheBundlesExecutableShowsItsPicturesAndALinkToACopyAloneItsPlainFace)
{
    const std::filesystem::path executable(getPluginPath());
    const std::filesystem::path original = executable.parent_path().parent_path().parent_path();
    const std::filesystem::path root = std::filesystem::canonical(dataFolder);
    const std::filesystem::path bundle = root / "installed" / original.filename();
    std::filesystem::create_directories(bundle);
    std::filesystem::copy(original, bundle, std::filesystem::copy_options::recursive);
    const std::filesystem::path loneFolder = root / "lone";
    std::filesystem::create_directories(loneFolder);
    std::filesystem::copy_file(executable, loneFolder / "Wavendrift.so");
    const std::filesystem::path vst = root / "vst";
    std::filesystem::create_directories(vst);
    std::filesystem::create_symlink(bundle / "Contents" / executable.parent_path().filename() / executable.filename(),
                                    vst / "Wavendrift.so");
    std::filesystem::create_symlink(loneFolder / "Wavendrift.so", vst / "chorus.so");

    ::testing::internal::CaptureStderr();
    Instance& linked = addInstance((vst / "Wavendrift.so").string());
    ASSERT_NE(linked.effect(), nullptr);
    ASSERT_TRUE(openEditor(linked));
    EXPECT_TRUE(waitForPicture(linked));
    linked.window.close();
    instances.clear(); // the next editor opens at the top of the screen, where it fits at full size
    const std::string saidOfTheBundle = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(linesWithAny(saidOfTheBundle, { "bundle", "picture", "stands in" }).empty()) << saidOfTheBundle;

    const std::filesystem::path sizeFolder = root / "Pelmora Sound Laboratories" / "Wavendrift";
    std::filesystem::create_directories(sizeFolder);
    ASSERT_NO_FATAL_FAILURE(writeSizeFile(sizeFolder, fullSize));
    ::testing::internal::CaptureStderr();
    Instance& lone = addInstance((vst / "chorus.so").string());
    ASSERT_NE(lone.effect(), nullptr);
    ASSERT_TRUE(openEditor(lone));
    EXPECT_GT(idleUntil([&] { return isMissingPicturesFace(capture(lone)); }), 0)
        << "the editor's window does not show text on a plain dark face";
    idle(5);
    const Picture face = missingPicturesFace({ "Wavendrift: its pictures are missing",
                                               "Install the plug-in as the whole Wavendrift.vst folder,",
                                               "not Wavendrift.so alone: that folder holds its pictures." });
    const std::optional<Area> differs = changedArea(capture(lone), face);
    EXPECT_FALSE(differs.has_value()) << "the face differs in " << differs->left << ", " << differs->top << " to "
                                      << differs->right << ", " << differs->bottom;
    lone.window.close();
    const std::string saidOfTheCopy = ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> aboutTheCopy = linesWithAny(saidOfTheCopy, { "bundle", "picture", "stands in" });
    ASSERT_EQ(aboutTheCopy.size(), 1u) << saidOfTheCopy;
    EXPECT_NE(aboutTheCopy.front().find("Wavendrift.so: " + loneFolder.string() + " holds it alone"), std::string::npos)
        << aboutTheCopy.front();
}

// A bundle whose pictures are gone (only the executable's copy stands for itself, so the
// bundle is found): the editor shows the same face, and the log names the bundle's own
// resources folder where the pictures should be.
TEST_F(PluginEditor, ABundleWithoutItsPicturesSaysSoNamingItsResourcesFolder)
{
    // <bundle>/Contents/<platform>/<executable>
    const std::filesystem::path executable(getPluginPath());
    const std::filesystem::path original = executable.parent_path().parent_path().parent_path();
    ASSERT_EQ(original.extension(), ".vst");
    const std::filesystem::path copy = std::filesystem::path(dataFolder) / "copied" / original.filename();
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive);
    const std::filesystem::path resources = copy / "Contents" / "Resources";
    int numRemoved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(resources))
        if (entry.path().extension() == ".png")
            numRemoved += std::filesystem::remove(entry.path()) ? 1 : 0;
    ASSERT_GT(numRemoved, 0);

    ::testing::internal::CaptureStderr();
    Instance& instance
        = addInstance((copy / "Contents" / executable.parent_path().filename() / executable.filename()).string());
    ASSERT_NE(instance.effect(), nullptr);
    ASSERT_TRUE(openEditor(instance));
    Picture shown;
    EXPECT_GT(idleUntil([&] { return isMissingPicturesFace(shown = capture(instance)); }), 0)
        << "the editor's window does not show text on a plain dark face";
    EXPECT_EQ((Size { shown.width, shown.height }), (Size { 900, 500 }));
    instance.window.close();

    // At its full size, pixel for pixel: the face names the bundle's Resources folder, and
    // does not say that a copy of the executable stands alone.
    const std::filesystem::path sizeFolder
        = std::filesystem::path(dataFolder) / "Pelmora Sound Laboratories" / "Wavendrift";
    std::filesystem::create_directories(sizeFolder);
    ASSERT_NO_FATAL_FAILURE(writeSizeFile(sizeFolder, fullSize));
    ASSERT_TRUE(openEditor(instance));
    EXPECT_GT(idleUntil([&] { return isMissingPicturesFace(capture(instance)); }), 0);
    idle(5);
    const std::optional<Area> differs
        = changedArea(capture(instance),
                      missingPicturesFace({ "Wavendrift: its pictures are missing",
                                            "They are missing from its bundle's Resources folder,", resources.string(),
                                            "Install the whole Wavendrift.vst folder again." }));
    EXPECT_FALSE(differs.has_value()) << "the face differs in " << differs->left << ", " << differs->top << " to "
                                      << differs->right << ", " << differs->bottom;
    instance.window.close();
    const std::string said = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> picturesLines = linesWith(said, "picture");
    ASSERT_EQ(picturesLines.size(), 1u) << said;
    EXPECT_NE(picturesLines.front().find(resources.string() + " "), std::string::npos) << picturesLines.front();
    EXPECT_TRUE(linesWith(said, "stands in").empty()) << said;
}

namespace
{
/** The plug-in's bundle copied to the folder at bundlePath; the path of the copy's executable. */
std::string copyBundle(const std::filesystem::path& bundlePath)
{
    // <bundle>/Contents/<platform>/<executable>
    const std::filesystem::path executable(getPluginPath());
    const std::filesystem::path original = executable.parent_path().parent_path().parent_path();
    std::filesystem::create_directories(bundlePath.parent_path());
    std::filesystem::copy(original, bundlePath, std::filesystem::copy_options::recursive);
    return (bundlePath / "Contents" / executable.parent_path().filename() / executable.filename()).string();
}

/** The lines a face says at the full size laid out for a face shown shownWidth pixels wide,
    by the plug-in's own layout. */
std::vector<MissingPicturesFace::Line> laidOutLines(const std::vector<std::string>& lines, int shownWidth)
{
    std::vector<MissingPicturesFace::Line> laidOut;
    d1framework::initialiseFramework();
    {
        std::vector<d1framework::String> text;
        for (const std::string& line : lines)
            text.emplace_back(line.c_str());
        const d1framework::Image scratch(16, 16);
        d1framework::PaintContext context(scratch);
        laidOut = MissingPicturesFace::layout(context, { fullSize.width, fullSize.height }, text, shownWidth);
    }
    d1framework::shutdownFramework();
    return laidOut;
}

/** The height on screen, in pixels, of a line of text one reads without effort: the ink of a
    line from its capitals' tops to its descenders' feet. */
constexpr int legibleHeight = 9;

/** Each line laid out shows on screen whole, in its own band of rows, at least legibleHeight
    pixels high; no text shows outside the lines. */
void expectEveryLineLegible(const Picture& shown, const std::vector<MissingPicturesFace::Line>& laidOut)
{
    std::vector<d1test::TextBand> bands;
    const double scale = static_cast<double>(shown.height) / fullSize.height;
    for (const MissingPicturesFace::Line& line : laidOut)
        bands.push_back({ static_cast<int>(std::floor(line.top * scale)), static_cast<int>(std::ceil(line.bottom * scale)),
                          0, shown.width });
    d1test::expectLegibleLines(shown.width, shown.height, [&](int x, int y) { return shown.at(x, y); }, bands,
                               legibleHeight);
}
} // namespace

// A bundle with one picture the editor needs missing, or damaged (cut short): its editor shows
// the plain face, as when all are missing, with no knob or switch on it; the face and one line
// in the log name the file and say which it is, and no line of the picture decoder's goes
// without the file's name. Opened again, it says nothing more.
TEST_F(PluginEditor, APictureMissingOrDamagedShowsThePlainFaceNamingItInOneLine)
{
    const std::filesystem::path sizeFolder
        = std::filesystem::path(dataFolder) / "Pelmora Sound Laboratories" / "Wavendrift";
    std::filesystem::create_directories(sizeFolder);
    ASSERT_NO_FATAL_FAILURE(writeSizeFile(sizeFolder, fullSize));
    const struct
    {
        const char* what;
        const char* name;
        bool cutShort; // else removed
        const char* faceTitle;
        const char* faceList;
        std::string lineSays;
    } cases[] = {
        { "the knob filmstrip removed", "knobAnim.png", false, "Wavendrift: some of its pictures are missing",
          "Missing: knobAnim.png", "knobAnim.png missing" },
        { "the background cut short", "background.png", true, "Wavendrift: some of its pictures are damaged",
          "Damaged: background.png", "background.png damaged (" },
    };
    int place = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::filesystem::path bundle
            = std::filesystem::path(dataFolder) / ("copy" + std::to_string(place++)) / "Wavendrift.vst";
        const std::string executable = copyBundle(bundle);
        const std::filesystem::path resources = bundle / "Contents" / "Resources";
        const std::filesystem::path picture = resources / c.name;
        if (c.cutShort)
            std::filesystem::resize_file(picture, std::filesystem::file_size(picture) / 2);
        else
            std::filesystem::remove(picture);
        const Picture face = missingPicturesFace({ c.faceTitle, "In its bundle's Resources folder,",
                                                   resources.string(), c.faceList,
                                                   "Install the whole Wavendrift.vst folder again." });

        ::testing::internal::CaptureStderr();
        Instance& instance = addInstance(executable);
        ASSERT_NE(instance.effect(), nullptr);
        for (int opening = 0; opening < 2; ++opening)
        {
            ASSERT_TRUE(openEditor(instance));
            EXPECT_GT(idleUntil([&] { return isMissingPicturesFace(capture(instance)); }), 0)
                << "the editor's window does not show text on a plain dark face";
            idle(5);
            const std::optional<Area> differs = changedArea(capture(instance), face);
            EXPECT_FALSE(differs.has_value()) << "the face differs in " << differs->left << ", " << differs->top
                                              << " to " << differs->right << ", " << differs->bottom;
            instance.window.close();
        }
        instances.clear();
        const std::string said = ::testing::internal::GetCapturedStderr();

        const std::vector<std::string> aboutPictures = linesWithAny(said, { "picture", ".png", "PNG", "refused" });
        ASSERT_EQ(aboutPictures.size(), 1u) << said;
        const std::string& line = aboutPictures.front();
        EXPECT_EQ(line.find("Wavendrift editor: pictures missing or damaged in " + resources.string() + ": "), 0u)
            << line;
        EXPECT_NE(line.find(c.lineSays), std::string::npos) << line;
    }
}

// Long names on the plain face stay legible at every size down to the narrowest: a bundle in a
// folder of 139 characters with spaces and letters beyond ASCII, and a lone copy of the
// executable under a file name of 240 characters. Each line the face lays out shows on screen
// as a band of text of its own, whole and at least legibleHeight pixels high.
TEST_F(PluginEditor, LongNamesOnThePlainFaceStayLegibleAtEverySize)
{
    const std::filesystem::path sizeFolder
        = std::filesystem::path(dataFolder) / "Pelmora Sound Laboratories" / "Wavendrift";
    std::filesystem::create_directories(sizeFolder);

    // The bundle's Resources folder: 139 characters.
    std::string folder = dataFolder + "/Plug-ins für Zoë/Ökologische Klänge Übungen";
    const std::string tail = "/Wavendrift.vst/Contents/Resources";
    while (d1framework::String((folder + tail).c_str()).length() < 139)
        folder += " é";
    folder = d1framework::String(folder.c_str()).substring(0, 139 - static_cast<int>(tail.size())).toUTF8();
    const std::filesystem::path resources = folder + tail;
    ASSERT_EQ(d1framework::String(resources.c_str()).length(), 139) << resources;
    const std::filesystem::path bundle = resources.parent_path().parent_path();
    const std::string bundled = copyBundle(bundle);
    std::filesystem::remove(resources / "knobAnim.png");

    // The lone copy: 240 characters (bytes: a file name holds 255 at most).
    std::string name;
    while (name.size() < 237)
        name += "Wavendrift-Copy-for-Practice-";
    name = name.substr(0, 237) + ".so";
    const std::filesystem::path lone = std::filesystem::path(dataFolder) / "lone" / name;
    std::filesystem::create_directories(lone.parent_path());
    std::filesystem::copy_file(getPluginPath(), lone);

    const struct
    {
        const char* what;
        std::string executable;
        std::vector<std::string> faceSays;
    } cases[] = {
        { "a bundle in a long folder", bundled,
          { "Wavendrift: some of its pictures are missing", "In its bundle's Resources folder,", resources.string(),
            "Missing: knobAnim.png", "Install the whole Wavendrift.vst folder again." } },
        { "a lone copy with a long name", lone.string(),
          { "Wavendrift: its pictures are missing", "Install the plug-in as the whole Wavendrift.vst folder,",
            "not " + name + " alone: that folder holds its pictures." } },
    };
    const Size sizes[] = { { 300, 166 }, { 780, 433 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const Size size : sizes)
        {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
            ASSERT_NO_FATAL_FAILURE(writeSizeFile(sizeFolder, size));
            Instance& instance = addInstance(c.executable);
            ASSERT_NE(instance.effect(), nullptr);
            ASSERT_TRUE(openEditor(instance));
            Picture shown;
            EXPECT_GT(idleUntil([&] { return isMissingPicturesFace(shown = capture(instance)); }), 0);
            idle(5);
            shown = capture(instance);
            ASSERT_EQ((Size { shown.width, shown.height }), size);
            expectEveryLineLegible(shown, laidOutLines(c.faceSays, size.width));
            instances.clear();
        }
    }
}

// Pictures and a size file that are not regular files: each is refused at once with a line
// naming it, and the editor opens as without them (on its plain face, at its usual size).
// Each in a child ended by a one-minute guard: a reader waiting for a pipe's writer would wait
// for good.
TEST_F(PluginEditor, APictureOrSizeFileThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    const std::filesystem::path executable(getPluginPath());
    const std::filesystem::path original = executable.parent_path().parent_path().parent_path();
    const std::filesystem::path copy = std::filesystem::path(dataFolder) / "copied" / original.filename();
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive);
    const std::string copiedExecutable
        = (copy / "Contents" / executable.parent_path().filename() / executable.filename()).string();
    const std::string background = (copy / "Contents" / "Resources" / "background.png").string();
    const std::string sizeFile = dataFolder + "/Pelmora Sound Laboratories/Wavendrift/lastUISize";
    for (const d1test::SpecialFile kind : d1test::specialFiles)
    {
        SCOPED_TRACE(d1test::nameOf(kind));
        ASSERT_TRUE(d1test::makeSpecialFile(background, kind));
        ASSERT_TRUE(d1test::makeSpecialFile(sizeFile, kind));
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
            input = XOpenDisplay(server->getDisplayName().c_str());
            if (input == nullptr)
                return false;
            Instance& instance = addInstance(copiedExecutable);
            if (instance.effect() == nullptr || !openEditor(instance))
                return false;
            idle(3); // its first frames: the face says what is wrong
            const std::optional<Size> size = editorRect(instance);
            instance.window.close();
            return size.has_value() && d1test::writeAll(fd, &*size, sizeof *size);
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "opening did not end within a minute")
                                       << ": " << child.errors;
        Size size {};
        ASSERT_EQ(child.output.size(), sizeof size);
        std::memcpy(&size, child.output.data(), sizeof size);
        EXPECT_EQ(size, (Size { 900, 500 }));
        for (const std::string& file : { background, sizeFile })
        {
            const std::vector<std::string> lines = linesWith(child.errors, file.c_str());
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.find("refused") != std::string::npos; }))
                << file << ":\n" << child.errors;
        }
    }
}

// The editor presents through GL with D1_PRESENTATION=gl (under Xvfb through Mesa's software
// rasteriser), in software with "software", and by the automatic choice without the variable
// or with a value it does not know, which is logged once. Every road shows the same pixels.
TEST_F(PluginEditor, EachPresentationShowsTheSamePicturesAndOnlyGLLoadsAGLDriver)
{
    ASSERT_FALSE(isPluginLoaded()) << "the children must be the first to load the plug-in";
    ASSERT_FALSE(isGLDriverLoaded());
    // The automatic choice is software on a server without direct rendering, as Xvfb is.
    int opcode = 0, event = 0, error = 0;
    ASSERT_FALSE(XQueryExtension(input, "DRI3", &opcode, &event, &error)
                 || XQueryExtension(input, "DRI2", &opcode, &event, &error));

    struct Case
    {
        const char* what;
        const char* value; // null: unset
        bool loadsGLDriver;
        size_t numLogLines;
    };
    const Case cases[] = {
        { "gl", "gl", true, 0 },
        { "unset: automatic, software on Xvfb", nullptr, false, 0 },
        { "unknown: logged, then automatic", "vulkan", false, 1 },
    };
    const RoadOutcome software = showInAProcessOfItsOwn("software");
    ASSERT_TRUE(software.complete);
    EXPECT_FALSE(software.glDriverLoaded) << "D1_PRESENTATION=software loaded a GL driver";
    EXPECT_EQ(software.log.find("D1_PRESENTATION"), std::string::npos) << software.log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const RoadOutcome outcome = showInAProcessOfItsOwn(c.value);
        ASSERT_TRUE(outcome.complete);
        EXPECT_EQ(outcome.glDriverLoaded, c.loadsGLDriver);
        size_t numLogLines = 0;
        for (size_t at = outcome.log.find("D1_PRESENTATION"); at != std::string::npos;
             at = outcome.log.find("D1_PRESENTATION", at + 1))
            ++numLogLines;
        EXPECT_EQ(numLogLines, c.numLogLines) << outcome.log;
        if (c.numLogLines > 0)
        {
            EXPECT_NE(outcome.log.find(c.value), std::string::npos) << outcome.log;
        }
        const std::pair<const char*, std::pair<const Picture*, const Picture*>> pictures[] = {
            { "opened", { &software.opened, &outcome.opened } },
            { "knob turned by the host", { &software.knobTurned, &outcome.knobTurned } },
            { "Spindlewarp switched on by the host", { &software.spindlewarp, &outcome.spindlewarp } },
        };
        for (const auto& [when, pair] : pictures)
        {
            SCOPED_TRACE(when);
            ASSERT_FALSE(pair.first->isEmpty());
            EXPECT_EQ(pair.first->width, pair.second->width);
            EXPECT_EQ(pair.first->height, pair.second->height);
            const std::optional<Area> differs = changedArea(*pair.first, *pair.second);
            EXPECT_FALSE(differs.has_value())
                << "largest channel difference " << largestChannelDifference(*pair.first, *pair.second);
        }
    }
}

// D1_PRESENTATION=gl on an X server without GLX: the editor shows its pictures in software,
// and the missing GLX is said once in the process, not at every opening.
TEST_F(PluginEditor, GLAskedOfAServerWithoutGLXIsSaidOnceAndTheEditorShowsInSoftware)
{
    ASSERT_FALSE(isPluginLoaded()) << "the child must be the first to load the plug-in";
    // The fixture's server makes way for one without GLX.
    XCloseDisplay(input);
    input = nullptr;
    server = std::make_unique<XvfbServer>("2400x1600x24", std::vector<std::string> { "-extension", "GLX" });
    ASSERT_TRUE(server->isRunning()) << server->getFailure();
    setenv("DISPLAY", server->getDisplayName().c_str(), 1);
    input = XOpenDisplay(server->getDisplayName().c_str());
    ASSERT_NE(input, nullptr);
    int opcode = 0, event = 0, error = 0;
    ASSERT_FALSE(XQueryExtension(input, "GLX", &opcode, &event, &error)) << "the X server offers GLX";

    constexpr int numOpens = 3;
    const std::string logPath = dataFolder + "/presentation.log";
    unsigned char numShown = 0;
    unsigned char failed = 1;
    d1test::exchangeWithChildProcess(
        [&](int fd) {
            const int numFailuresBefore = numFailuresOfThisTest();
            setenv("D1_PRESENTATION", "gl", 1);
            if (!becomeChildWithLog(logPath))
                return false;
            Instance& instance = addInstance();
            unsigned char shown = 0;
            for (int i = 0; i < numOpens; ++i)
            {
                EXPECT_TRUE(openEditor(instance));
                shown += waitForPicture(instance) ? 1 : 0;
                instance.window.close();
            }
            const unsigned char childFailed = numFailuresOfThisTest() > numFailuresBefore ? 1 : 0;
            return d1test::writeAll(fd, &shown, 1) && d1test::writeAll(fd, &childFailed, 1);
        },
        [&](int fd) {
            if (!d1test::readAll(fd, &numShown, 1) || !d1test::readAll(fd, &failed, 1))
                failed = 1;
        });
    EXPECT_EQ(failed, 0) << "an expectation failed in the child process (its output is above)";
    std::string log;
    if (std::FILE* file = std::fopen(logPath.c_str(), "rb"))
    {
        char buffer[4096];
        for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            log.append(buffer, n);
        std::fclose(file);
    }
    EXPECT_EQ(numShown, numOpens) << log;
    EXPECT_EQ(linesWith(log, "GL").size(), 1u) << log;
}

TEST_P(PluginEditorOnRoad, HostAutomationMovesExactlyThatKnob)
{
    Instance& instance = addInstance();
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(waitForPicture(instance));
    for (const int index : { sizeParameter, dryWetParameter, 4 })
    {
        SCOPED_TRACE(index);
        const Picture before = capture(instance);
        const float value = instance.effect()->getParameter(instance.effect(), index) < 0.5f ? 0.9f : 0.1f;
        instance.effect()->setParameter(instance.effect(), index, value);
        std::optional<Area> changed;
        const int rounds = idleUntil([&] { return (changed = changedArea(before, capture(instance))).has_value(); }, 10);
        ASSERT_GT(rounds, 0) << "the knob did not move";
        EXPECT_LE(rounds, 3);
        idle(2);
        changed = changedArea(before, capture(instance));
        ASSERT_TRUE(changed.has_value());
        const Area knob = knobArea(index, before.width);
        EXPECT_TRUE(knob.contains(*changed)) << "changed (" << changed->left << ", " << changed->top << ") - ("
                                             << changed->right << ", " << changed->bottom << "), knob (" << knob.left
                                             << ", " << knob.top << ") - (" << knob.right << ", " << knob.bottom << ")";
    }
}

TEST_P(PluginEditorOnRoad, DraggingAKnobSendsBeginRisingValuesAndEndForItsIndex)
{
    Instance& instance = addInstance();
    instance.effect()->setParameter(instance.effect(), dryWetParameter, 0.2f);
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(waitForPicture(instance));
    instance.calls.clear();

    const KnobPlace knob = knobFor(dryWetParameter);
    const int x = knob.cx / 2;
    const int y = knob.cy / 2;
    drag(instance, { x, y }, { x, y - 60 }, 6); // upwards turns the knob up

    const std::vector<HostedPlugin::HostCall> gestures = instance.gestures();
    ASSERT_GE(gestures.size(), 4u);
    EXPECT_EQ(gestures.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(gestures.back().opcode, audioMasterEndEdit);
    float previous = 0.2f;
    for (size_t i = 0; i < gestures.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(gestures[i].index, dryWetParameter);
        if (i > 0 && i + 1 < gestures.size())
        {
            ASSERT_EQ(gestures[i].opcode, audioMasterAutomate);
            EXPECT_GT(gestures[i].opt, previous);
            previous = gestures[i].opt;
        }
    }
    EXPECT_NEAR(previous, 0.2f + 0.6f, 0.05f); // 120 units of the picture at 0.005 each
    EXPECT_EQ(instance.effect()->getParameter(instance.effect(), dryWetParameter), previous);
}

TEST_P(PluginEditorOnRoad, WheelNotchesOnAKnobTurnItAHundredthEachAsGesturesTheHostHears)
{
    Instance& instance = addInstance();
    instance.effect()->setParameter(instance.effect(), dryWetParameter, 0.5f);
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(waitForPicture(instance));
    const KnobPlace knob = knobFor(dryWetParameter);
    movePointer(instance, knob.cx / 2, knob.cy / 2);
    idle(2);
    instance.calls.clear();

    const bool ups[] = { true, true, true, false };
    for (const bool up : ups)
    {
        wheelNotch(up);
        idle(2);
    }
    idle(2);

    const std::vector<HostedPlugin::HostCall> gestures = instance.gestures();
    // One begin, automate, end for each notch.
    ASSERT_EQ(gestures.size(), 3 * std::size(ups));
    const float expected[] = { 0.51f, 0.52f, 0.53f, 0.52f };
    for (size_t notch = 0; notch < std::size(ups); ++notch)
    {
        SCOPED_TRACE(notch);
        const HostedPlugin::HostCall* calls = &gestures[3 * notch];
        EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
        EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
        EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(calls[k].index, dryWetParameter);
        EXPECT_NEAR(calls[1].opt, expected[notch], 1e-4f);
    }
    EXPECT_NEAR(instance.effect()->getParameter(instance.effect(), dryWetParameter), 0.52f, 1e-4f);
}

TEST_P(PluginEditorOnRoad, ClosingTheEditorInTheMiddleOfAKnobDragEndsTheGesture)
{
    enum class Close
    {
        editClose,
        secondOpen,
        effClose
    };
    struct Case
    {
        const char* what;
        Close how;
    };
    const Case cases[] = {
        { "effEditClose", Close::editClose },
        { "a second effEditOpen", Close::secondOpen },
        { "effClose with the editor open", Close::effClose },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Instance& instance = addInstance();
        instance.effect()->setParameter(instance.effect(), dryWetParameter, 0.2f);
        ASSERT_TRUE(openEditor(instance));
        ASSERT_TRUE(waitForPicture(instance));
        instance.calls.clear();

        // The knob is pressed and turned, and the host closes the editor before the release.
        pressAndTurn(instance, dryWetParameter);
        switch (c.how)
        {
        case Close::editClose:
            instance.plugin.dispatch(effEditClose);
            break;
        case Close::secondOpen:
            ASSERT_EQ(instance.plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(instance.window.getWindow())), 1);
            break;
        case Close::effClose:
            instance.plugin.unload();
            break;
        }
        button(false);
        idle(3);

        const std::vector<HostedPlugin::HostCall> gestures = instance.gestures();
        ASSERT_FALSE(instance.callsWith(audioMasterAutomate).empty()) << "the drag did not reach the host";
        ASSERT_GE(gestures.size(), 3u);
        EXPECT_EQ(gestures.front().opcode, audioMasterBeginEdit);
        // The end comes once, after the last value.
        EXPECT_EQ(gestures[gestures.size() - 2].opcode, audioMasterAutomate);
        EXPECT_EQ(gestures.back().opcode, audioMasterEndEdit);
        EXPECT_EQ(instance.callsWith(audioMasterEndEdit).size(), 1u);
        for (const HostedPlugin::HostCall& call : gestures)
            EXPECT_EQ(call.index, dryWetParameter);
        instances.clear();
    }
}

TEST_P(PluginEditorOnRoad, AReleaseLostWhileTheHostHidesItsWindowEndsThatKnobsGestureAndNoOtherKnobTurnsIt)
{
    Instance& instance = addInstance();
    instance.effect()->setParameter(instance.effect(), sizeParameter, 0.2f);
    instance.effect()->setParameter(instance.effect(), wrathParameter, 0.2f);
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(waitForPicture(instance));
    instance.calls.clear();

    // Size is pressed and turned; the host hides its window, and the editor with it, before
    // the button comes up.
    pressAndTurn(instance, sizeParameter);
    XUnmapWindow(input, instance.window.getWindow());
    XSync(input, False);
    idle(3);
    const std::vector<HostedPlugin::HostCall> sizeGesture = instance.gestures();
    ASSERT_GE(sizeGesture.size(), 3u);
    EXPECT_EQ(sizeGesture.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(sizeGesture.back().opcode, audioMasterEndEdit) << "the gesture did not end when the window went";
    for (const HostedPlugin::HostCall& call : sizeGesture)
        EXPECT_EQ(call.index, sizeParameter);
    const float sizeValue = instance.effect()->getParameter(instance.effect(), sizeParameter);
    EXPECT_GT(sizeValue, 0.2f);

    // The release lands elsewhere; the window comes back and Wrath is dragged.
    button(false);
    idle(2);
    XMapWindow(input, instance.window.getWindow());
    XSync(input, False);
    ASSERT_TRUE(waitForPicture(instance));
    const KnobPlace wrath = knobFor(wrathParameter);
    drag(instance, { wrath.cx / 2, wrath.cy / 2 }, { wrath.cx / 2, wrath.cy / 2 - 40 }, 4);

    const std::vector<HostedPlugin::HostCall> all = instance.gestures();
    ASSERT_GE(all.size(), sizeGesture.size() + 3);
    const std::vector<HostedPlugin::HostCall> wrathGesture(all.begin() + static_cast<std::ptrdiff_t>(sizeGesture.size()), all.end());
    EXPECT_EQ(wrathGesture.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(wrathGesture.back().opcode, audioMasterEndEdit);
    for (size_t i = 0; i < wrathGesture.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(wrathGesture[i].index, wrathParameter);
        if (i > 0 && i + 1 < wrathGesture.size())
        {
            EXPECT_EQ(wrathGesture[i].opcode, audioMasterAutomate);
        }
    }
    EXPECT_EQ(instance.effect()->getParameter(instance.effect(), sizeParameter), sizeValue);
    EXPECT_GT(instance.effect()->getParameter(instance.effect(), wrathParameter), 0.2f);
}

TEST_P(PluginEditorOnRoad, ClickOnTheSwitchTogglesTheModeAndSwapsTheBackground)
{
    Instance& instance = addInstance();
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(waitForPicture(instance));
    const int x = (switchX + picturegen::switchWidth / 2) / 2;
    const int y = (switchY + picturegen::switchHeight / 2) / 2;
    struct Step
    {
        float mode;
        picturegen::Rgb dot;
    };
    for (const Step step : { Step { 1.0f, picturegen::logoDotSpindlewarp }, Step { 0.0f, picturegen::logoDotNormal } })
    {
        SCOPED_TRACE(step.mode);
        instance.calls.clear();
        click(instance, x, y);
        EXPECT_EQ(instance.effect()->getParameter(instance.effect(), modeParameter), step.mode);
        const std::vector<HostedPlugin::HostCall> automated = instance.callsWith(audioMasterAutomate);
        ASSERT_FALSE(automated.empty());
        EXPECT_EQ(automated.back().index, modeParameter);
        EXPECT_EQ(automated.back().opt, step.mode);
        ASSERT_EQ(instance.callsWith(audioMasterBeginEdit).size(), 1u);
        EXPECT_EQ(instance.callsWith(audioMasterBeginEdit)[0].index, modeParameter);
        ASSERT_EQ(instance.callsWith(audioMasterEndEdit).size(), 1u);
        EXPECT_GE(idleUntil([&] { return showsBackground(capture(instance), step.dot); }, 10), 1);
    }
    // The host switching the mode swaps the background as well.
    instance.effect()->setParameter(instance.effect(), modeParameter, 1.0f);
    EXPECT_GE(idleUntil([&] { return showsBackground(capture(instance), picturegen::logoDotSpindlewarp); }, 10), 1);
}

// The pictured editor and a lone copy's plain face (no pictures, laid out at the same size)
// resize alike by their corner.
TEST_P(PluginEditorOnRoad, CornerDragAsksTheHostToResizeAndTheSizeIsRememberedOnReopen)
{
    const std::filesystem::path loneFolder = std::filesystem::path(dataFolder) / "lone";
    std::filesystem::create_directories(loneFolder);
    const std::string lone = (loneFolder / "Wavendrift.so").string();
    std::filesystem::copy_file(getPluginPath(), lone);
    struct Case
    {
        const char* what;
        bool hostAccepts;
        int dragX; // window pixels, rightwards
        bool isLone; // a copy of the executable alone, on its plain face
    };
    const Case cases[] = {
        { "the host resizes its window", true, -200, false },
        { "the host refuses: its window is resized around the editor", false, +150, false },
        { "a lone copy: the host resizes its window", true, +250, true },
        { "a lone copy: the host refuses", false, -300, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = c.isLone ? lone : getPluginPath();
        // Whichever the face, it is drawn in full.
        const auto waitForFace = [&](Instance& instance) {
            if (!c.isLone)
                return waitForPicture(instance);
            if (idleUntil([&] { return isMissingPicturesFace(capture(instance)); }) < 0)
                return ::testing::AssertionFailure() << "the plain face did not appear";
            idle(2);
            return ::testing::AssertionSuccess();
        };
        Instance& instance = addInstance(path);
        instance.acceptsSizeRequests = c.hostAccepts;
        ASSERT_TRUE(openEditor(instance));
        ASSERT_TRUE(waitForFace(instance));
        const Size start = editorWindowSize(instance);
        const Size hostStart = windowSize(instance.window.getWindow());
        EXPECT_EQ(hostStart, (Size { start.width + 2 * margin, start.height + 2 * margin }));
        instance.calls.clear();

        drag(instance, { start.width - 6, start.height - 6 }, { start.width - 6 + c.dragX, start.height - 6 }, 5);
        // The width follows the pointer, the height keeps the picture's proportion.
        const int width = start.width + c.dragX;
        const Size editorSize { width, picturegen::backgroundHeight * width / picturegen::backgroundWidth };

        const std::vector<HostedPlugin::HostCall> requests = instance.callsWith(audioMasterSizeWindow);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().index, editorSize.width);
        EXPECT_EQ(requests.back().value, editorSize.height);
        idle(3);
        EXPECT_EQ(editorWindowSize(instance), editorSize);
        // Either way the host's window holds the editor with its margins as they were.
        const Size hostSize { editorSize.width + 2 * margin, editorSize.height + 2 * margin };
        EXPECT_EQ(windowSize(instance.window.getWindow()), hostSize);
        // A host that takes the request holds its window at the new size for the window manager.
        const Size heldSize = c.hostAccepts ? hostSize : hostStart;
        EXPECT_EQ(sizeHints(instance.window.getWindow()), std::make_pair(heldSize, heldSize));
        ERect* rect = nullptr;
        instance.plugin.dispatch(effEditGetRect, 0, 0, &rect);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ((Size { rect->right, rect->bottom }), editorSize);
        EXPECT_TRUE(waitForFace(instance));

        // Closed and opened again, in this instance and in a new one, it has that size.
        instance.window.close();
        ASSERT_TRUE(openEditor(instance));
        EXPECT_EQ(editorWindowSize(instance), editorSize);
        EXPECT_TRUE(waitForFace(instance));
        Instance& next = addInstance(path);
        ASSERT_TRUE(openEditor(next));
        EXPECT_EQ(editorWindowSize(next), editorSize);
        instances.clear();
    }
}

TEST_P(PluginEditorOnRoad, ClosedAndOpenedAgainItShowsItsPictureEachTime)
{
    Instance& instance = addInstance();
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(openEditor(instance));
        EXPECT_TRUE(waitForPicture(instance));
        instance.window.close();
        EXPECT_EQ(instance.plugin.dispatch(effEditClose), 0); // a second close does nothing
        idle(2);
    }
    // A second open without a close in between replaces the editor.
    ASSERT_TRUE(openEditor(instance));
    ASSERT_EQ(instance.plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(instance.window.getWindow())), 1);
    XSync(input, False);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    ASSERT_NE(XQueryTree(input, instance.window.getWindow(), &root, &parent, &children, &numChildren), 0);
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(numChildren, 1u);
    EXPECT_TRUE(waitForPicture(instance));
}

TEST_P(PluginEditorOnRoad, TwoInstancesWithEditorsOpenAtOnce)
{
    Instance& first = addInstance();
    Instance& second = addInstance();
    ASSERT_TRUE(openEditor(first));
    ASSERT_TRUE(openEditor(second));
    ASSERT_TRUE(waitForPicture(first));
    ASSERT_TRUE(waitForPicture(second));

    // Automation of the second moves its knob and leaves the first's picture alone.
    const Picture firstBefore = capture(first);
    const Picture secondBefore = capture(second);
    second.effect()->setParameter(second.effect(), sizeParameter, 0.95f);
    EXPECT_GT(idleUntil([&] { return changedArea(secondBefore, capture(second)).has_value(); }, 10), 0);
    idle(2);
    EXPECT_FALSE(changedArea(firstBefore, capture(first)).has_value());

    // The first's mode switch shows in the first only.
    first.effect()->setParameter(first.effect(), modeParameter, 1.0f);
    EXPECT_GT(idleUntil([&] { return showsBackground(capture(first), picturegen::logoDotSpindlewarp); }, 10), 0);
    EXPECT_TRUE(showsBackground(capture(second), picturegen::logoDotNormal));

    // Closing one leaves the other running.
    first.window.close();
    const Picture secondNow = capture(second);
    second.effect()->setParameter(second.effect(), sizeParameter, 0.05f);
    EXPECT_GT(idleUntil([&] { return changedArea(secondNow, capture(second)).has_value(); }, 10), 0);
}

TEST_P(PluginEditorOnRoad, EffCloseWithTheEditorOpen)
{
    {
        Instance& instance = addInstance();
        ASSERT_TRUE(openEditor(instance));
        ASSERT_TRUE(waitForPicture(instance));
        const unsigned long hostWindow = instance.window.getWindow();
        // The host closes the effect with its editor open; its own window is still there.
        instance.plugin.unload();
        XSync(input, False);
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;
        ASSERT_NE(XQueryTree(input, hostWindow, &root, &parent, &children, &numChildren), 0);
        if (children != nullptr)
            XFree(children);
        EXPECT_EQ(numChildren, 0u) << "the editor's window outlived its effect";
        instances.clear();
    }
    // A new instance opens its editor as the first did.
    Instance& again = addInstance();
    ASSERT_TRUE(openEditor(again));
    EXPECT_TRUE(waitForPicture(again));
}

TEST_P(PluginEditorOnRoad, HostWindowDestroyedBeforeEffEditClose)
{
    Instance& instance = addInstance();
    Instance& bystander = addInstance();
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(openEditor(bystander));
    ASSERT_TRUE(waitForPicture(instance));
    ASSERT_TRUE(waitForPicture(bystander));

    instance.window.destroyWindowOnly();
    for (int i = 0; i < 10; ++i)
    {
        instance.plugin.dispatch(effEditIdle);
        idle();
    }
    instance.effect()->setParameter(instance.effect(), sizeParameter, 0.9f);
    instance.plugin.dispatch(effEditIdle);
    instance.plugin.dispatch(effEditClose);
    instance.plugin.dispatch(effEditIdle);

    // The other instance's editor keeps drawing.
    const Picture before = capture(bystander);
    bystander.effect()->setParameter(bystander.effect(), sizeParameter, 0.9f);
    EXPECT_GT(idleUntil([&] { return changedArea(before, capture(bystander)).has_value(); }, 10), 0);

    // The instance opens again in a new window.
    instance.window.close();
    ASSERT_TRUE(openEditor(instance));
    EXPECT_TRUE(waitForPicture(instance));
}

/** An area of a window as the X server holds it, read on the given connection; empty when
    the window is gone. */
Picture captureArea(Display* display, unsigned long window, const Area& area)
{
    Picture picture;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (window == 0 || width <= 0 || height <= 0)
        return picture;
    XImage* image = XGetImage(display, window, area.left, area.top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFul);
    XDestroyImage(image);
    return picture;
}

// Some hosts run one UI thread per plug-in window: two instances' editors are opened, idled
// and closed each on a thread of its own, at the same time, while the host automates them.
// Each must show every change on its own thread's idle calls.
TEST_P(PluginEditorOnRoad, TwoEditorsEachOnAThreadOfItsOwn)
{
    constexpr int numSides = 2;
    constexpr int numChanges = 40;
    // A guard only: a change shows within a few frames, but a loaded machine may starve a thread.
    constexpr int maxIdlesPerChange = 2500;
    struct Outcome
    {
        bool opened = false;
        int numChangesShown = 0;
        int numIdles = 0;
    };
    Instance* sides[numSides] = { &addInstance(), &addInstance() };
    Outcome outcomes[numSides];
    std::atomic<int> numOpened { 0 };
    const std::string displayName = server->getDisplayName();

    auto run = [&](Instance& instance, Outcome& outcome, int place) {
        std::string error;
        outcome.opened = instance.window.open(instance.plugin, "editor thread", error, 0, displayName.c_str());
        ++numOpened;
        if (!outcome.opened)
            return;
        Display* own = instance.window.getDisplay();
        XMoveWindow(own, instance.window.getWindow(), 0, place * 560);
        XSync(own, False);
        // Both open before either idles, so that their idle calls overlap from the start.
        while (numOpened.load() < numSides)
            std::this_thread::yield();
        AEffect* const effect = instance.effect();
        const Area knob = knobArea(sizeParameter, 900);
        Picture before = captureArea(own, instance.window.findEditorWindow(), knob);
        for (int change = 0; change < numChanges && outcome.numChangesShown == change; ++change)
        {
            effect->setParameter(effect, sizeParameter, change % 2 == 0 ? 0.9f : 0.1f);
            for (int i = 0; i < maxIdlesPerChange; ++i)
            {
                instance.window.idle();
                ++outcome.numIdles;
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                const Picture now = captureArea(own, instance.window.findEditorWindow(), knob);
                if (!now.isEmpty() && changedArea(before, now).has_value())
                {
                    before = now;
                    ++outcome.numChangesShown;
                    break;
                }
            }
        }
        // The last close may end the connection that loaded the GL driver.
        keepGLDriversLoaded();
        instance.window.close();
    };
    std::thread first(run, std::ref(*sides[0]), std::ref(outcomes[0]), 0);
    std::thread second(run, std::ref(*sides[1]), std::ref(outcomes[1]), 1);
    first.join();
    second.join();

    for (int i = 0; i < numSides; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(outcomes[i].opened);
        EXPECT_EQ(outcomes[i].numChangesShown, numChanges) << "in " << outcomes[i].numIdles << " idle calls";
    }
    // Both instances go on: their editors open again on this thread.
    for (Instance* instance : sides)
    {
        ASSERT_TRUE(openEditor(*instance));
        EXPECT_TRUE(waitForPicture(*instance));
        instance->window.close();
    }
}

// This host keeps running when its own connections break (a real host's toolkit usually
// ends it then; the point here is that the plug-in's connection never does).
int ignoreLostConnection(Display*)
{
    return 0;
}

void keepRunning(Display*, void*) {}

TEST_P(PluginEditorOnRoad, XServerLostWithTheEditorOpenLeavesTheHostRunning)
{
    XSetIOErrorHandler(&ignoreLostConnection);
    XSetIOErrorExitHandler(input, &keepRunning, nullptr);
    Instance& instance = addInstance();
    ASSERT_TRUE(openEditor(instance));
    XSetIOErrorExitHandler(instance.window.getDisplay(), &keepRunning, nullptr);
    ASSERT_TRUE(waitForPicture(instance));
    AEffect* const effect = instance.effect();

    server->killNow();
    // Editor calls go on returning: idles (with host automation for the editor to show),
    // the rectangle, keys, close.
    for (int i = 0; i < 20; ++i)
    {
        effect->setParameter(effect, sizeParameter, i % 2 == 0 ? 0.9f : 0.1f);
        instance.plugin.dispatch(effEditIdle);
        instance.plugin.dispatch(effIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ERect* rect = nullptr;
    EXPECT_EQ(instance.plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    // Audio goes on.
    const StereoBuffer output = renderInBlocks(effect, makePluckedChord(44100.0, 0.1), { 256 });
    EXPECT_TRUE(std::all_of(output.left.begin(), output.left.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(std::all_of(output.right.begin(), output.right.end(), [](float v) { return std::isfinite(v); }));
    instance.plugin.dispatch(effEditClose);
    instance.plugin.dispatch(effEditIdle);
    // Without a server the editor refuses to open (the dead server's number may already be
    // another test's: it is not asked).
    unsetenv("DISPLAY");
    const unsigned long goneWindow = instance.window.getWindow();
    EXPECT_EQ(instance.plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(goneWindow))), 0);
    instance.plugin.dispatch(effEditIdle);

    // A server that comes back gets the editor again, on a new connection.
    XvfbServer next("1280x800x24");
    ASSERT_TRUE(next.isRunning()) << next.getFailure();
    setenv("DISPLAY", next.getDisplayName().c_str(), 1);
    Display* host = XOpenDisplay(next.getDisplayName().c_str());
    ASSERT_NE(host, nullptr);
    const ::Window hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 900, 500, 0, 0, 0);
    XMapWindow(host, hostWindow);
    XSync(host, False);
    EXPECT_EQ(instance.plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow))), 1);
    for (int i = 0; i < 5; ++i)
        instance.plugin.dispatch(effEditIdle);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    ASSERT_NE(XQueryTree(host, hostWindow, &root, &parent, &children, &numChildren), 0);
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(numChildren, 1u);
    instance.plugin.dispatch(effEditClose);
    XDestroyWindow(host, hostWindow);
    XCloseDisplay(host);

    // The host closes the effect.
    instance.plugin.unload();
    instances.clear();
}

// The idle-call times a host sees: a frame that paints everything (the mode switch repaints
// the whole picture at 1800 x 1000 and scales it to 900 x 500), one knob change, and a frame
// with nothing changed (which draws nothing: the server keeps the picture). Printed for the
// record.
class PluginEditorTimes : public PluginEditorOnRoad
{
protected:
    void SetUp() override
    {
        measuresTimes = true;
        PluginEditorOnRoad::SetUp();
    }
};

TEST_P(PluginEditorTimes, IdleCallTimes)
{
    Instance& instance = addInstance();
    ASSERT_TRUE(openEditor(instance));
    ASSERT_TRUE(waitForPicture(instance));

    auto timedIdle = [&] {
        nextIdle += EditorHostWindow::idleInterval;
        std::this_thread::sleep_until(std::max(nextIdle, Clock::now()));
        const auto start = Clock::now();
        instance.plugin.dispatch(effEditIdle);
        return milliseconds(Clock::now() - start);
    };
    // A change shows in the first idle call after it (or the next, when the frame clock has
    // not come round yet): the longer of two calls is the frame's.
    auto changeTime = [&](int index, float value) {
        instance.effect()->setParameter(instance.effect(), index, value);
        const double a = timedIdle();
        const double b = timedIdle();
        for (int i = 0; i < 3; ++i)
            timedIdle();
        return std::max(a, b);
    };

    // A call right after a frame, before the frame clock comes round again: the host's
    // share of an idle call without any drawing.
    auto betweenFrames = [&] {
        instance.plugin.dispatch(effEditIdle);
        const auto start = Clock::now();
        instance.plugin.dispatch(effEditIdle);
        return milliseconds(Clock::now() - start);
    };

    std::vector<double> fullFrames, knobFrames, cleanFrames, idleOnly;
    for (int round = 0; round < 9; ++round)
    {
        fullFrames.push_back(changeTime(modeParameter, round % 2 == 0 ? 1.0f : 0.0f));
        knobFrames.push_back(changeTime(sizeParameter, round % 2 == 0 ? 0.8f : 0.3f));
        for (int i = 0; i < 5; ++i)
            cleanFrames.push_back(timedIdle());
        idleOnly.push_back(betweenFrames());
    }
    const double full = median(fullFrames);
    const double knob = median(knobFrames);
    const double clean = median(cleanFrames);
    std::printf("[ timing   ] effEditIdle at 900 x 500 (%s): full frame %.3f ms, one knob %.3f ms, "
                "nothing changed %.3f ms, no frame due %.3f ms (medians)\n",
                GetParam(), full, knob, clean, median(idleOnly));
    RecordProperty("fullFrameMs", std::to_string(full));
    RecordProperty("oneKnobMs", std::to_string(knob));
    RecordProperty("nothingChangedMs", std::to_string(clean));
    // Only a hang fails here: sanitizer builds draw many times slower.
    EXPECT_LT(full, 1000.0);
    EXPECT_LT(knob, 1000.0);
    EXPECT_LT(clean, 1000.0);
}

namespace
{
std::string roadName(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Presentation, PluginEditorOnRoad, ::testing::Values("gl", "software"), roadName);
INSTANTIATE_TEST_SUITE_P(Presentation, PluginEditorTimes, ::testing::Values("gl", "software"), roadName);

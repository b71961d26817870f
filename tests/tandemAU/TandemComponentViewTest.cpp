#include "tandemAU/TandemComponent.h"

#include "tandemAU/ComponentBundle.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/VSTPlugIn.h"
#include "X11Children.h"
#include "XvfbDisplay.h"

#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/plugin/vst2/AEffect.h"
#include "platform/ClassRegistry.h"
#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace d1tandem;

namespace
{
/** The stub effect with a small X11 editor, as the fat executable of a temporary AU
    bundle, and a component built around it. */
class TandemComponentViewTest : public tandemtest::StubComponentTest
{
protected:
    TandemComponentViewTest() : StubComponentTest("tandem-view") {}

    void SetUp() override
    {
        StubComponentTest::SetUp();
        settings.flags |= effFlagsHasEditor;
        settings.x11Editor = true;
        stub.configure(&settings);
        tandemtest::writeStubComponentBundle(folder, D1_STUB_EFFECT_PATH);
    }

    void TearDown() override
    {
        component.reset();
        StubComponentTest::TearDown();
    }

    void construct()
    {
        stub.configure(&settings);
        component = tandemtest::makeComponent(handle, tandemtest::componentDescription, folder, "Larkmoor: Tandem");
    }

    /** What the CocoaUI property answers; the caller's references are released at the end. */
    AudioUnitCocoaViewInfo viewInfo()
    {
        AudioUnitCocoaViewInfo info{};
        component->getCocoaViewInfo(info);
        infos.push_back(info);
        return info;
    }

    ~TandemComponentViewTest() override
    {
        for (const AudioUnitCocoaViewInfo& info : infos)
        {
            CFRelease(info.mCocoaAUViewBundleLocation);
            CFRelease(info.mCocoaAUViewClass[0]);
        }
    }

    std::unique_ptr<TandemComponent> component;
    std::vector<AudioUnitCocoaViewInfo> infos;
};

/** The test's own connection to the private server, for looking at windows. */
class Looker
{
public:
    Looker() : display(XOpenDisplay(nullptr)) {}
    ~Looker()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Looker(const Looker&) = delete;
    Looker& operator=(const Looker&) = delete;

    std::vector<Window> childrenOf(Window window) { return d1test::childrenOf(display, window); }

    /** Width and height; (-1, -1) for a window the server does not know. */
    std::pair<int, int> sizeOf(Window window)
    {
        d1framework::X11ErrorTrap trap(display);
        Window rootWindow = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(display, window, &rootWindow, &x, &y, &width, &height, &border, &depth) == 0 || trap.hasFailed())
            return {-1, -1};
        return {static_cast<int>(width), static_cast<int>(height)};
    }

    bool isMapped(Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsUnmapped;
    }

    Display* const display;
};

TEST_F(TandemComponentViewTest, TheViewClassesAreMadeOnceAndAnswerAsAViewFactory)
{
    construct();
    testing::internal::CaptureStderr();
    const AudioUnitCocoaViewInfo first = viewInfo();
    const AudioUnitCocoaViewInfo second = viewInfo();
    const std::string log = testing::internal::GetCapturedStderr();
    const char* name = CFStringGetCStringPtr(static_cast<CFStringRef>(first.mCocoaAUViewClass[0]), kCFStringEncodingUTF8);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind("TandemViewFactory", 0), 0u) << name;
    EXPECT_STREQ(CFStringGetCStringPtr(static_cast<CFStringRef>(second.mCocoaAUViewClass[0]), kCFStringEncodingUTF8),
                 name);
    // Made on the first read only (or by an earlier test of this process: then not at all).
    const auto allocated = [&](const std::string& prefix) {
        size_t count = 0;
        for (size_t at = log.find("Allocated Cocoa class: " + prefix); at != std::string::npos;
             at = log.find("Allocated Cocoa class: " + prefix, at + 1))
            ++count;
        return count;
    };
    EXPECT_LE(allocated("TandemViewFactory"), 1u);
    EXPECT_LE(allocated("TandemView"), 2u);

    char path[1024] = {};
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(static_cast<CFURLRef>(first.mCocoaAUViewBundleLocation), true,
                                                 reinterpret_cast<UInt8*>(path), sizeof(path)));
    EXPECT_EQ(std::string(path), folder);

    D1ClassRef factory = D1ClassFind(name);
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(D1ClassIsKindOf(factory, "NSObject"));
    const auto version = reinterpret_cast<unsigned (*)(D1ObjectRef)>(D1ClassGetMethod(factory, "interfaceVersion"));
    const auto describe = reinterpret_cast<CFStringRef (*)(D1ObjectRef)>(D1ClassGetMethod(factory, "description"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(describe, nullptr);
    EXPECT_NE(D1ClassGetMethod(factory, "uiViewForAudioUnit:withSize:"), nullptr);
    EXPECT_EQ(version(nullptr), 0u);
    EXPECT_STREQ(CFStringGetCStringPtr(describe(nullptr), kCFStringEncodingUTF8), "Editor");
}

TEST_F(TandemComponentViewTest, WithoutADisplayNoViewIsMadeAndTheUnitWorksOn)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    ::setenv("DISPLAY", ":9999", 1); // no server there
    construct();
    const AudioUnitCocoaViewInfo info = viewInfo();
    EXPECT_EQ(D1ViewCreate(handle, &info, 400, 300), nullptr);
    EXPECT_EQ(component->getCocoaView(), nullptr);
    EXPECT_EQ(stub.count(effEditOpen), 0);
    component->initialize();
    EXPECT_TRUE(component->isInitialized());
    if (saved.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(TandemComponentViewTest, TheEditorOpensInsideTheViewsWindowAndClosesWithTheView)
{
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    Looker looker;
    ASSERT_NE(looker.display, nullptr);
    construct();
    const AudioUnitCocoaViewInfo info = viewInfo();
    void* view = D1ViewCreate(handle, &info, 10, 10); // the size asked for is the editor's business
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(component->getCocoaView(), view);
    const Window window = D1ViewGetX11Window(view);
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(looker.isMapped(window)); // the host maps it where it puts it

    // The editor's window is a child of the view's, and the view takes the editor's size.
    ASSERT_NE(stub.editorWindow(), 0u);
    const std::vector<Window> children = looker.childrenOf(window);
    EXPECT_NE(std::find(children.begin(), children.end(), stub.editorWindow()), children.end());
    double width = 0, height = 0;
    D1ViewGetFrameSize(static_cast<D1ObjectRef>(view), &width, &height);
    EXPECT_EQ(width, 300.0);
    EXPECT_EQ(height, 200.0);
    EXPECT_EQ(looker.sizeOf(window), std::make_pair(300, 200));

    // While the editor is open the idle timer also idles the editor.
    const int editIdlesBefore = stub.count(effEditIdle);
    EXPECT_TRUE(tandemtest::idleUntil([&] { return stub.count(effEditIdle) > editIdlesBefore; }));

    // The host's release closes the editor and takes the window away.
    D1ViewRelease(view);
    EXPECT_EQ(stub.editorWindow(), 0u);
    EXPECT_EQ(stub.count(effEditClose), 1);
    EXPECT_EQ(component->getCocoaView(), nullptr);
    EXPECT_EQ(looker.sizeOf(window), std::make_pair(-1, -1));
    const int editIdlesAfter = stub.count(effEditIdle);
    tandemtest::idleFor(60);
    EXPECT_EQ(stub.count(effEditIdle), editIdlesAfter);
}

TEST_F(TandemComponentViewTest, AViewThatCannotHoldTheEditorOrItsUnitIsNotMade)
{
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    Looker looker;
    const size_t topWindowsBefore = looker.childrenOf(DefaultRootWindow(looker.display)).size();

    // An editor that refuses to open: no view, no view pointer, no window left over.
    settings.editOpenAnswer = 0;
    construct();
    const AudioUnitCocoaViewInfo info = viewInfo();
    EXPECT_EQ(D1ViewCreate(handle, &info, 400, 300), nullptr);
    EXPECT_EQ(component->getCocoaView(), nullptr);
    EXPECT_FALSE(component->getVST().isEditorOpen());
    EXPECT_EQ(looker.childrenOf(DefaultRootWindow(looker.display)).size(), topWindowsBefore);

    // A unit this process never made, and one already closed (its map entry null).
    int elsewhere = 0;
    EXPECT_EQ(D1ViewCreate(reinterpret_cast<AudioUnit>(&elsewhere), &info, 400, 300), nullptr);
    component.reset();
    ASSERT_TRUE(TandemComponent::isKnown(handle));
    EXPECT_EQ(D1ViewCreate(handle, &info, 400, 300), nullptr);
}

TEST_F(TandemComponentViewTest, AViewOutlivingItsComponentOnlyLetsGoOfItsWindow)
{
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    Looker looker;
    construct();
    const AudioUnitCocoaViewInfo info = viewInfo();
    void* view = D1ViewCreate(handle, &info, 400, 300);
    ASSERT_NE(view, nullptr);
    const Window window = D1ViewGetX11Window(view);
    component.reset(); // closes the editor and the effect
    EXPECT_EQ(stub.editorWindow(), 0u);
    EXPECT_EQ(stub.count(effEditClose), 1);
    D1ViewRelease(view);
    EXPECT_EQ(stub.count(effEditClose), 1);
    EXPECT_EQ(looker.sizeOf(window), std::make_pair(-1, -1));
}

TEST_F(TandemComponentViewTest, ASecondViewTakesTheEditorFromTheFirst)
{
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    Looker looker;
    construct();
    const AudioUnitCocoaViewInfo info = viewInfo();
    void* first = D1ViewCreate(handle, &info, 400, 300);
    void* second = D1ViewCreate(handle, &info, 400, 300);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(component->getCocoaView(), second);
    EXPECT_EQ(stub.count(effEditOpen), 2);
    EXPECT_EQ(stub.count(effEditClose), 1);
    const std::vector<Window> children = looker.childrenOf(D1ViewGetX11Window(second));
    EXPECT_NE(std::find(children.begin(), children.end(), stub.editorWindow()), children.end());

    // Letting go of the old view leaves the editor in the new one.
    D1ViewRelease(first);
    EXPECT_EQ(stub.count(effEditClose), 1);
    EXPECT_NE(stub.editorWindow(), 0u);
    D1ViewRelease(second);
    EXPECT_EQ(stub.count(effEditClose), 2);
    EXPECT_EQ(stub.editorWindow(), 0u);
}

TEST_F(TandemComponentViewTest, TheIdleTimerTicksEvery25MillisecondsAndIdlesAnOpenEditorOnEachTick)
{
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    construct();
    const AudioUnitCocoaViewInfo info = viewInfo();
    void* view = D1ViewCreate(handle, &info, 400, 300);
    ASSERT_NE(view, nullptr);
    const int idles = stub.count(effIdle);
    const int editIdles = stub.count(effEditIdle);
    // A host idling its main thread far more often than every 25 ms, until the timer has
    // ticked a few times. A loaded machine can only make the ticks come later, so the bound
    // holds however long that takes.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(tandemtest::idleUntil([&] { return stub.count(effIdle) - idles >= 4; }));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const int ticks = stub.count(effIdle) - idles;
    EXPECT_EQ(stub.count(effEditIdle) - editIdles, ticks);
    EXPECT_LE(ticks, static_cast<int>(elapsedMs / 25.0) + 1) << "never more often than every 25 ms";
    D1ViewRelease(view);
}
} // namespace

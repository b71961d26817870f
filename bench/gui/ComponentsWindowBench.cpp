#include "framework/gui/ComponentsWindow.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "framework/graphics/RenderingContext.h"
#include "framework/graphics/Surface.h"
#include "framework/gui/Component.h"
#include "framework/gui/WindowPeer.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace d1framework
{
namespace
{
constexpr int32_t editorWidth = 1800;
constexpr int32_t editorHeight = 1000;
constexpr int32_t knobSize = 140;

// A window peer without a display whose software surface is plain memory: the frame is the
// window's own work (bookkeeping and software painting), nothing of a display server's.
class MemoryPeer final : public WindowPeer
{
public:
    MemoryPeer(Window& newOwner, Size<int> newSize) : owner(newOwner), size(newSize) {}

    int getKind() const override { return 2; }
    std::unique_ptr<RenderingContext> createRenderingContext() override { return nullptr; }
    void destroyRenderingContext(std::unique_ptr<RenderingContext>) override {}
    std::unique_ptr<Surface> createSoftwareSurface(Size<int> surfaceSize) override
    {
        return createSurface(nullptr, 0, surfaceSize);
    }
    void drawFrame() override { owner.render(); }
    void* getNativeView() const override { return const_cast<MemoryPeer*>(this); }
    void setBounds(Point<int>, Size<int> newSize) override { size = newSize; }
    Rectangle<int> getFrame() const override { return { 0, 0, size.width, size.height }; }
    Rectangle<int> getScreenBounds() const override { return getFrame(); }
    Size<int> getSizeInPixels() const override { return size; }
    void setTitle(const String&) override {}
    String getTitle() const override { return String(); }
    bool isZoomed() const override { return false; }
    bool isMinimised() const override { return false; }
    bool isAlive() const override { return true; }
    void setWantsKeyboardFocus(bool) override {}
    Point<int> getPointerScreenPosition() const override { return {}; }
    void setPointerScreenPosition(Point<int>) override {}
    void setPointerHidden(bool) override {}

private:
    Window& owner;
    Size<int> size;
};

std::unique_ptr<WindowPeer> makeMemoryPeer(Window& window, const WindowPeer::Options& options)
{
    return std::make_unique<MemoryPeer>(window, Size<int> { options.bounds.width, options.bounds.height });
}

// A component that draws a picture: copied for the opaque background, blended otherwise.
class PictureComponent final : public Component
{
public:
    PictureComponent(const Image& newPicture, bool newCopy) : picture(newPicture), copy(newCopy) {}
    void paint(PaintContext& context) override { context.drawImage(picture, 0, 0, copy ? 0 : 1, 255); }

private:
    Image picture;
    bool copy;
};

// The editor's layout: a 1800 x 1000 background, ten 140 x 140 knobs, a switch and a resize corner.
struct EditorWindow
{
    EditorWindow()
        : previousFactory(WindowPeer::setFactory(&makeMemoryPeer)),
          window({ 0, 0, editorWidth, editorHeight }, Window::styleSoftware, String(), nullptr)
    {
        Image background(editorWidth, editorHeight);
        {
            PaintContext context(background);
            context.fillVerticalGradient({ 0, 0, editorWidth, editorHeight }, Colour(0xFF203040u),
                                         Colour(0xFF101820u), 1);
        }
        Image knob(knobSize, knobSize);
        {
            PaintContext context(knob);
            context.fillCircle(Colour(0xFF8090A0u), knobSize * 0.5f, knobSize * 0.5f, knobSize * 0.45f);
            context.drawArc(Colour(0xFFFFB040u), knobSize * 0.5f, knobSize * 0.5f, knobSize * 0.4f, 6.0f, 0.5f, 4.0f);
        }
        auto* root = new PictureComponent(background, true);
        root->setBounds(0, 0, editorWidth, editorHeight, false);
        root->setOpaque(true);
        for (int32_t k = 0; k < 10; ++k)
        {
            auto* c = new PictureComponent(knob, false);
            c->setBounds(120 + 320 * (k % 5), k < 5 ? 260 : 600, knobSize, knobSize, false);
            root->addAndMakeVisible(c);
            knobs[k] = c;
        }
        auto* toggle = new PictureComponent(knob.getSubImage({ 0, 0, 120, 60 }), false);
        toggle->setBounds(1560, 80, 120, 60, false);
        root->addAndMakeVisible(toggle);
        auto* corner = new PictureComponent(knob.getSubImage({ 0, 0, 40, 40 }), false);
        corner->setBounds(1760, 960, 40, 40, false);
        root->addAndMakeVisible(corner);
        window.setContentComponent(root, true);
        frame(nullptr); // the first, whole frame
    }
    ~EditorWindow() { WindowPeer::setFactory(previousFactory); }

    // One frame as the frame timer runs it, after repainting one component (or none).
    void frame(Component* repainted)
    {
        if (repainted != nullptr)
            repainted->repaint();
        window.tick();
        window.render();
    }

    WindowPeer::Factory previousFactory;
    ComponentsWindow window;
    Component* knobs[10] {};
};

// One frame of the editor after one knob repainted: the repaint's bookkeeping, the update
// pass, the prepare and paint passes (background and knob in the knob's 140 x 140 area) and
// presenting the pending rectangle; allocations counted per steady frame.
void componentsWindowFrame(benchmark::State& state)
{
    EditorWindow editor;
    const bool repaintOne = state.range(0) != 0;
    for (int i = 0; i < 3; ++i)
        editor.frame(repaintOne ? editor.knobs[3] : nullptr);
    const int64_t before = d1framework::test::getNumAllocations();
    int64_t numFrames = 0;
    for (auto _ : state)
    {
        editor.frame(repaintOne ? editor.knobs[3] : nullptr);
        ++numFrames;
    }
    const int64_t made = d1framework::test::getNumAllocations() - before;
    state.counters["allocations_per_frame"] = numFrames > 0 ? static_cast<double>(made) / numFrames : 0.0;
}
BENCHMARK(componentsWindowFrame)
    ->Name("ComponentsWindowFrame/knobRepainted")
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(componentsWindowFrame)->Name("ComponentsWindowFrame/clean")->Arg(0)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace d1framework

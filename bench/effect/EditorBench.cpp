#include "effect/MyPlugin.h"
#include "effect/editor/MainComponent.h"
#include "effect/editor/MyAudioPluginEditor.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/graphics/Image.h"
#include "framework/gui/AdapterComponent.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/FrameworkLifecycle.h"

#include <benchmark/benchmark.h>

#include <memory>

#ifndef D1_BUNDLE_PATH
#error "D1_BUNDLE_PATH must name the built bundle, whose resources hold the editor's pictures"
#endif

// The effect's real editor tree at its default 900 x 500, painted off screen as the window's
// frame timer paints it: the update pass, then the dirty areas into a picture of the window's
// size (the main component at 1800 x 1000 inside, resampled by its adapter).
namespace
{
using d1framework::Image;

// The built bundle stands as the plug-in's bundle from before the plug-in is made until
// after it is gone, so its lookup never searches (and logs) from the benchmark program.
struct ImposedBundle
{
    ImposedBundle() { d1framework::setBundlePathOverride(D1_BUNDLE_PATH); }
    ~ImposedBundle() { d1framework::setBundlePathOverride(d1framework::String()); }
};

class EditorFrame
{
public:
    EditorFrame()
    {
        d1framework::initialiseFramework();
        editor = static_cast<MyAudioPluginEditor*>(plugin.createEditor());
        container.setRootComponent(editor, true, true);
        // The size a user may have remembered plays no part here.
        container.setSize({ 900, 500 });
        frame();
    }

    ~EditorFrame()
    {
        container.setRootComponent(nullptr, false, true);
        d1framework::shutdownFramework();
    }

    bool isReady() const { return !MainComponent::getBackground().isNull() && picture.getWidth() == 900; }

    void frame()
    {
        container.updateTree();
        (void) container.paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), picture.getSize(),
                               picture.getStride(), true);
    }

    /** Everything dirty, the inner 1800 x 1000 tree included. */
    void repaintEverything() { editor->getAdapter()->getInnerContainer().repaintAll(); }

    ImposedBundle bundle;
    MyPlugin plugin;
    d1framework::ComponentsContainer container { nullptr };
    MyAudioPluginEditor* editor = nullptr; // owned by the container
    Image picture { 900, 500 };
};

void editorFullFrame(benchmark::State& state)
{
    EditorFrame editor;
    if (!editor.isReady())
    {
        state.SkipWithError("the editor's pictures did not load");
        return;
    }
    for (auto _ : state)
    {
        editor.repaintEverything();
        editor.frame();
    }
}
BENCHMARK(editorFullFrame)->Name("EditorFrame/full900x500")->Unit(benchmark::kMillisecond);

// A host moves one knob: the update pass finds it, the knob's square is painted again at full
// size and resampled.
void editorKnobChange(benchmark::State& state)
{
    EditorFrame editor;
    if (!editor.isReady())
    {
        state.SkipWithError("the editor's pictures did not load");
        return;
    }
    bool high = false;
    for (auto _ : state)
    {
        high = !high;
        editor.plugin.setParameter(4, high ? 0.8 : 0.2);
        editor.frame();
    }
}
BENCHMARK(editorKnobChange)->Name("EditorFrame/oneKnobChanged")->Unit(benchmark::kMicrosecond);

void editorCleanFrame(benchmark::State& state)
{
    EditorFrame editor;
    if (!editor.isReady())
    {
        state.SkipWithError("the editor's pictures did not load");
        return;
    }
    for (auto _ : state)
        editor.frame();
}
BENCHMARK(editorCleanFrame)->Name("EditorFrame/nothingChanged")->Unit(benchmark::kMicrosecond);
} // namespace

#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Size.h"
#include "framework/gui/Component.h"

#include <cstdint>

namespace d1framework
{
class AudioPlugin;

/** The root component of a plug-in's editor, bound to one plug-in for its whole life (listed
    among the plug-in's open editors from construction to destruction). It passes the editor's
    wish for another size and the user's parameter gestures on to its listeners. Owned by the
    editor host's window; main thread only. */
class AudioPluginEditor : public Component
{
public:
    /** Hears about size wishes and parameter gestures. Not owned; a listener removes itself
        before it dies. Every operation does nothing by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void editorResized(Size<int32_t> /*newSize*/) {}
        virtual void parameterChangeStarted(AudioPluginEditor& /*editor*/, int32_t /*index*/) {}
        /** value 0..1. */
        virtual void parameterChanged(AudioPluginEditor& /*editor*/, int32_t /*index*/, double /*value*/) {}
        virtual void parameterChangeEnded(AudioPluginEditor& /*editor*/, int32_t /*index*/) {}
    };

    /** plugin: not owned, must outlive the editor. */
    explicit AudioPluginEditor(AudioPlugin* plugin);
    ~AudioPluginEditor() override;

    AudioPlugin* getPlugin() const noexcept { return plugin; }

    /** Appends when absent; listeners hear in the order of adding. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    using Component::addListener;
    using Component::removeListener;

    /** With notify, tells every listener; the editor's own size does not change here (the
        host resizes the window, which resizes the editor). */
    void notifySizeChanged(Size<int32_t> newSize, bool notify);
    void beginParameterChange(int32_t index);
    void notifyParameterChanged(int32_t index, double value);
    void endParameterChange(int32_t index);

private:
    AudioPlugin* const plugin;
    GrowableArray<Listener*> editorListeners;
};
} // namespace d1framework

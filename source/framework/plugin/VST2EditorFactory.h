#pragma once

#include <memory>

class AEffEditor;
class AudioEffect;

namespace d1framework
{
class AudioPlugin;

/** The VST 2 effect's side of its editor: the user's parameter gestures, which the effect
    turns into host calls. Implemented by the VST 2 wrapper; called on the main thread. */
class VST2EditorHost
{
public:
    virtual ~VST2EditorHost() = default;
    virtual void editorParameterChangeStarted(int index) = 0;
    /** value 0..1. */
    virtual void editorParameterChanged(int index, double value) = 0;
    virtual void editorParameterChangeEnded(int index) = 0;
};

/** The editor object of a VST 2 effect: it opens the plug-in's editor in the host's window.
    The caller (the effect, through setEditor) owns it; host, plug-in and effect must outlive
    it. The editor reaches up to the widgets, so the widget layer defines this function
    (framework/gui/VST2Editor.cpp); whatever calls it links that layer. */
std::unique_ptr<AEffEditor> createVST2Editor(VST2EditorHost& host, AudioPlugin& plugin, AudioEffect& effect);
} // namespace d1framework

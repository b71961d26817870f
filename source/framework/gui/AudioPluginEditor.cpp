/*
 * Registers the editor with its plug-in for as long as the editor lives. Size wishes and parameter
 * gestures go to the editor's own listener list through callListeners, in the order the listeners
 * were added.
 */
#include "framework/gui/AudioPluginEditor.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/plugin/AudioPlugin.h"

namespace d1framework
{
AudioPluginEditor::AudioPluginEditor(AudioPlugin* newPlugin) : plugin(newPlugin)
{
    // With a null plug-in nothing is registered, and the destructor makes the same check before
    // unregistering.
    if (plugin != nullptr)
        plugin->addOpenEditor(this);
}

AudioPluginEditor::~AudioPluginEditor()
{
    if (plugin != nullptr)
        plugin->removeOpenEditor(this);
}

void AudioPluginEditor::addListener(Listener* listener)
{
    // A null listener or one already in the list is ignored, so each listener hears every call at
    // most once.
    if (listener != nullptr)
        (void) editorListeners.addIfAbsent(listener);
}

void AudioPluginEditor::removeListener(Listener* listener)
{
    (void) editorListeners.removeFirst(listener);
}

void AudioPluginEditor::notifySizeChanged(Size<int32_t> newSize, bool notify)
{
    // Without notify the call does nothing at all, not even keep the size.
    if (!notify)
        return;
    callListeners(editorListeners, [newSize](Listener& l) { l.editorResized(newSize); });
}

void AudioPluginEditor::beginParameterChange(int32_t index)
{
    callListeners(editorListeners, [this, index](Listener& l) { l.parameterChangeStarted(*this, index); });
}

void AudioPluginEditor::notifyParameterChanged(int32_t index, double value)
{
    callListeners(editorListeners, [this, index, value](Listener& l) { l.parameterChanged(*this, index, value); });
}

void AudioPluginEditor::endParameterChange(int32_t index)
{
    callListeners(editorListeners, [this, index](Listener& l) { l.parameterChangeEnded(*this, index); });
}
} // namespace d1framework

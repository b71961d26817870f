#include "framework/gui/AudioPluginEditor.h"

#include "framework/plugin/AudioPlugin.h"

namespace d1framework
{
AudioPluginEditor::AudioPluginEditor(AudioPlugin* newPlugin) : plugin(newPlugin)
{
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
    if (listener != nullptr)
        (void) editorListeners.addIfAbsent(listener);
}

void AudioPluginEditor::removeListener(Listener* listener)
{
    (void) editorListeners.removeFirst(listener);
}

// The lists are walked by index, so a listener that removes itself during its call does not
// make the walk read past the end.
void AudioPluginEditor::notifySizeChanged(Size<int32_t> newSize, bool notify)
{
    if (!notify)
        return;
    for (int32_t i = 0; i < editorListeners.size(); ++i)
        editorListeners[i]->editorResized(newSize);
}

void AudioPluginEditor::beginParameterChange(int32_t index)
{
    for (int32_t i = 0; i < editorListeners.size(); ++i)
        editorListeners[i]->parameterChangeStarted(*this, index);
}

void AudioPluginEditor::notifyParameterChanged(int32_t index, double value)
{
    for (int32_t i = 0; i < editorListeners.size(); ++i)
        editorListeners[i]->parameterChanged(*this, index, value);
}

void AudioPluginEditor::endParameterChange(int32_t index)
{
    for (int32_t i = 0; i < editorListeners.size(); ++i)
        editorListeners[i]->parameterChangeEnded(*this, index);
}
} // namespace d1framework

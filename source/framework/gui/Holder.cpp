#include "framework/gui/Holder.h"

#include "framework/foundation/ScopedAutoreleasePool.h"
#include "framework/gui/NativeView.h"
#include "framework/gui/VST2Editor.h"
#include "framework/plugin/vst2/AudioEffectX.h"

namespace d1framework
{
namespace
{
Rectangle<int> initialBounds(const VST2Editor& editor, const AudioPluginEditor* content)
{
    const Size<int> size = content != nullptr ? VST2EditorBase::boundSize(content->getSize()) : editor.getSize();
    return { 0, 0, size.width, size.height };
}
} // namespace

Holder::Holder(VST2Editor& owningEditor, AudioPlugin* owningPlugin, void* parentView, AudioPluginEditor* newContent,
               uint32_t windowStyle)
    : ComponentsWindow(initialBounds(owningEditor, newContent), windowStyle | styleEditorWindow, String(), parentView),
      editor(owningEditor), plugin(owningPlugin)
{
    setContent(newContent);
}

Holder::~Holder()
{
    if (content != nullptr)
        content->removeListener(static_cast<AudioPluginEditor::Listener*>(this));
}

void Holder::setContent(AudioPluginEditor* newContent)
{
    if (content != nullptr)
        content->removeListener(static_cast<AudioPluginEditor::Listener*>(this));
    content = newContent;
    setContentComponent(content, true);
    if (content != nullptr)
        content->addListener(static_cast<AudioPluginEditor::Listener*>(this));
}

void Holder::editorSizeChanged(Size<int> wantedSize)
{
    if (retired)
        return;
    const Size<int> newSize = VST2EditorBase::boundSize(wantedSize);
    const Rectangle<int> current = getScreenBounds();
    if (current.width == newSize.width && current.height == newSize.height)
        return;

    editor.setSize(newSize);
    if (auto* effect = dynamic_cast<AudioEffectX*>(editor.getEffect()))
    {
        bool hostResized = false;
        {
            // The host may close (or close and reopen) the editor while it resizes its window:
            // this window then stays until the calls under way have returned.
            const VST2Editor::HostCallScope hostCall(editor);
            hostResized = effect->sizeWindow(newSize.width, newSize.height);
        }
        // Nor is the host's window touched once the host has closed the editor or the effect.
        if (retired || effect->hasHostLetGo())
            return;
        if (!hostResized)
        {
            // The host did not resize its window: it is resized here around ours, its
            // margins kept, so the editor is not cut off or left in a larger frame.
            [[maybe_unused]] const ScopedAutoreleasePool pool;
            setHostViewSize(getNativeView(), newSize);
        }
    }
    // The origin within the host's window stays.
    const Rectangle<int> frame = getPeerFrame();
    setBounds({ frame.x, frame.y }, newSize);
}
} // namespace d1framework

#pragma once

#include "framework/foundation/Size.h"
#include "framework/gui/AudioPluginEditor.h"
#include "framework/gui/ComponentsWindow.h"

#include <cstdint>

namespace d1framework
{
class AudioPlugin;
class VST2Editor;

/** The window a VST 2 editor object opens in the host's window: a ComponentsWindow whose
    peer is a child of the host's view, showing the plug-in's editor component (which its
    container owns). It carries the editor's size wishes to the host. Made by VST2Editor::open,
    destroyed by VST2Editor::close through destroy(); main thread only. */
class Holder : public ComponentsWindow, public AudioPluginEditor::Listener
{
public:
    /** A child window of parentView with style windowStyle | 0x1000, of the content's size
        (of the editor object's size without content), showing content (taken over; may be
        null, see setContent). editor and plugin are not owned. */
    Holder(VST2Editor& editor, AudioPlugin* plugin, void* parentView, AudioPluginEditor* content,
           uint32_t windowStyle);
    /** Stops listening to the content; the container then deletes it. */
    ~Holder() override;

    /** Closed while a host call was under way: it no longer passes size wishes on, and
        waits for its editor object to destroy it. */
    void retire() noexcept { retired = true; }
    bool isRetired() const noexcept { return retired; }

    /** Shows newContent (taken over) in place of the current content, which is deleted. */
    void setContent(AudioPluginEditor* newContent);
    AudioPluginEditor* getContent() const noexcept { return content; }
    AudioPlugin* getPlugin() const noexcept { return plugin; }

    /** The editor wants newSize: the host is asked through audioMasterSizeWindow and, when it
        refuses, its window is resized around ours with its margins kept; then this window
        takes the size. Nothing when the window has that size already, or once retired. The
        size is limited as the host's rectangle requires. */
    virtual void editorSizeChanged(Size<int> newSize);

    void editorResized(Size<int32_t> newSize) override { editorSizeChanged(newSize); }

private:
    VST2Editor& editor;
    AudioPlugin* const plugin;
    AudioPluginEditor* content = nullptr;
    bool retired = false;
};
} // namespace d1framework

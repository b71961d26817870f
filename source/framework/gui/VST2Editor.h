#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/gui/AudioPluginEditor.h"
#include "framework/gui/VST2EditorBase.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
class AudioPlugin;
class Holder;

/** The editor object a VST 2 host talks to: effEditOpen puts the plug-in's editor component
    into the host's window (an X11 window id) inside a Holder window, effEditIdle runs the
    framework's main loop (events, frames, posted work), effEditClose takes it down again, and
    the host's key events reach the editor when the plug-in asks for keys. Made with its effect
    and owned by it. Its calls may come on any user-interface thread of the host (some run one
    per plug-in window): each takes the main loop's UI lock (given up while the editor calls
    the host), and the editor's window runs on the thread that opened it. */
class VST2Editor : public VST2EditorBase
{
public:
    /** listener hears the editor's parameter gestures (the effect's face); listener, plug-in
        and effect are not owned and must outlive this. Keys are handled when bit 1 of the
        plug-in description's flags is set. */
    VST2Editor(AudioPluginEditor::Listener* listener, AudioPlugin* plugin, AudioEffect* effect);
    /** Closes the editor. */
    ~VST2Editor() override;

    /** Opens the editor in parentView, closing one that is open first; its window is made at
        the size the plug-in says its editor opens at. False, and closed,
        when parentView is null, the plug-in gives no editor, or no window can be made there
        (no X server, or the host's window is gone). */
    bool open(void* parentView) override;
    /** Takes the editor and its window down; nothing when closed. A parameter gesture still
        under way (the host closes in the middle of a knob drag) is ended first: the listener
        hears its end once, so the host's automation leaves touch mode. Inside a host call the
        editor made (the host closing it while it resizes its window), the editor is closed
        and its window hidden at once, but the window and component go only after the calls
        under way have returned: as the pump that ran them returns, else at the next idle
        call or open. */
    void close() override;
    /** Runs the framework's main loop once. The window runs on the thread that opened it
        only: the first idle call on another thread while it is open says so in the log (once
        for this editor). */
    void idle() override;
    /** While closed, the size the plug-in's editor will open at when the plug-in can tell it
        (a host sizes its window before opening); otherwise the editor's last size. */
    bool getRect(ERect** rect) override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;

    /** The host's key as a framework key code, delivered to the editor's window; false when
        keys are not wanted, the key has no code here, or the editor is closed. */
    bool translateKey(const VstKeyCode& key, bool down);

    /** The window while the editor is open, else null. */
    Holder* getHolder() const noexcept { return holder; }
    AudioPlugin* getPlugin() const noexcept { return plugin; }
    bool wantsKeyEvents() const noexcept { return wantsKeys; }
    /** The framework key codes down at the moment, in the order they went down. */
    const GrowableArray<int64_t>& getHeldKeys() const noexcept { return heldKeys; }

    /** Marks a call from the editor to the host for its lifetime (the host may close the
        editor meanwhile). */
    class HostCallScope
    {
    public:
        explicit HostCallScope(VST2Editor& newEditor) : editor(newEditor) { ++editor.hostCallDepth; }
        ~HostCallScope() { --editor.hostCallDepth; }
        HostCallScope(const HostCallScope&) = delete;
        HostCallScope& operator=(const HostCallScope&) = delete;

    private:
        VST2Editor& editor;
    };

private:
    /** Passes the component's gestures to the listener, each as a host call, and keeps the
        indices of those begun and not yet ended. */
    class GestureRelay final : public AudioPluginEditor::Listener
    {
    public:
        explicit GestureRelay(VST2Editor& newEditor) : editor(newEditor) {}
        void parameterChangeStarted(AudioPluginEditor& component, int32_t index) override;
        void parameterChanged(AudioPluginEditor& component, int32_t index, double value) override;
        void parameterChangeEnded(AudioPluginEditor& component, int32_t index) override;

    private:
        VST2Editor& editor;
    };

    /** Destroys the windows closed during host calls. */
    void destroyRetiredHolders();
    /** Has them destroyed as the pump under way on this thread returns, if one is. */
    void destroyRetiredHoldersAfterThePump();
    /** Ends, in the order they began, the gestures of component still under way. */
    void endOpenGestures(AudioPluginEditor& component);

    AudioPluginEditor::Listener* const listener;
    AudioPlugin* const plugin;
    bool wantsKeys = false;
    GrowableArray<int64_t> heldKeys;
    Holder* holder = nullptr;
    GestureRelay relay { *this };
    int hostCallDepth = 0;
    bool idledElsewhereReported = false;
    GrowableArray<Holder*> retiredHolders;
    bool pumpEndScheduled = false;
    // Cleared by the destructor: work left for the end of a pump finds the editor gone.
    const std::shared_ptr<VST2Editor*> lifeToken = std::make_shared<VST2Editor*>(this);
    // Parameter indices of the gestures begun and not yet ended, once per begin.
    GrowableArray<int32_t> openGestures;
};
} // namespace d1framework

#pragma once

#include <chrono>
#include <string>

struct _XDisplay;

class HostedPlugin;

/** A host's own top-level X window with a plug-in's editor inside it, as a Linux VST 2
    host shows an editor: the window is made on the host's own X connection at the size the
    editor's rectangle asks for (plus a margin on every side), its id goes to effEditOpen,
    and the editor is idled with effEditIdle. The window's class is "wavendrift-host" /
    "Wavendrift-host"; its size hints hold it at the editor's size (minimum = maximum), so a
    window manager never resizes it, and the plug-in's size requests resize it, hints and all
    (resizeForEditor). Used by the command-line host and the end-to-end tests; one thread. */
class EditorHostWindow
{
public:
    /** The host's idle rate: about 60 calls a second. */
    static constexpr std::chrono::microseconds idleInterval { 16667 };

    EditorHostWindow() = default;
    /** close(). */
    ~EditorHostWindow();

    EditorHostWindow(const EditorHostWindow&) = delete;
    EditorHostWindow& operator=(const EditorHostWindow&) = delete;

    /** Connects to displayName (null: $DISPLAY), makes and maps the window and opens the
        plug-in's editor in it. False with a message when there is no X server, the plug-in
        has no editor, or it refuses to open one; nothing is left open then. */
    bool open(HostedPlugin& plugin, const std::string& title, std::string& error, int margin = 0,
              const char* displayName = nullptr);
    /** Reads the window's events (closing by the user included), then one effEditIdle.
        False once the window is closed (or was never open). */
    bool idle();
    /** idle() at idleInterval until the user closes the window. */
    void runUntilClosed();
    /** effEditClose, then the window and the connection go. Nothing when closed. */
    void close();

    /** The host's side of audioMasterSizeWindow: the window gets the editor's new size plus
        its margins. False when nothing is open or the size is not positive. */
    bool resizeForEditor(int width, int height);

    bool isOpen() const { return window != 0; }
    _XDisplay* getDisplay() const { return display; }
    /** The host window's X id; 0 while closed. */
    unsigned long getWindow() const { return window; }
    /** The child window the editor made in ours; 0 when there is none. */
    unsigned long findEditorWindow() const;
    int getMargin() const { return margin; }

    /** Destroys the host window without telling the plug-in first (as a host that tears
        down its window before effEditClose); the plug-in must survive its next calls. */
    void destroyWindowOnly();

private:
    void handleEvents();
    // The editor's rectangle; false when the plug-in gives none.
    bool readEditorSize(int& width, int& height);
    // Size hints: the window's minimum and maximum size are the editor's plus the margins.
    void keepSize(int width, int height);

    HostedPlugin* plugin = nullptr;
    _XDisplay* display = nullptr;
    unsigned long window = 0;
    unsigned long deleteWindowAtom = 0;
    int margin = 0;
    bool editorOpen = false;
    bool closeRequested = false;
    bool windowDestroyed = false;
};

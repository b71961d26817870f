#pragma once

#include "framework/foundation/String.h"

#include <vector>

namespace d1framework
{
/** What runs the framework's modal dialogs: file panels, message boxes and text input.
    The default runs zenity when it is on PATH and otherwise answers every dialog as
    cancelled; tests put a provider of their own in its place. Main thread only. */
class DialogProvider
{
public:
    enum class PanelKind
    {
        openFile, // one existing file
        openFiles, // any number of existing files
        openDirectory, // one folder
        saveFile // a file name to write, existing or not
    };

    virtual ~DialogProvider() = default;

    /** The chosen paths (UTF-8) in the order given; empty when cancelled. initialName, when
        not empty, is the file (or folder) the panel starts with. */
    virtual std::vector<String> runFilePanel(PanelKind kind, const String& initialName) = 0;
    /** A message with one "OK" button. */
    virtual void showMessage(const String& title, const String& message) = 0;
    /** True for "YES", false for "NO" or when closed. */
    virtual bool askYesNo(const String& title, const String& message) = 0;
    /** True with the typed text in result on "OK"; false (result untouched) on "Cancel". The
        field starts with defaultText. */
    virtual bool askText(const String& title, const String& defaultText, String& result) = 0;

    /** The provider in use: the one set with setCurrent, else the default. */
    static DialogProvider& getCurrent();
    /** Not owned; it must stay alive until replaced. Null goes back to the default. */
    static void setCurrent(DialogProvider* provider);
};
} // namespace d1framework

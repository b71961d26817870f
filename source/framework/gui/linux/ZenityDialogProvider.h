#pragma once

#include "framework/gui/DialogProvider.h"

#include <string>
#include <vector>

namespace d1framework
{
/** Runs each dialog as a zenity process found on PATH and waits for it (the dialogs are
    modal). zenity's own messages are discarded; a zenity that fails to start or fails to
    run (no display, for one) gives the cancelled answer. Main thread only. */
class ZenityDialogProvider final : public DialogProvider
{
public:
    std::vector<String> runFilePanel(PanelKind kind, const String& initialName) override;
    void showMessage(const String& title, const String& message) override;
    bool askYesNo(const String& title, const String& message) override;
    bool askText(const String& title, const String& defaultText, String& result) override;

    /** True when an executable "zenity" is in a folder of PATH. */
    static bool isAvailable();

private:
    /** zenity's exit status (0 OK, 1 cancelled), or -1 when it could not be run; its
        standard output goes to output. */
    static int run(const std::vector<std::string>& arguments, std::string& output);
};
} // namespace d1framework

#include "framework/gui/DialogProvider.h"

#include "framework/gui/linux/ZenityDialogProvider.h"

namespace d1framework
{
namespace
{
/** Without a dialog program every dialog is answered as if the user cancelled it. */
class CancelledDialogProvider final : public DialogProvider
{
public:
    std::vector<String> runFilePanel(PanelKind, const String&) override { return {}; }
    void showMessage(const String&, const String&) override {}
    bool askYesNo(const String&, const String&) override { return false; }
    bool askText(const String&, const String&, String&) override { return false; }
};

DialogProvider* chosenProvider = nullptr;
} // namespace

DialogProvider& DialogProvider::getCurrent()
{
    if (chosenProvider != nullptr)
        return *chosenProvider;
    // Looked up at each dialog: zenity may be installed while the host runs.
    static ZenityDialogProvider zenity;
    static CancelledDialogProvider cancelled;
    if (ZenityDialogProvider::isAvailable())
        return zenity;
    return cancelled;
}

void DialogProvider::setCurrent(DialogProvider* provider)
{
    chosenProvider = provider;
}
} // namespace d1framework

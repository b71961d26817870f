/*
 * Each box is forwarded to the DialogProvider current at the call, which shows it and returns the
 * answer.
 */
#include "framework/gui/MessageBox.h"

#include "framework/gui/DialogProvider.h"

namespace d1framework
{
void showMessageBox(const String& title, const String& message)
{
    DialogProvider::getCurrent().showMessage(title, message);
}

bool showYesNoBox(const String& title, const String& message)
{
    return DialogProvider::getCurrent().askYesNo(title, message);
}

std::unique_ptr<String> showTextInputBox(const String& title, const String& defaultText)
{
    String typed;
    // False from askText gives null, not an empty string.
    if (!DialogProvider::getCurrent().askText(title, defaultText, typed))
        return nullptr;
    return std::make_unique<String>(typed);
}
} // namespace d1framework

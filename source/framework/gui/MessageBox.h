#pragma once

#include "framework/foundation/String.h"

#include <memory>

namespace d1framework
{
// Modal message boxes, run through the current DialogProvider. Main thread only.

/** A message with one "OK" button: the title, then the message. */
void showMessageBox(const String& title, const String& message);
/** Buttons "YES" then "NO"; true only for "YES". */
bool showYesNoBox(const String& title, const String& message);
/** A text field holding defaultText, buttons "OK" and "Cancel": the typed text on "OK",
    null on "Cancel". */
std::unique_ptr<String> showTextInputBox(const String& title, const String& defaultText);
} // namespace d1framework

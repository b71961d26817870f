/*
 * Stands in for the dialog provider in tests and scripts its answers. Constructing one makes it
 * the current provider and destroying it clears the current provider, so it must outlive every
 * call it should answer. File panels are logged into asked and answered with chosenPaths. Message,
 * yes/no and text prompts overwrite shownTitle and shownMessage and answer from answerYes,
 * confirmText and typedText. Each scripted answer starts as the cancelled or negative case.
 */
#pragma once

#include "framework/gui/DialogProvider.h"

#include <string>
#include <vector>

namespace d1framework
{
/** Answers every dialog with what the test set, records what was asked, and stands in for
    the default provider while it lives. */
class FakeDialogProvider final : public DialogProvider
{
public:
    FakeDialogProvider() { DialogProvider::setCurrent(this); }
    ~FakeDialogProvider() override { DialogProvider::setCurrent(nullptr); }

    std::vector<String> runFilePanel(PanelKind kind, const String& initialName) override
    {
        asked.push_back({ kind, initialName.toUTF8() });
        // An empty chosenPaths, the default, is what a cancelled panel looks like to the caller.
        return chosenPaths;
    }

    void showMessage(const String& title, const String& message) override
    {
        shownTitle = title.toUTF8();
        shownMessage = message.toUTF8();
    }

    bool askYesNo(const String& title, const String& message) override
    {
        shownTitle = title.toUTF8();
        shownMessage = message.toUTF8();
        return answerYes;
    }

    bool askText(const String& title, const String& defaultText, String& result) override
    {
        shownTitle = title.toUTF8();
        // The offered default text is kept in shownMessage, so a test can check what the prompt
        // proposed.
        shownMessage = defaultText.toUTF8();
        // On a declined prompt result is left as the caller passed it.
        if (!confirmText)
            return false;
        result = typedText;
        return true;
    }

    struct Panel
    {
        PanelKind kind;
        std::string initialName;
    };

    std::vector<String> chosenPaths;
    bool answerYes = false;
    bool confirmText = false;
    String typedText;

    std::vector<Panel> asked;
    std::string shownTitle;
    std::string shownMessage;
};
} // namespace d1framework

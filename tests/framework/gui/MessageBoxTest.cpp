/*
 * Checks the free dialog functions against a fake provider, whose fields record the title and
 * message shown and whose flags choose each answer.
 */
#include "framework/gui/MessageBox.h"

#include "FakeDialogProvider.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(MessageBox, AnswersFollowTheButtons)
{
    FakeDialogProvider provider;
    showMessageBox("Title", "Message");
    EXPECT_EQ(provider.shownTitle, "Title");
    EXPECT_EQ(provider.shownMessage, "Message");

    // With answerYes still false, the yes/no box answers no.
    EXPECT_FALSE(showYesNoBox("Replace?", "The preset exists."));
    provider.answerYes = true;
    EXPECT_TRUE(showYesNoBox("Replace?", "The preset exists."));
}

TEST(MessageBox, TextInputGivesTheTextOrNull)
{
    FakeDialogProvider provider;
    // An unconfirmed input box gives nullptr, and its second argument is what the provider shows
    // as the message.
    EXPECT_EQ(showTextInputBox("Name", "Preset 1"), nullptr);
    EXPECT_EQ(provider.shownMessage, "Preset 1");

    provider.confirmText = true;
    // The multibyte UTF-8 text must come back byte for byte through toUTF8.
    provider.typedText = "Warm \xC3\xA9";
    const std::unique_ptr<String> typed = showTextInputBox("Name", "");
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed->toUTF8(), "Warm \xC3\xA9");

    // OK on an empty field is an empty text, not a cancel.
    provider.typedText = "";
    const std::unique_ptr<String> empty = showTextInputBox("Name", "");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isEmpty());
}
} // namespace d1framework

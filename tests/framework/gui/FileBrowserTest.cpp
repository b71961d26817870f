/*
 * Checks that FileBrowser sends each browse call to the current dialog provider with the right
 * panel kind and initial name. It also checks that the provider's chosen paths come back to the
 * caller unchanged. A provider with no chosen paths acts as a cancelled panel.
 */
#include "framework/gui/FileBrowser.h"

#include "FakeDialogProvider.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(FileBrowser, CancelledPanelsGiveEmptyAnswers)
{
    FakeDialogProvider provider;
    FileBrowser browser;
    EXPECT_TRUE(browser.browseForFileToOpen("a.fxp").isEmpty());
    EXPECT_TRUE(browser.browseForDirectory("").isEmpty());
    EXPECT_TRUE(browser.browseForFilesToOpen("").empty());
    EXPECT_TRUE(browser.browseForFileToSave("b.fxb").isEmpty());

    using Kind = DialogProvider::PanelKind;
    // One panel per browse call, logged in the order the calls were made.
    ASSERT_EQ(provider.asked.size(), 4u);
    EXPECT_EQ(provider.asked[0].kind, Kind::openFile);
    EXPECT_EQ(provider.asked[0].initialName, "a.fxp");
    EXPECT_EQ(provider.asked[1].kind, Kind::openDirectory);
    EXPECT_EQ(provider.asked[2].kind, Kind::openFiles);
    EXPECT_EQ(provider.asked[3].kind, Kind::saveFile);
    EXPECT_EQ(provider.asked[3].initialName, "b.fxb");
}

TEST(FileBrowser, EveryChosenFileIsReturned)
{
    FakeDialogProvider provider;
    // A space, non-ASCII UTF-8 bytes and a vertical bar must all survive the trip unchanged.
    provider.chosenPaths = { "/tmp/one.fxp", "/tmp/zwei \xC3\xBC.fxp", "/tmp/three|four.fxp" };
    FileBrowser browser;
    const std::vector<String> paths = browser.browseForFilesToOpen("");
    ASSERT_EQ(paths.size(), 3u);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_STREQ(paths[i].toUTF8(), provider.chosenPaths[i].toUTF8());

    // The one-path panels take the first path a provider gives.
    EXPECT_STREQ(browser.browseForFileToOpen("").toUTF8(), "/tmp/one.fxp");
}
} // namespace d1framework

/*
 * Tests ZenityDialogProvider by putting a shell script named zenity first on PATH. The script
 * writes each argument it gets on its own line to the file named by D1_FAKE_ZENITY_ARGUMENTS,
 * prints D1_FAKE_ZENITY_ANSWER and exits with D1_FAKE_ZENITY_STATUS. Each test calls answer()
 * before a provider call, makes the call, then checks the returned value and, through arguments()
 * and wasGiven(), what the provider passed. Every run rewrites the arguments file, so a check only
 * sees the latest call. TearDown puts PATH back and removes the three variables.
 */
#include "framework/gui/linux/ZenityDialogProvider.h"

#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// Stands in for zenity: writes its arguments one per line, prints the answer and exits
// with the status the test chose.
constexpr const char* fakeZenity = "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$D1_FAKE_ZENITY_ARGUMENTS\"\n"
                                   "printf '%s' \"$D1_FAKE_ZENITY_ANSWER\"\n"
                                   "exit \"$D1_FAKE_ZENITY_STATUS\"\n";

/** A fake zenity first on PATH for one test; PATH is put back afterwards. */
class ZenityDialogProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string program = folder.write("bin/zenity", fakeZenity);
        // The script must be executable to be run from PATH. owner_all gives the owner read, write
        // and execute.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        // When PATH was unset it is saved as empty, so TearDown leaves PATH set to an empty
        // string.
        savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // Putting the folder in front makes this zenity the first one found, ahead of any
        // installed zenity.
        setenv("PATH", (folder.path("bin") + ":" + savedPath).c_str(), 1);
        setenv("D1_FAKE_ZENITY_ARGUMENTS", folder.path("arguments").c_str(), 1);
        // The default reply is no output and status 0, for calls where the test picks no answer.
        answer("", 0);
    }

    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("D1_FAKE_ZENITY_ARGUMENTS");
        unsetenv("D1_FAKE_ZENITY_ANSWER");
        unsetenv("D1_FAKE_ZENITY_STATUS");
    }

    static void answer(const std::string& text, int status)
    {
        setenv("D1_FAKE_ZENITY_ANSWER", text.c_str(), 1);
        setenv("D1_FAKE_ZENITY_STATUS", std::to_string(status).c_str(), 1);
    }

    std::vector<std::string> arguments() const
    {
        // The script ends every argument with a newline, so the text splits cleanly at each one.
        // For example, "a\nb c\n" gives {"a", "b c"}. An argument that contains a newline is
        // recorded as two lines.
        std::vector<std::string> lines;
        const std::string text = TemporaryFolder::read(folder.path("arguments"));
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    bool wasGiven(const std::string& argument) const
    {
        // Only a whole argument matches, so a check such as "--filename=start.fxp" also checks the
        // value after the '='.
        for (const std::string& a : arguments())
            if (a == argument)
                return true;
        return false;
    }

    TemporaryFolder folder;
    std::string savedPath;
    ZenityDialogProvider zenity;
};
} // namespace

TEST_F(ZenityDialogProviderTest, FoundOnPathOnly)
{
    EXPECT_TRUE(ZenityDialogProvider::isAvailable());
    // getCurrent() hands out a ZenityDialogProvider only while zenity can be found on PATH.
    EXPECT_NE(dynamic_cast<ZenityDialogProvider*>(&DialogProvider::getCurrent()), nullptr);
    // The folder does not exist, so the PATH search finds nothing.
    setenv("PATH", folder.path("nothing-here").c_str(), 1);
    EXPECT_FALSE(ZenityDialogProvider::isAvailable());
    // Without zenity every dialog is cancelled.
    EXPECT_EQ(dynamic_cast<ZenityDialogProvider*>(&DialogProvider::getCurrent()), nullptr);
    EXPECT_TRUE(DialogProvider::getCurrent().runFilePanel(DialogProvider::PanelKind::openFile, "").empty());
    EXPECT_FALSE(DialogProvider::getCurrent().askYesNo("a", "b"));
}

TEST_F(ZenityDialogProviderTest, FilePanelsGiveEveryChosenPathOrNothing)
{
    using Kind = DialogProvider::PanelKind;
    // The space and the '|' in these paths show that the answer is split only at newlines.
    answer("/tmp/one.fxp\n/tmp/two words.fxp\n/tmp/three|four.fxp\n", 0);
    const std::vector<String> paths = zenity.runFilePanel(Kind::openFiles, "start.fxp");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_STREQ(paths[0].toUTF8(), "/tmp/one.fxp");
    EXPECT_STREQ(paths[1].toUTF8(), "/tmp/two words.fxp");
    EXPECT_STREQ(paths[2].toUTF8(), "/tmp/three|four.fxp");
    EXPECT_TRUE(wasGiven("--file-selection"));
    EXPECT_TRUE(wasGiven("--multiple"));
    EXPECT_TRUE(wasGiven("--filename=start.fxp"));

    struct Case
    {
        const char* what;
        Kind kind;
        const char* option;
    };
    const Case cases[] = {
        { "open", Kind::openFile, "--file-selection" },
        { "folder", Kind::openDirectory, "--directory" },
        { "save", Kind::saveFile, "--save" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        answer("/tmp/chosen\n", 0);
        const std::vector<String> chosen = zenity.runFilePanel(c.kind, "");
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_STREQ(chosen[0].toUTF8(), "/tmp/chosen");
        EXPECT_TRUE(wasGiven(c.option));
        // The arguments file holds only this call's arguments, so this shows that single-choice
        // panels never ask for --multiple.
        EXPECT_FALSE(wasGiven("--multiple"));
        // Cancelled (1) or failed (no display, for one): nothing chosen, even with output.
        for (const int status : { 1, 5 })
        {
            answer("/tmp/chosen\n", status);
            EXPECT_TRUE(zenity.runFilePanel(c.kind, "").empty()) << status;
        }
    }
}

TEST_F(ZenityDialogProviderTest, QuestionsAndTextInput)
{
    answer("", 0);
    // The message contains markup on purpose. With --no-markup, zenity shows it as plain text, and
    // the provider passes it unchanged in --text.
    EXPECT_TRUE(zenity.askYesNo("Replace?", "<b>not markup</b>"));
    EXPECT_TRUE(wasGiven("--question"));
    EXPECT_TRUE(wasGiven("--no-markup"));
    EXPECT_TRUE(wasGiven("--ok-label=YES"));
    EXPECT_TRUE(wasGiven("--cancel-label=NO"));
    EXPECT_TRUE(wasGiven("--text=<b>not markup</b>"));
    answer("", 1);
    EXPECT_FALSE(zenity.askYesNo("Replace?", "x"));

    String typed("untouched");
    answer("Warm pad\n", 0);
    EXPECT_TRUE(zenity.askText("Name", "Preset 1", typed));
    EXPECT_STREQ(typed.toUTF8(), "Warm pad");
    EXPECT_TRUE(wasGiven("--entry-text=Preset 1"));

    // An empty default leaves the field empty; OK on it is an empty text.
    answer("\n", 0);
    // The answer is a bare newline. After the trailing newline is stripped, it counts as an empty
    // entry confirmed with OK.
    EXPECT_TRUE(zenity.askText("Name", "", typed));
    EXPECT_TRUE(typed.isEmpty());
    // rfind(prefix, 0) == 0 tests whether a string starts with the prefix. No argument may start
    // with --entry-text when the default is empty.
    for (const std::string& a : arguments())
        EXPECT_NE(a.rfind("--entry-text", 0), 0u) << a;

    typed = "kept";
    // Status 1 means cancelled. The printed text is ignored and typed keeps its old value.
    answer("ignored\n", 1);
    EXPECT_FALSE(zenity.askText("Name", "x", typed));
    EXPECT_STREQ(typed.toUTF8(), "kept");

    answer("", 0);
    zenity.showMessage("Title", "Message");
    EXPECT_TRUE(wasGiven("--info"));
    EXPECT_TRUE(wasGiven("--title=Title"));
    EXPECT_TRUE(wasGiven("--text=Message"));
}
} // namespace d1framework

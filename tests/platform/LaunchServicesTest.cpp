/*
 * Checks that launchServices::copyItemInfo reports the right plain-file, invisible and alias
 * flags, extension and zero file type for a plain file, a file whose name starts with a dot, a
 * folder and a symbolic link, and that findExtensionStart finds where an extension begins.
 */
#include "platform/LaunchServices.h"

#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace d1platform
{
namespace
{
// Makes a FileRef for the path and fails the test, naming the path, when makeRef answers anything
// but noError; the ref is returned either way.
FileRef refOf(const std::string& path)
{
    FileRef item;
    EXPECT_EQ(fileManager::makeRef(path.c_str(), item), fileStatus::noError) << path;
    return item;
}
} // namespace

TEST(LaunchServices, ItemInfoAndExtensions)
{
    d1framework::TemporaryFolder folder;
    folder.write("Set.FXB", "x");
    folder.write(".hidden.fxp", "x");
    std::filesystem::create_directories(folder.path("Folder.fxp"));
    std::filesystem::create_symlink(folder.path("Set.FXB"), folder.path("link"));

    struct Case { const char* name; bool plainFile; bool invisible; bool alias; std::u16string extension; };
    const Case cases[] = {
        { "Set.FXB", true, false, false, u"FXB" },
        { ".hidden.fxp", true, true, false, u"fxp" },
        { "Folder.fxp", false, false, false, u"fxp" },
        { "link", true, false, true, u"" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ItemInfo info;
        ASSERT_EQ(launchServices::copyItemInfo(refOf(folder.path(c.name)), info), fileStatus::noError);
        EXPECT_EQ(info.isPlainFile, c.plainFile);
        EXPECT_EQ(info.isInvisible, c.invisible);
        EXPECT_EQ(info.isAlias, c.alias);
        EXPECT_EQ(info.extension, c.extension);
        EXPECT_EQ(info.fileType, 0u);
    }
    // The answer is the index just past the last dot: "Warm.fxp" has its dot at 4, so 5. A name
    // whose only dot opens or ends it has no extension.
    EXPECT_EQ(launchServices::findExtensionStart(u"Warm.fxp"), 5u);
    EXPECT_EQ(launchServices::findExtensionStart(u"a.b.fxb"), 4u);
    EXPECT_EQ(launchServices::findExtensionStart(u"NoExtension"), std::u16string::npos);
    EXPECT_EQ(launchServices::findExtensionStart(u".profile"), std::u16string::npos);
    EXPECT_EQ(launchServices::findExtensionStart(u"trailing."), std::u16string::npos);
}
} // namespace d1platform

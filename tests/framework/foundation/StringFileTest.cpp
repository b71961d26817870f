// The String operations on files and memory blocks.
#include "framework/foundation/String.h"

#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace d1framework
{
TEST(StringFile, SaveAndLoad)
{
    TemporaryFolder folder;
    const String path(folder.path("text.txt").c_str());
    struct Case { const char* name; const char* text; };
    const Case cases[] = { { "ascii", "hello" }, { "utf-8", "gr\xC3\xBC\xC3\x9F" }, { "empty", "" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(String(c.text).saveToFile(path));
        // Every case saves to the same path, so saveToFile must replace the earlier contents
        // rather than append. The read compares the whole file.
        EXPECT_EQ(TemporaryFolder::read(path.toUTF8()), c.text) << "no NUL is written";
        EXPECT_STREQ(String::loadFromFile(path).toUTF8(), c.text);
    }
}

TEST(StringFile, LoadGivesTheEmptyTextForWhatCannotBeRead)
{
    TemporaryFolder folder;
    // folder.write returns the path it wrote. A missing file, a folder and an empty file all load
    // as the empty text.
    for (const std::string& path : { folder.path("missing"), folder.path(), folder.write("empty", "") })
    {
        SCOPED_TRACE(path);
        EXPECT_TRUE(String::loadFromFile(String(path.c_str())).isEmpty());
    }
    // A file holding a NUL loads only up to it: the five bytes "ab\0cd" give "ab".
    EXPECT_STREQ(String::loadFromFile(String(folder.write("nul", std::string("ab\0cd", 5)).c_str())).toUTF8(), "ab");
}

TEST(StringFile, LoadStopsWhereTheBytesStop)
{
    // sysfs files claim 4096 bytes and hold a few.
    const String path("/sys/devices/system/cpu/online");
    const std::string actual = TemporaryFolder::read(path.toUTF8());
    // An empty read is taken to mean sysfs is absent. Otherwise loadFromFile must give just the
    // bytes the file actually delivers, not a text sized to what the file claims.
    if (actual.empty())
        GTEST_SKIP() << "no sysfs here";
    EXPECT_EQ(String::loadFromFile(path).toUTF8(), actual);
}

TEST(StringFile, SaveReportsEveryFailure)
{
    TemporaryFolder folder;
    // saveToFile fails when the parent folder is missing, when the path is a folder, and on
    // /dev/full, which opens but fails every write with no space left.
    EXPECT_FALSE(String("text").saveToFile(String(folder.path("missing/text.txt").c_str())));
    EXPECT_FALSE(String("text").saveToFile(String(folder.path().c_str())));
    if (std::filesystem::exists("/dev/full"))
    {
        EXPECT_FALSE(String("text").saveToFile(String("/dev/full"))) << "the bytes never reach the device";
    }
}

TEST(StringFile, HexData)
{
    struct Case { const char* text; std::vector<uint8_t> bytes; };
    // Hex digits pair into bytes in either case, with spaces skipped. The cases also fix the odd
    // ones: "abc" gives no bytes, and "zz" gives the single byte 0.
    const Case cases[] = {
        { "01ab", { 0x01, 0xab } },
        { "01 AB ff", { 0x01, 0xab, 0xff } },
        { "abc", {} },
        { "zz", { 0x00 } },
        { "", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const MemoryBlock block = String(c.text).getHexData();
        EXPECT_EQ(std::vector<uint8_t>(block.getData(), block.getData() + block.getSize()), c.bytes);
    }
}
} // namespace d1framework

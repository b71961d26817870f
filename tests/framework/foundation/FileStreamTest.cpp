#include "framework/foundation/FileStream.h"

#include "framework/foundation/String.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(FileStream, OpenModes)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* name;
        int mode;
        bool fileExists;
        bool opens;
        bool writable;
        int64_t lengthAfterOpen;
    };
    const Case cases[] = {
        { "mode 0 opens nothing", 0, true, false, false, 0 },
        { "read an existing file", FileStream::readMode, true, true, false, 5 },
        { "read a missing file", FileStream::readMode, false, false, false, 0 },
        { "write truncates", FileStream::writeMode, true, true, true, 0 },
        { "write creates", FileStream::writeMode, false, true, true, 0 },
        { "read-write truncates too", FileStream::readWriteMode, true, true, true, 0 },
        { "only the low two bits count", 4 | FileStream::readMode, true, true, false, 5 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path("file");
        std::filesystem::remove(path);
        if (c.fileExists)
            folder.write("file", "hello");

        FileStream stream(String(path.c_str()), c.mode);
        EXPECT_EQ(stream.isOpen(), c.opens);
        EXPECT_EQ(stream.isWritable(), c.writable);
        EXPECT_EQ(stream.getLength(), c.lengthAfterOpen);
    }
}

TEST(FileStream, WritesReadsAndSeeks)
{
    TemporaryFolder folder;
    const String path(folder.path("data").c_str());
    {
        FileStream stream(path, FileStream::readWriteMode);
        ASSERT_TRUE(stream.isOpen());
        EXPECT_TRUE(stream.writeInt(0x01020304));
        EXPECT_TRUE(stream.writeShort(-2));
        stream.setPosition(4);
        EXPECT_EQ(stream.readShort(), -2);
        EXPECT_TRUE(stream.isAtEnd());

        stream.setPosition(1);
        EXPECT_EQ(stream.getLength(), 6);
        EXPECT_EQ(stream.getPosition(), 1) << "getLength leaves the position alone";
        EXPECT_EQ(stream.readByte(), 3);
        EXPECT_TRUE(stream.writeByte(0x7f));
        stream.setPosition(0);
        EXPECT_EQ(stream.readInt(), 0x017f0304);
        EXPECT_TRUE(stream.close());
        EXPECT_FALSE(stream.isOpen());
    }
    EXPECT_EQ(TemporaryFolder::read(path.toUTF8()), std::string("\x04\x03\x7f\x01\xfe\xff", 6));

    FileStream reader(path, FileStream::readMode);
    char bytes[8] = {};
    EXPECT_EQ(reader.write("x", 1), 0) << "a read stream refuses writes";
    EXPECT_EQ(reader.read(bytes, 8), 6);
    EXPECT_EQ(reader.read(bytes, 8), 0);
}

TEST(FileStream, NegativeCountsDoNothing)
{
    TemporaryFolder folder;
    const String path(folder.write("data", "abc").c_str());
    FileStream stream(path, FileStream::readWriteMode);
    char bytes[4] = { 'z', 'z', 'z', 'z' };
    EXPECT_EQ(stream.write(bytes, -1), 0);
    EXPECT_EQ(stream.read(bytes, -1), 0);
    EXPECT_EQ(stream.getLength(), 0);
    EXPECT_EQ(bytes[0], 'z');
}

TEST(FileStream, AStreamThatDidNotOpenAnswersZero)
{
    TemporaryFolder folder;
    for (const std::string& path : { folder.path("missing/file"), folder.path() })
    {
        SCOPED_TRACE(path);
        FileStream stream(String(path.c_str()), FileStream::readMode);
        char byte = 0;
        EXPECT_FALSE(stream.isOpen()) << "folders are not opened";
        EXPECT_EQ(stream.read(&byte, 1), 0);
        EXPECT_EQ(stream.write(&byte, 1), 0);
        stream.setPosition(3);
        EXPECT_EQ(stream.getPosition(), 0);
        EXPECT_EQ(stream.getLength(), 0);
        EXPECT_FALSE(stream.close());
    }
}

TEST(FileStream, CloseReportsBytesThatNeverReachedTheFile)
{
    FileStream full(String("/dev/full"), FileStream::writeMode);
    if (!full.isOpen())
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(full.write("abc", 3), 3) << "stdio buffers the bytes";
    EXPECT_FALSE(full.close());
}
} // namespace d1framework

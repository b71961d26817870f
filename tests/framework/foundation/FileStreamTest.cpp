/*
 * These tests check FileStream on real files. The low two bits of the mode choose whether a stream
 * reads, writes or both. Write and read-write modes truncate the file. Integers go to the file low
 * byte first. Negative counts, and any call on a stream that failed to open, return zero. close
 * reports bytes that could not be flushed. Pipes and devices are refused at open, and that check
 * runs in a child process with a time limit so that an open that blocks cannot hang the suite.
 */
#include "framework/foundation/FileStream.h"

#include "framework/foundation/String.h"
#include "framework/foundation/TemporaryFolder.h"

#include "ChildProcess.h"
#include "PipeIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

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
    // In the last case, 4 | readMode behaves exactly like readMode, so any bit above the low two
    // is ignored.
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
        // Each case starts from a clean path, so a file exists only when the case asks for one.
        std::filesystem::remove(path);
        if (c.fileExists)
            folder.write("file", "hello");

        FileStream stream(String(path.c_str()), c.mode);
        EXPECT_EQ(stream.isOpen(), c.opens);
        EXPECT_EQ(stream.isWritable(), c.writable);
        // Read mode keeps the 5 bytes of "hello", while both writing modes truncate the file to 0
        // bytes.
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
        // Written low byte first as 04 03 02 01, followed by the short -2 as fe ff, for six bytes
        // in all.
        EXPECT_TRUE(stream.writeInt(0x01020304));
        EXPECT_TRUE(stream.writeShort(-2));
        // Position 4 is the first byte of the short, so reading it consumes the last two bytes and
        // reaches the end.
        stream.setPosition(4);
        EXPECT_EQ(stream.readShort(), -2);
        EXPECT_TRUE(stream.isAtEnd());

        stream.setPosition(1);
        EXPECT_EQ(stream.getLength(), 6);
        EXPECT_EQ(stream.getPosition(), 1) << "getLength leaves the position alone";
        EXPECT_EQ(stream.readByte(), 3);
        // readByte at position 1 returned 0x03 and moved the position to 2, so this call
        // overwrites 0x02 with 0x7f, and readInt from position 0 then gives 0x017f0304.
        EXPECT_TRUE(stream.writeByte(0x7f));
        stream.setPosition(0);
        EXPECT_EQ(stream.readInt(), 0x017f0304);
        EXPECT_TRUE(stream.close());
        EXPECT_FALSE(stream.isOpen());
    }
    // The stream is closed, so this reads the bytes that actually reached the file, independent of
    // the stream.
    EXPECT_EQ(TemporaryFolder::read(path.toUTF8()), std::string("\x04\x03\x7f\x01\xfe\xff", 6));

    FileStream reader(path, FileStream::readMode);
    char bytes[8] = {};
    EXPECT_EQ(reader.write("x", 1), 0) << "a read stream refuses writes";
    // read returns how many bytes it got: 6 of the 8 asked for, then 0 at the end of the file.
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
    // Read-write mode already truncated "abc" at open, and the negative counts leave the buffer
    // untouched.
    EXPECT_EQ(stream.getLength(), 0);
    EXPECT_EQ(bytes[0], 'z');
}

TEST(FileStream, AStreamThatDidNotOpenAnswersZero)
{
    TemporaryFolder folder;
    // A path whose parent is missing and a path to a folder must both fail to open.
    for (const std::string& path : { folder.path("missing/file"), folder.path() })
    {
        SCOPED_TRACE(path);
        FileStream stream(String(path.c_str()), FileStream::readMode);
        char byte = 0;
        EXPECT_FALSE(stream.isOpen()) << "folders are not opened";
        EXPECT_EQ(stream.read(&byte, 1), 0);
        EXPECT_EQ(stream.write(&byte, 1), 0);
        stream.setPosition(3);
        // setPosition on a stream that did not open is ignored, so the position stays 0.
        EXPECT_EQ(stream.getPosition(), 0);
        EXPECT_EQ(stream.getLength(), 0);
        EXPECT_FALSE(stream.close());
    }
}

TEST(FileStream, CloseReportsBytesThatNeverReachedTheFile)
{
    // A file-size limit of 0 makes the bytes stdio holds fail when flushed.
    TemporaryFolder folder;
    FileStream stream(String(folder.path("file").c_str()), FileStream::writeMode);
    ASSERT_TRUE(stream.isOpen());
    // write counts the bytes as written even though they are still in stdio's buffer and not yet
    // in the file.
    EXPECT_EQ(stream.write("abc", 3), 3) << "stdio buffers the bytes";

    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the file-size limit normally raises SIGXFSZ, which ends the process by default;
    // ignoring it turns the flush into a plain write failure.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    // Lowers only the soft limit to 0 and keeps the hard limit, so the old value can be restored
    // afterwards.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool closed = stream.close();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(closed);
}

TEST(FileStream, OnlyRegularFilesOpen)
{
    // Opening a pipe waits for its other end: the stream must refuse at once. Each open in a
    // child, under a guard of a few seconds, so that one that waits fails instead of hanging.
    TemporaryFolder folder;
    const std::string pipe = folder.path("pipe");
    // Creating the named pipe must succeed; otherwise the pipe cases would test a missing path.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case { const char* name; std::string path; int mode; };
    const Case cases[] = {
        { "read a pipe", pipe, FileStream::readMode },
        { "write a pipe", pipe, FileStream::writeMode },
        { "read and write a pipe", pipe, FileStream::readWriteMode },
        { "read a device", "/dev/zero", FileStream::readMode },
        { "write a device", "/dev/null", FileStream::writeMode },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The child reports the result of the open as one byte written to fd, so the parent sees
        // it even though the stream lives in another process.
        const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&c](int fd) {
            const d1test::MustReturnAtOnce guard;
            const FileStream stream(String(c.path.c_str()), c.mode);
            const char opened = stream.isOpen() ? 1 : 0;
            return d1test::writeAll(fd, &opened, 1);
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the open did not end within a minute")
                                       << ": " << child.errors;
        // A single zero byte means the stream refused to open.
        EXPECT_EQ(child.output, std::string(1, '\0')) << "the stream opened";
    }
}
} // namespace d1framework

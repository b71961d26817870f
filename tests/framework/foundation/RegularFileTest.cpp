/*
 * Checks readRegularFile and openRegularFile, which return FileAccess::done, refused or missing.
 * On failure they put the path into the error text, and readRegularFile also empties its output
 * vector. Ordinary files are made in a TemporaryFolder, and /proc files cover sizes that do not
 * match their contents. Pipes, devices and folders come from d1test helpers and are read in a
 * child process under time guards, so a blocking read fails the test instead of hanging it. The
 * child sends its results back through a descriptor in a fixed layout. A sparse 8 GiB file in a
 * memory-limited child checks that a failed allocation ends in refused.
 */
#include "framework/foundation/RegularFile.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
TEST(RegularFile, ReadsAWholeFileUpToItsLimit)
{
    TemporaryFolder folder;
    // A limit of -1 means none; a size equal to the limit is read, and one byte more is refused.
    struct Case { size_t size; int64_t maxBytes; FileAccess expected; };
    const Case cases[] = {
        { 0, 10, FileAccess::done },
        { 10, 10, FileAccess::done },
        { 11, 10, FileAccess::refused },
        { 100000, -1, FileAccess::done }, // no limit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.maxBytes);
        std::string contents(c.size, 'x');
        // Varying byte values make a reordered or shifted read fail the comparison.
        for (size_t i = 0; i < c.size; ++i)
            contents[i] = static_cast<char>(i * 7);
        const std::string path = folder.write("file", contents);
        // Starts non-empty, so a successful read must replace the bytes and a refusal must empty
        // them.
        std::vector<uint8_t> bytes { 1, 2, 3 };
        std::string error;
        EXPECT_EQ(readRegularFile(path.c_str(), c.maxBytes, bytes, error), c.expected);
        if (c.expected == FileAccess::done)
        {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents);
            EXPECT_EQ(error, "");
        }
        else
        {
            EXPECT_TRUE(bytes.empty());
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
    }

    // A file whose size says nothing of what it holds (as the kernel's own files do) is read
    // whole, and refused when what it holds passes the limit.
    std::vector<uint8_t> bytes { 1 };
    std::string error;
    EXPECT_EQ(readRegularFile("/proc/self/status", -1, bytes, error), FileAccess::done);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Name:"), std::string::npos);
    // Refused on what the file holds, since its reported size says nothing.
    EXPECT_EQ(readRegularFile("/proc/self/status", 10, bytes, error), FileAccess::refused);
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find("/proc/self/status"), std::string::npos) << error;

    EXPECT_EQ(readRegularFile(folder.path("missing").c_str(), 10, bytes, error), FileAccess::missing);
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find(folder.path("missing")), std::string::npos) << error;
    // A path below a missing name also reports missing.
    EXPECT_EQ(readRegularFile(folder.path("missing/below").c_str(), 10, bytes, error), FileAccess::missing);
}

TEST(RegularFile, RefusesAtOnceWhatIsNotARegularFile)
{
    // In a child, the read under a guard of a few seconds (the child itself under one of a
    // minute): a reader that waited for the pipe's writer, or read the device without end,
    // would never return.
    TemporaryFolder folder;
    // Every kind of special file is tried both with a limit and without one.
    for (const d1test::SpecialFile kind : d1test::specialFiles)
        for (const int64_t maxBytes : { int64_t { 1024 }, int64_t { -1 } })
        {
            SCOPED_TRACE(testing::Message() << d1test::nameOf(kind) << ", limit " << maxBytes);
            const std::string path = folder.path("odd");
            ASSERT_TRUE(d1test::makeSpecialFile(path, kind));
            // The child writes the access value as an int, then the byte count as a uint64_t, then
            // the error text; the parent parses that same layout below.
            const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
                std::vector<uint8_t> bytes;
                std::string error;
                const d1test::MustReturnAtOnce guard;
                const auto access = static_cast<int>(readRegularFile(path.c_str(), maxBytes, bytes, error));
                const uint64_t size = bytes.size();
                return d1test::writeAll(fd, &access, sizeof access) && d1test::writeAll(fd, &size, sizeof size)
                       && d1test::writeAll(fd, error.data(), error.size());
            });
            ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the read did not end within a minute")
                                           << ": " << child.errors;
            int access = -1;
            uint64_t size = 1;
            // The output must hold at least both fixed fields before they are copied out.
            ASSERT_GE(child.output.size(), sizeof access + sizeof size);
            std::memcpy(&access, child.output.data(), sizeof access);
            std::memcpy(&size, child.output.data() + sizeof access, sizeof size);
            EXPECT_EQ(access, static_cast<int>(FileAccess::refused));
            EXPECT_EQ(size, 0u);
            const std::string error = child.output.substr(sizeof access + sizeof size);
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
}

TEST(RegularFile, RunningOutOfMemoryRefusesTheFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stops the program instead of failing an allocation";
#else
    // Eight gigabytes without a limit, in a child whose memory may grow by one.
    TemporaryFolder folder;
    const std::string path = folder.path("sparse");
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(made, 0);
    // 8 << 30 is 8589934592 bytes; ftruncate only sets the size, so no data is written.
    ASSERT_EQ(::ftruncate(made, int64_t { 8 } << 30), 0);
    ::close(made);
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        std::vector<uint8_t> bytes;
        std::string error;
        // The child succeeds only if the read is refused, the vector is empty and the error text
        // is sent.
        const bool refused = readRegularFile(path.c_str(), -1, bytes, error) == FileAccess::refused;
        return refused && bytes.empty() && d1test::writeAll(fd, error.data(), error.size());
    });
    EXPECT_TRUE(child.succeeded()) << child.errors;
    EXPECT_NE(child.output.find(path), std::string::npos) << child.output;
#endif
}

TEST(RegularFile, OpensForWritingOnlyARegularFile)
{
    TemporaryFolder folder;
    int descriptor = -1;
    std::string error;
    const std::string made = folder.path("made");
    // With O_CREAT the file is made, and with no limit it opens for writing.
    ASSERT_EQ(openRegularFile(made.c_str(), O_WRONLY | O_CREAT, -1, descriptor, error), FileAccess::done);
    EXPECT_EQ(::write(descriptor, "ab", 2), 2);
    // Blocking again once kept.
    EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    ::close(descriptor);
    EXPECT_EQ(TemporaryFolder::read(made), "ab");
    // Too large to be read under a limit of one byte, though it opens for writing.
    EXPECT_EQ(openRegularFile(made.c_str(), O_RDONLY, 1, descriptor, error), FileAccess::refused);
    // A refusal leaves the descriptor at -1.
    EXPECT_EQ(descriptor, -1);

    // (A named pipe opened for writing is FileStream's test.)
    for (const d1test::SpecialFile kind : { d1test::SpecialFile::linkToDevice, d1test::SpecialFile::folder })
    {
        SCOPED_TRACE(d1test::nameOf(kind));
        const std::string path = folder.path("odd");
        ASSERT_TRUE(d1test::makeSpecialFile(path, kind));
        EXPECT_EQ(openRegularFile(path.c_str(), O_WRONLY | O_CREAT, -1, descriptor, error), FileAccess::refused);
        EXPECT_EQ(descriptor, -1);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}
} // namespace
} // namespace d1framework

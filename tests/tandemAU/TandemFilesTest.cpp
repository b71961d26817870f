/*
 * Tests the byte-range line reader, the comment-line check and whole-file saving. linesOf calls
 * readLine once per line until the range is used up. saveFileReplacing runs in a fresh temporary
 * folder, whose result is reread both through a stream and through loadFromFile. The test then
 * makes the save fail on a name leading out of the folder, a missing folder and a read-only
 * folder.
 */
#include "tandemAU/TandemFiles.h"

#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace d1tandem;

namespace
{
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    const auto* position = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = position + text.size();
    // The one extra character leaves room for the terminating zero, since push_back reads the
    // buffer as a C string.
    char line[maxLineLength + 1];
    while (position < end)
    {
        position = readLine(position, end, line);
        lines.push_back(line);
    }
    return lines;
}

TEST(TandemFilesTest, ReadLineSplitsAtEveryLineEnd)
{
    EXPECT_EQ(linesOf("a\rb\nc\r\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A \n followed by \r counts as two ends with an empty line between them, and a trailing \r\r
    // yields "b" then one empty line.
    EXPECT_EQ(linesOf("a\n\rb\r\r"), (std::vector<std::string>{"a", "", "b", ""}));
    const std::string longLine(3000, 'x');
    const auto lines = linesOf(longLine + "\rnext");
    ASSERT_EQ(lines.size(), 2u);
    // Only the first maxLineLength characters of a 3000-character line are kept, and the next read
    // still starts after its \r.
    EXPECT_EQ(lines[0], longLine.substr(0, maxLineLength));
    EXPECT_EQ(lines[1], "next");
    char line[maxLineLength + 1];
    const std::uint8_t none = 0;
    // An empty range, where begin equals end, throws EOFException.
    EXPECT_THROW(readLine(&none, &none, line), EOFException);
}

TEST(TandemFilesTest, CommentLines)
{
    EXPECT_TRUE(isCommentLine(""));
    EXPECT_TRUE(isCommentLine("   "));
    EXPECT_TRUE(isCommentLine("  ; note"));
    EXPECT_FALSE(isCommentLine("  Name.aupreset"));
}

TEST(TandemFilesTest, SaveFileReplacingWritesWholeFilesOnly)
{
    char pattern[] = "/tmp/tandem-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const d1platform::FileRef folder{pattern};
    saveFileReplacing(folder, "list.txt", "old", 3);
    saveFileReplacing(folder, "list.txt", "new text", 8);
    std::ifstream in(folder.path + "/list.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "new text");
    EXPECT_EQ(loadFromFile(d1platform::FileRef{folder.path + "/list.txt"}, maxTextFileBytes).size(), 8u);
    EXPECT_THROW(saveFileReplacing(folder, "../escape", "x", 1), MacOSException);
    EXPECT_THROW(saveFileReplacing(d1platform::FileRef{folder.path + "/missing"}, "a", "x", 1), MacOSException);
    ::chmod(pattern, 0555);
    // Root can still write into a 0555 folder, so the failing save is expected only where access
    // reports no write permission.
    if (::access(pattern, W_OK) != 0)
    {
        EXPECT_THROW(saveFileReplacing(folder, "list.txt", "lost", 4), MacOSException);
    }
    ::chmod(pattern, 0755);
    // The shell exits 1 if any entry in the folder has "tandem" in its name.
    EXPECT_EQ(std::system((std::string("ls -A '") + pattern + "' | grep -q tandem && exit 1; exit 0").c_str()), 0)
        << "a temporary file was left behind";
    std::system((std::string("rm -rf '") + pattern + "'").c_str());
}
} // namespace

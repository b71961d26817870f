/*
 * Checks that X11DropTarget::pathsFromUriList turns a URI list into local file paths, as raw bytes
 * and in line order. Percent escapes become bytes, broken escapes stay as written, and only an
 * empty or localhost authority is taken, matched without regard to case. Other hosts, other
 * schemes, comment and blank lines, paths with a NUL byte and entries with no path give nothing,
 * and query and fragment are cut off.
 */
#include "framework/gui/linux/X11DropTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
TEST(X11DropTarget, AUriListGivesTheLocalPathsOfItsFileUrisAsBytes)
{
    using Paths = std::vector<std::string>;
    struct Case
    {
        const char* what;
        std::string list;
        Paths expected;
    };
    // Each case is one whole list; the expected vector keeps the order of its lines.
    const Case cases[] = {
        { "lines ended by CR LF", "file:///a/b.wav\r\nfile:///c.aif\r\n", { "/a/b.wav", "/c.aif" } },
        { "bare LF and no last end", "file:///a\nfile:///b", { "/a", "/b" } },
        { "escapes decoded to bytes", "file:///tmp/caf%C3%A9%20x%2Fy%ff", { "/tmp/caf\xC3\xA9 x/y\xFF" } },
        { "a broken escape kept as it is", "file:///a%2/b%zz%", { "/a%2/b%zz%" } },
        { "the local host named", "file://localhost/srv/a\r\nFILE://LocalHost/srv/b", { "/srv/a", "/srv/b" } },
        { "no authority", "file:/x/y", { "/x/y" } },
        { "another machine's file", "file://elsewhere.example/x", {} },
        { "comments, blank lines and other schemes", "# comment\r\n\r\nhttp://a/b\r\nsmb://host/share/c\r\nfile:///d",
          { "/d" } },
        { "query and fragment are not the path", "file:///a%23b?q=1#frag", { "/a#b" } },
        { "a NUL byte names no file", "file:///a%00b\r\nfile:///ok", { "/ok" } },
        { "no path", "file://\r\nfile:\r\nfile://localhost", {} },
        { "empty", "", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(X11DropTarget::pathsFromUriList(c.list), c.expected);
    }
}
} // namespace d1framework

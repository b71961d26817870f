// Hosts without an X server: plug-in scanners and render-only hosts load the plug-in with
// DISPLAY unset or naming a server that is not there. Every test of this suite runs that
// way unless it says otherwise.

#include "PluginUnderTest.h"

#include "framework/plugin/vst2/AEffEditor.h"

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
/** Unsets DISPLAY before any test of the suite, so that no test reaches a developer's own
    X server by chance. */
class WithoutDisplay final : public ::testing::Environment
{
public:
    void SetUp() override { unsetenv("DISPLAY"); }
};

[[maybe_unused]] const ::testing::Environment* const withoutDisplay =
    ::testing::AddGlobalTestEnvironment(new WithoutDisplay);

/** Everything written to standard error while it lives goes to a private file. */
class CapturedStandardError final
{
public:
    CapturedStandardError()
    {
        std::fflush(stderr);
        char name[] = "/tmp/d1-headless-stderr-XXXXXX";
        file = mkstemp(name);
        if (file >= 0)
            unlink(name);
        saved = dup(STDERR_FILENO);
        if (file >= 0)
            dup2(file, STDERR_FILENO);
    }

    ~CapturedStandardError() { restore(); }

    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    /** Puts standard error back and gives what was written. */
    std::string finish()
    {
        restore();
        std::string text;
        if (file < 0)
            return text;
        lseek(file, 0, SEEK_SET);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(file, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<size_t>(got));
        close(file);
        file = -1;
        return text;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

    int file = -1;
    int saved = -1;
};

/** Listens where an X client would connect for a TCP display on this machine, and counts
    and drops every connection, so a client gives up at once instead of waiting for a
    server's answer. */
class DisplayListener final
{
public:
    DisplayListener()
    {
        socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // X display n listens on TCP port 6000 + n; take the first free one.
        for (int n = 40; n < 100 && displayNumber < 0 && socketFd >= 0; ++n)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(socketFd, 8) == 0)
                displayNumber = n;
        }
        if (displayNumber >= 0)
            acceptor = std::thread([this] { acceptUntilStopped(); });
    }

    ~DisplayListener()
    {
        stopping = true;
        if (acceptor.joinable())
            acceptor.join();
        if (socketFd >= 0)
            close(socketFd);
    }

    DisplayListener(const DisplayListener&) = delete;
    DisplayListener& operator=(const DisplayListener&) = delete;

    /** "127.0.0.1:n", or empty when no port was free. */
    std::string getDisplayName() const
    {
        return displayNumber >= 0 ? "127.0.0.1:" + std::to_string(displayNumber) : std::string();
    }
    int getNumConnections() const { return numConnections.load(); }

private:
    void acceptUntilStopped()
    {
        while (!stopping)
        {
            pollfd ready { socketFd, POLLIN, 0 };
            if (poll(&ready, 1, 20) <= 0)
                continue;
            const int connection = accept(socketFd, nullptr, nullptr);
            if (connection >= 0)
            {
                numConnections.fetch_add(1);
                close(connection);
            }
        }
    }

    int socketFd = -1;
    int displayNumber = -1;
    std::atomic<bool> stopping { false };
    std::atomic<int> numConnections { 0 };
    std::thread acceptor;
};

int countLines(const std::string& text)
{
    int lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}
} // namespace

TEST(PluginHeadless, InstancesLiveProcessAndCloseWithoutAnXServer)
{
    // Unset, empty, and naming a display no server answers.
    for (const char* display : { static_cast<const char*>(nullptr), "", ":987", "localhost:63.0" })
    {
        SCOPED_TRACE(display != nullptr ? display : "(unset)");
        if (display != nullptr)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");

        CapturedStandardError captured;
        {
            HostedPlugin plugin;
            std::string error;
            ASSERT_TRUE(plugin.load(getPluginPath(), error)) << error;
            AEffect* effect = plugin.getEffect();
            ASSERT_NE(effect, nullptr);
            plugin.start(44100.0, 256);
            const StereoBuffer input = makePluckedChord(44100.0, 0.1);
            const StereoBuffer output = renderInBlocks(effect, input, { 256 });
            bool finite = true;
            bool audible = false;
            for (const float s : output.left)
            {
                finite = finite && std::isfinite(s);
                audible = audible || s != 0.0f;
            }
            EXPECT_TRUE(finite);
            EXPECT_TRUE(audible);
            // The host's idle calls, and an editor asked for on a window no server knows.
            plugin.dispatch(effIdle);
            plugin.dispatch(effEditIdle);
            ERect* rect = nullptr;
            plugin.dispatch(effEditGetRect, 0, 0, &rect);
            EXPECT_EQ(plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<intptr_t>(0x1234))), 0);
            plugin.dispatch(effEditIdle);
            plugin.dispatch(effEditClose);
            plugin.stop();
            plugin.unload();
        }
        const std::string printed = captured.finish();
        EXPECT_LE(countLines(printed), 1) << printed;
    }
    unsetenv("DISPLAY");
}

TEST(PluginHeadless, StartUpAndProcessingNeverConnectToADisplay)
{
    DisplayListener listener;
    if (listener.getDisplayName().empty())
        GTEST_SKIP() << "no free local port for a display listener";
    setenv("DISPLAY", listener.getDisplayName().c_str(), 1);
    {
        HostedPlugin first;
        HostedPlugin second;
        std::string error;
        ASSERT_TRUE(first.load(getPluginPath(), error)) << error;
        ASSERT_TRUE(second.load(getPluginPath(), error)) << error;
        first.start(44100.0, 128);
        renderInBlocks(first.getEffect(), makePluckedChord(44100.0, 0.05), { 128 });
        first.dispatch(effIdle);
        first.stop();
        first.unload();
        second.unload();
    }
    // The listener answers within its poll interval.
    usleep(100000);
    EXPECT_EQ(listener.getNumConnections(), 0);
    unsetenv("DISPLAY");
}

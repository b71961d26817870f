#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace d1framework
{
/** A private X server for one test: Xvfb started on a display number it picks itself
    (-displayfd), no TCP, stopped by its process id when the object goes. isRunning() is
    false, with the reason in getFailure(), when Xvfb is missing or does not come up within a
    minute (on a loaded machine it can take seconds). More arguments for Xvfb may follow the
    screen's (e.g. "-extension", "GLX" for a server without GLX). Test code only.

    A test process that dies (a crash, an abort, SIGKILL) runs no destructor, so a small
    watchman outlives it: a shell that waits for the end of a pipe whose only writer is this
    process (close-on-exec, so no program it starts holds it). The process's end closes the
    pipe, and the watchman then stops the server by its process id. It watches the process,
    whichever thread made the server (a parent-death signal would fire when that thread
    ends). */
class XvfbServer final
{
public:
    explicit XvfbServer(const char* screen = "1024x768x24", std::vector<std::string> moreArguments = {})
    {
        int readyPipe[2] = { -1, -1 };
        if (pipe2(readyPipe, O_CLOEXEC) != 0)
        {
            failure = "no pipe";
            return;
        }
        // The child gets the pipe's write end as descriptor 3 (without close-on-exec) and
        // nothing on its standard streams.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, readyPipe[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string screenArgument(screen);
        std::vector<char*> arguments { const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"),
                                       const_cast<char*>("3"),         const_cast<char*>("-screen"),
                                       const_cast<char*>("0"),         screenArgument.data(),
                                       const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                                       const_cast<char*>("-noreset") };
        for (std::string& argument : moreArguments)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(readyPipe[1]);
        if (spawned != 0)
        {
            pid = -1;
            close(readyPipe[0]);
            failure = "Xvfb could not be started (is the xvfb package installed?)";
            return;
        }
        startWatchman();
        // Xvfb writes its display number and a line end once it accepts connections.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd ready { readyPipe[0], POLLIN, 0 };
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char c = 0;
            const ssize_t got = read(readyPipe[0], &c, 1);
            if (got <= 0)
                break; // Xvfb ended without a display
            if (c == '\n')
            {
                display = ":" + number;
                break;
            }
            number += c;
        }
        close(readyPipe[0]);
        if (display.empty())
        {
            failure = "Xvfb did not come up";
            stop();
        }
    }

    ~XvfbServer() { stop(); }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !display.empty(); }
    /** ":N", the name to open. */
    const std::string& getDisplayName() const { return display; }
    const std::string& getFailure() const { return failure; }
    /** The server's process id while it runs, else -1. */
    pid_t getProcessId() const { return pid; }

    /** Ends the server at once, as a crash would (SIGKILL to its process id), and reaps it.
        Its clients' connections break; the display name stays for the record. */
    void killNow()
    {
        if (pid <= 0)
            return;
        stopWatchman();
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    /** Starts the shell that stops the server once this process has gone: it reads its
        standard input, the read end of a pipe whose write end only this process holds,
        until the end of the file, and then ends the server. On failure the server goes
        unwatched, as before there was a watchman. */
    void startWatchman()
    {
        int pipeEnds[2] = { -1, -1 };
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string serverId = std::to_string(pid);
        char* arguments[] = { const_cast<char*>("sh"), const_cast<char*>("-c"),
                              const_cast<char*>("while read -r line; do :; done; kill -TERM \"$1\""),
                              const_cast<char*>("xvfb-watchman"), serverId.data(), nullptr };
        if (posix_spawn(&watchman, "/bin/sh", &actions, nullptr, arguments, environ) != 0)
            watchman = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[0]);
        if (watchman > 0)
            watchmanPipe = pipeEnds[1];
        else
            close(pipeEnds[1]);
    }

    /** Ends the watchman before this object stops the server itself, so it never signals
        a process id that has been reaped (and may be another process's by then). */
    void stopWatchman()
    {
        if (watchman > 0)
        {
            ::kill(watchman, SIGKILL);
            waitpid(watchman, nullptr, 0);
            watchman = -1;
        }
        if (watchmanPipe >= 0)
        {
            close(watchmanPipe);
            watchmanPipe = -1;
        }
    }

    void stop()
    {
        if (pid <= 0)
            return;
        stopWatchman();
        kill(pid, SIGTERM);
        for (int i = 0; i < 50; ++i)
        {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return;
            }
            usleep(20000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
    pid_t watchman = -1;
    int watchmanPipe = -1;
    std::string display;
    std::string failure;
};
} // namespace d1framework

/*
 * Shows the framework's dialogs by spawning zenity with arguments for each kind of dialog and
 * reading its answer from standard output. run() is the one path every dialog takes: it spawns the
 * process through PATH, collects everything it writes, waits for it and returns its exit status.
 * Callers read status 0 as OK or yes and anything else as cancelled. runFilePanel splits the
 * answer into one path per line, and askText keeps it as one line of text. isAvailable walks PATH
 * itself so that a caller can check before any dialog is shown.
 */
#include "framework/gui/linux/ZenityDialogProvider.h"

#include "framework/foundation/Logging.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace d1framework
{
namespace
{
// Searched on PATH both by isAvailable and by posix_spawnp, and also passed as argv[0].
constexpr const char* programName = "zenity";
// One chosen path per line: a path may hold zenity's default separator "|".
constexpr const char* pathSeparator = "\n";

// Builds a single "--name=value" argument in UTF-8; no shell is involved, so the value needs no
// quoting.
std::string option(const char* name, const String& value)
{
    return std::string(name) + "=" + value.toUTF8();
}

/** zenity ends its answer with a line end that is not part of it. */
void dropLineEnd(std::string& text)
{
    // Drops only one trailing '\n': an answer of "abc\n\n" keeps "abc\n".
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
}
} // namespace

bool ZenityDialogProvider::isAvailable()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    const std::string folders(path);
    size_t start = 0;
    // The test is <= so that a trailing ':' still yields its empty last entry: PATH "a:" checks
    // "a/zenity" then "./zenity", and an empty PATH checks "./zenity" only.
    while (start <= folders.size())
    {
        // find gives npos for the last entry; min turns that into the string's end.
        const size_t end = std::min(folders.find(':', start), folders.size());
        // An empty entry of PATH means the current folder.
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        if (access((folder + "/" + programName).c_str(), X_OK) == 0)
            return true;
        // Steps past the ':'; after the last entry start passes size() and the loop ends.
        start = end + 1;
    }
    return false;
}

int ZenityDialogProvider::run(const std::vector<std::string>& arguments, std::string& output)
{
    output.clear();
    int answerPipe[2] = { -1, -1 };
    // O_CLOEXEC keeps both pipe ends out of the child except as the fd 1 that dup2 makes, so only
    // zenity's standard output holds the write end.
    if (pipe2(answerPipe, O_CLOEXEC) != 0)
        return -1;

    std::vector<char*> argv;
    // The strings behind argv belong to the caller's vector and outlive the spawn.
    argv.push_back(const_cast<char*>(programName));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The answer comes on standard output; GTK's chatter on standard error would land in
    // the host's log, so it goes nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, answerPipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, programName, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed at once, so that read reports end of file when
    // zenity exits; a kept copy would leave the read loop waiting forever.
    close(answerPipe[1]);
    if (spawned != 0)
    {
        close(answerPipe[0]);
        logMessage("Dialogs: zenity could not be started; the dialog is cancelled");
        return -1;
    }

    char buffer[4096];
    for (;;)
    {
        // Reads until end of file; a read interrupted by a signal is retried, and any other error
        // ends the answer with what has arrived so far.
        const ssize_t got = read(answerPipe[0], buffer, sizeof(buffer));
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(answerPipe[0]);

    int status = 0;
    // Retries a wait interrupted by a signal; any other failure means the child's status cannot be
    // learned.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1; // a host that reaps every child: the answer is unknown
    // A zenity ended by a signal gives -1, the same as one that never ran.
    if (!WIFEXITED(status))
        return -1;
    const int exitStatus = WEXITSTATUS(status);
    // Statuses other than 0 and 1 are logged but still returned, and every caller treats any
    // non-zero value as cancelled.
    if (exitStatus != 0 && exitStatus != 1)
        logMessage(("Dialogs: zenity failed with status " + std::to_string(exitStatus)
                    + "; the dialog is cancelled").c_str());
    return exitStatus;
}

std::vector<String> ZenityDialogProvider::runFilePanel(PanelKind kind, const String& initialName)
{
    std::vector<std::string> arguments { "--file-selection" };
    if (kind == PanelKind::openFiles)
    {
        arguments.push_back("--multiple");
        arguments.push_back(std::string("--separator=") + pathSeparator);
    }
    else if (kind == PanelKind::openDirectory)
    {
        arguments.push_back("--directory");
    }
    else if (kind == PanelKind::saveFile)
    {
        arguments.push_back("--save");
    }
    // An empty name adds no --filename, leaving the starting place to zenity.
    if (!initialName.isEmpty())
        arguments.push_back(option("--filename", initialName));

    std::string output;
    std::vector<String> paths;
    // Any non-zero status, including -1, gives an empty list, the same as a cancelled panel.
    if (run(arguments, output) != 0)
        return paths;
    size_t start = 0;
    // Splits on '\n' and skips empty pieces: "/a\n/b\n" gives "/a" and "/b", and the final line
    // end adds nothing.
    while (start < output.size())
    {
        const size_t end = std::min(output.find('\n', start), output.size());
        if (end > start)
            paths.emplace_back(output.substr(start, end - start).c_str());
        start = end + 1;
    }
    return paths;
}

void ZenityDialogProvider::showMessage(const String& title, const String& message)
{
    std::string output;
    run({ "--info", "--no-markup", option("--title", title), option("--text", message), "--ok-label=OK" }, output);
}

bool ZenityDialogProvider::askYesNo(const String& title, const String& message)
{
    std::string output;
    // Only status 0 (the YES button) counts as yes; NO, closing the dialog and a failed run all
    // give false.
    return run({ "--question", "--no-markup", option("--title", title), option("--text", message),
                 "--ok-label=YES", "--cancel-label=NO" },
               output)
           == 0;
}

bool ZenityDialogProvider::askText(const String& title, const String& defaultText, String& result)
{
    std::vector<std::string> arguments { "--entry", option("--title", title), option("--text", title),
                                         "--ok-label=OK", "--cancel-label=Cancel" };
    if (!defaultText.isEmpty())
        arguments.push_back(option("--entry-text", defaultText));
    std::string output;
    // result is left untouched unless zenity exits with 0.
    if (run(arguments, output) != 0)
        return false;
    dropLineEnd(output);
    result = String(output.c_str());
    return true;
}
} // namespace d1framework

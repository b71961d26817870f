#pragma once

// Checks that only hold where file modes bind the caller, for tests that may run as root.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace d1test
{
/** What runAsUnprivilegedUser answers when root could not give up its privileges. */
constexpr int cannotDropPrivileges = 125;

/** Runs check() where file modes bind the caller and answers its exit status (check()
    answers 0 for success, another small number saying what went wrong): here when this
    process is not root; else in a child process that gives up root for the unprivileged
    user and group 65534 (nobody) without supplementary groups, answering
    cannotDropPrivileges when that fails, -1 when the child could not be made or did not
    exit. Such a child reaches only folders open to everyone: a test's temporary folder under
    /tmp must be opened (mode 0755) before the child looks inside it. */
template <typename Check>
int runAsUnprivilegedUser(Check check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(cannotDropPrivileges);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace d1test

#pragma once

// Checks that only hold where file modes bind the caller, for tests that may run as root.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

namespace d1test
{
/** The unprivileged user and group a root test process becomes (nobody, nogroup). */
constexpr uid_t unprivilegedUser = 65534;
constexpr gid_t unprivilegedGroup = 65534;

/** What runAsUnprivilegedUser answers when root could not give up its privileges. */
constexpr int cannotDropPrivileges = 125;

/** Makes this process, which must be root, the unprivileged user and group with exactly the
    supplementary groups given (none by default); false when the system refuses. Allocates
    nothing, so a child forked from a process with threads may call it before an exec. */
inline bool becomeUnprivilegedUser(std::initializer_list<gid_t> supplementaryGroups = {})
{
    return ::setgroups(supplementaryGroups.size(), supplementaryGroups.begin()) == 0
           && ::setgid(unprivilegedGroup) == 0 && ::setuid(unprivilegedUser) == 0;
}

/** Runs check() where file modes bind the caller and answers its exit status (check()
    answers 0 for success, another small number saying what went wrong): here when this
    process is not root; else in a child process that gives up root for the unprivileged
    user and group without supplementary groups, answering cannotDropPrivileges when that
    fails, -1 when the child could not be made or did not exit. Such a child reaches only
    folders open to everyone: a test's temporary folder under /tmp must be opened (mode
    0755) before the child looks inside it. */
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
        if (!becomeUnprivilegedUser())
            ::_exit(cannotDropPrivileges);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace d1test

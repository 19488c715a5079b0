// The one test helper that needs the process and user calls of the system directly.
#include "tests/station/options/unprivileged_run.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr uid_t NobodyId = 65534;
}

std::optional<int> RunUnprivileged(const std::function<int()>& body, unsigned timeoutSeconds) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::alarm(timeoutSeconds);
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
                ::_exit(CannotDropPrivileges);
            if (::setuid(0) == 0) ::_exit(CannotDropPrivileges);  // root must be gone for good
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == CannotDropPrivileges) return std::nullopt;
    return WEXITSTATUS(status);
}

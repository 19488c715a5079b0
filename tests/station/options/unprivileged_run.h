// Runs a piece of a test in a child process under the unprivileged user "nobody", so that file
// permissions bind even when the tests run as root.
#pragma once

#include <functional>
#include <optional>

// The child's exit code from body, or nullopt when the process cannot drop to "nobody".
// With an effective user other than root the body runs in a child unchanged. The child is
// ended by an alarm after timeoutSeconds.
inline constexpr int CannotDropPrivileges = 77;
std::optional<int> RunUnprivileged(const std::function<int()>& body, unsigned timeoutSeconds = 30);

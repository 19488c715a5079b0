// The Windows Sockets numbers of the log lines for the codes the socket components report.
#include "platform/net/socket_error.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

namespace {

// One table row: a label for failure traces, the code passed in, and the number WindowsSocketsCode
// must return for it.
struct CodeRow {
    const char* name;
    int code;
    int expected;
};

TEST(WindowsSocketsCode, CodesOfTheSocketCallsAndTheResolverTakeTheirNumbers) {
    // The numbers as the Windows Sockets list gives them (WSAECONNREFUSED is 10061, ...).
    const CodeRow rows[] = {
        {"refused", ECONNREFUSED, 10061},
        {"reset", ECONNRESET, 10054},
        {"broken pipe: the peer's reset seen by a send", EPIPE, 10054},
        {"aborted", ECONNABORTED, 10053},
        {"timed out", ETIMEDOUT, 10060},
        {"host unreachable", EHOSTUNREACH, 10065},
        {"network unreachable", ENETUNREACH, 10051},
        {"network down", ENETDOWN, 10050},
        {"address in use", EADDRINUSE, 10048},
        {"address not available", EADDRNOTAVAIL, 10049},
        {"would block", EWOULDBLOCK, 10035},
        {"in progress", EINPROGRESS, 10036},
        {"not connected", ENOTCONN, 10057},
        {"no buffers", ENOBUFS, 10055},
        {"too many files", EMFILE, 10024},
        {"access", EACCES, 10013},
        {"interrupted", EINTR, 10004},
        {"host not found", EAI_NONAME, 11001},
        {"try again", EAI_AGAIN, 11002},
        {"no recovery", EAI_FAIL, 11003},
        {"none yet", 0, 0},
        {"a code with no number of its own stays", ENOENT, ENOENT},
    };
    // Every row is checked even after a failure, and SCOPED_TRACE adds row.name to each failure
    // message so the failing row can be told apart.
    for (const CodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows also pin the edge cases: EPIPE shares ECONNRESET's number, 0 stays 0, and
        // ENOENT, which has no entry, comes back unchanged.
        EXPECT_EQ(platform::net::WindowsSocketsCode(row.code), row.expected);
    }
}

}  // namespace

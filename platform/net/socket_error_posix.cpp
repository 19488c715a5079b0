#include "platform/net/socket_error.h"

#include <netdb.h>

#include <cerrno>

namespace platform::net {
namespace {

struct CodePair {
    int code;
    int windowsSockets;
};

// The errno values a socket call reports on Linux and the EAI_ values of the resolver, beside the
// numbers that name the same failure in the Windows Sockets list.
constexpr CodePair CodeTable[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    // The station never shuts a socket down half-way, so a broken pipe is the peer's reset seen
    // by a later send, which the Windows Sockets report as a reset too.
    {EPIPE, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
    {EAI_NONAME, 11001},
    {EAI_AGAIN, 11002},
    {EAI_FAIL, 11003},
    {EAI_NODATA, 11004},
    {EAI_FAMILY, 10047},
    {EAI_SOCKTYPE, 10044},
    {EAI_SERVICE, 10109},
    {EAI_BADFLAGS, 10022},
    {EAI_MEMORY, 8},
};

}  // namespace

int WindowsSocketsCode(int code) {
    // EWOULDBLOCK is EAGAIN on Linux; it is named for a system where it is not.
    if (code == EWOULDBLOCK) return 10035;
    for (const CodePair& pair : CodeTable)
        if (pair.code == code) return pair.windowsSockets;
    return code;
}

}  // namespace platform::net

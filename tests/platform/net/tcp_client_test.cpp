// The client component against a raw POSIX listener on 127.0.0.1.
#include "platform/net/tcp_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "tests/common/free_ports.h"

namespace {

using platform::net::SocketErrorKind;
using platform::net::TcpClient;
using platform::net::TcpConnectionPtr;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::RawListener;
using nettest::RawPeer;

// The fixture's handlers append every client event to `seen` in arrival order, so tests can
// compare the exact sequence; `received` collects the bytes that read events take.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.OnConnect = [this](const TcpConnectionPtr&) { seen.push_back("connect"); };
        client.OnWrite = [this](const TcpConnectionPtr&) { seen.push_back("write"); };
        client.OnDisconnect = [this](const TcpConnectionPtr&) { seen.push_back("disconnect"); };
        // Each read event takes at most 64 bytes; a result of 0 or -1 appends nothing.
        client.OnRead = [this](const TcpConnectionPtr& c) {
            seen.push_back("read");
            char buf[64];
            int n = c->ReceiveBuf(buf, sizeof buf);
            if (n > 0) received.append(buf, static_cast<size_t>(n));
        };
        // The handler keeps the kind and the code as they arrived, then clears the caller's code
        // through the reference; tests check only the recorded copies.
        client.OnError = [this](const TcpConnectionPtr&, SocketErrorKind kind, int& code) {
            seen.push_back("error");
            errorKind = kind;
            errorCode = code;
            code = 0;
        };
    }

    // Ignores order and repeats; tests compare `seen` itself when order or count matters.
    bool Saw(const std::string& event) const {
        for (const auto& e : seen) {
            if (e == event) return true;
        }
        return false;
    }

    // Connects to the listener and returns the accepted raw end.
    RawPeer ConnectToListener(const std::string& host = "127.0.0.1") {
        client.SetHost(host);
        client.SetPort(listener.Port());
        client.Open();
        // Stops on write or error so a refused attempt ends the wait early; if neither comes, a
        // default RawPeer is returned, which callers reject through Valid().
        if (!PumpUntil([&] { return Saw("write") || Saw("error"); })) return RawPeer();
        return listener.Accept(2000);
    }

    RawListener listener;
    TcpClient client;
    std::vector<std::string> seen;
    std::string received;
    // Starts as Send, so a later check for Connect passes only if the error handler actually ran.
    SocketErrorKind errorKind = SocketErrorKind::Send;
    int errorCode = 0;
};

struct HostCase {
    const char* name;
    const char* host;
};

// Lets gtest print the row's name in failure output instead of the struct's raw bytes.
void PrintTo(const HostCase& row, std::ostream* os) { *os << row.name; }

class ClientHosts : public ClientTest, public ::testing::WithParamInterface<HostCase> {};

// A dotted address and a name that must be resolved have to give the same result: no event inside
// Open, then connect followed by write once the loop runs.
TEST_P(ClientHosts, ConnectsThenWriteEventThenReadsAndSends) {
    client.SetHost(GetParam().host);
    client.SetPort(listener.Port());
    client.Open();
    EXPECT_TRUE(client.Active()) << "active while the attempt runs";
    EXPECT_TRUE(seen.empty()) << "no event inside Open";
    EXPECT_FALSE(client.Socket()->Connected());
    // Both events arrive only while the event loop is pumped, so the test waits for write, the
    // later of the two.
    ASSERT_TRUE(PumpUntil([&] { return Saw("write"); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"connect", "write"}));

    RawPeer peer = listener.Accept(2000);
    ASSERT_TRUE(peer.Valid());
    TcpConnectionPtr c = client.Socket();
    EXPECT_TRUE(c->Connected());
    EXPECT_GT(c->SocketHandle(), 0);
    EXPECT_EQ(c->RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(c->RemotePort(), listener.Port());
    // The client's local port equals the accepted raw end's remote port, which shows that both
    // describe the same connection.
    EXPECT_EQ(c->LocalPort(), peer.RemotePort());
    EXPECT_EQ(c->LocalAddress(), "127.0.0.1");

    peer.Send("xyz");
    // The read event runs only from the event loop, so pumping is needed before `received` can
    // fill.
    ASSERT_TRUE(PumpUntil([&] { return received == "xyz"; }));
    // SendBuf returns the count of bytes taken; on an empty socket all 5 fit.
    EXPECT_EQ(c->SendBuf("hello", 5), 5);
    EXPECT_EQ(peer.ReadExactly(5, 2000), "hello");
    EXPECT_FALSE(Saw("error"));
}

// The name generator turns each row's name into the test's suffix, e.g.
// ConnectsThenWriteEventThenReadsAndSends/dotted_address.
INSTANTIATE_TEST_SUITE_P(Rows, ClientHosts,
                         ::testing::Values(HostCase{"dotted_address", "127.0.0.1"},
                                           HostCase{"host_name_resolved_off_the_gui_thread", "localhost"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ClientTest, RefusedConnectionRaisesTheErrorEventOnly) {
    client.SetHost("127.0.0.1");
    // A free port has no listener, so the connect is refused.
    client.SetPort(FreeTcpPort());
    client.Open();
    ASSERT_TRUE(PumpUntil([&] { return Saw("error"); }));
    // The extra pumping gives a late connect, write or disconnect the chance to appear; the
    // sequence must stay error alone.
    PumpFor(100);
    EXPECT_EQ(seen, (std::vector<std::string>{"error"}));
    EXPECT_EQ(errorKind, SocketErrorKind::Connect);
    EXPECT_EQ(errorCode, ECONNREFUSED);
    EXPECT_FALSE(client.Active());
    int failedHandle = client.Socket()->SocketHandle();

    // The same client object is opened again after the failure and must then connect normally.
    seen.clear();
    RawPeer peer = ConnectToListener();
    ASSERT_TRUE(peer.Valid());
    EXPECT_EQ(seen, (std::vector<std::string>{"connect", "write"}));
    // The new attempt's handle is larger than the failed one's, so a handle is not reused.
    EXPECT_GT(client.Socket()->SocketHandle(), failedHandle);
}

struct ClientCloseCase {
    const char* name;
    bool localClose;
};

void PrintTo(const ClientCloseCase& row, std::ostream* os) { *os << row.name; }

class ClientDisconnect : public ClientTest, public ::testing::WithParamInterface<ClientCloseCase> {};

// A local Close raises disconnect before it returns, and a second Close raises nothing more; a
// peer close delivers the event through the loop.
TEST_P(ClientDisconnect, DisconnectEventComesOnce) {
    RawPeer peer = ConnectToListener();
    ASSERT_TRUE(peer.Valid());
    seen.clear();
    if (GetParam().localClose) {
        client.Close();
        EXPECT_EQ(seen, (std::vector<std::string>{"disconnect"})) << "raised before Close returns";
        client.Close();
    } else {
        peer.Close();
    }
    ASSERT_TRUE(PumpUntil([&] { return Saw("disconnect"); }));
    // Pumping on after the first disconnect gives any duplicate event time to show up.
    PumpFor(200);
    EXPECT_EQ(seen, (std::vector<std::string>{"disconnect"}));
    EXPECT_FALSE(client.Active());
    // A send on the ended connection returns -1 rather than throwing.
    EXPECT_EQ(client.Socket()->SendBuf("a", 1), -1);
    // When the raw end is still open, it must see the stream end within the wait.
    if (peer.Valid()) {
        EXPECT_TRUE(peer.WaitForEnd(2000));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientDisconnect,
                         ::testing::Values(ClientCloseCase{"local_close", true}, ClientCloseCase{"peer_close", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Covers both a literal address and a name that needs resolving: a Close during the attempt must
// leave the client inactive and raise no event later, neither connect nor error.
TEST_F(ClientTest, CloseDuringTheAttemptEndsItSilently) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        seen.clear();
        client.SetHost(host);
        client.SetPort(listener.Port());
        client.Open();
        client.Close();
        EXPECT_FALSE(client.Active()) << host;
        PumpFor(300);
        EXPECT_TRUE(seen.empty()) << host;
        listener.Accept(0);  // drop a handshake the kernel may have completed already
    }
}

}  // namespace

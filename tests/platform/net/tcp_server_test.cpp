// The server component against raw POSIX peers on 127.0.0.1.
#include "platform/net/tcp_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <ctime>
#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "platform/gui.h"
#include "tests/common/thread_usage.h"

namespace {

using platform::net::SocketError;
using platform::net::SocketErrorKind;
using platform::net::TcpConnectionPtr;
using platform::net::TcpServer;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::RawPeer;

// One error event as recorded: the connection's handle, the kind, and the code as it was before
// the handler cleared it.
struct ErrorSeen {
    int handle;
    SocketErrorKind kind;
    int code;
};

// Port 0 lets the system pick a free port, which BoundPort reports. The handlers record connects,
// disconnect handles, errors, and whether the connection was in the server's list while its event
// ran.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetPort(0);
        server.OnClientConnect = [this](const TcpConnectionPtr& c) {
            // True only if FindConnection already returns this very connection while the connect
            // event runs.
            listedAtConnect = server.FindConnection(c->SocketHandle()) == c;
            connects.push_back(c);
        };
        server.OnClientDisconnect = [this](const TcpConnectionPtr& c) {
            // Starts true and becomes false only if the connection can no longer be found while
            // the disconnect event runs; tests expect false.
            listedAtDisconnect = server.FindConnection(c->SocketHandle()) != nullptr;
            disconnects.push_back(c->SocketHandle());
        };
        server.OnClientError = [this](const TcpConnectionPtr& c, SocketErrorKind kind, int& code) {
            errors.push_back({c->SocketHandle(), kind, code});
            code = 0;
        };
        server.Open();
        ASSERT_TRUE(server.Active());
        ASSERT_NE(server.BoundPort(), 0);
    }

    // The peer argument is unused. The method waits until `connects` grows past its size at entry
    // and returns the newest connection, or nullptr on timeout.
    TcpConnectionPtr Accept(const RawPeer& peer) {
        (void)peer;
        size_t before = connects.size();
        if (!PumpUntil([&] { return connects.size() > before; })) return nullptr;
        return connects.back();
    }

    TcpServer server;
    std::vector<TcpConnectionPtr> connects;
    std::vector<int> disconnects;
    std::vector<ErrorSeen> errors;
    bool listedAtConnect = false;
    bool listedAtDisconnect = true;
};

TEST_F(ServerTest, AcceptedConnectionKnowsBothEndsAndIsListed) {
    RawPeer peer = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(listedAtConnect);
    EXPECT_TRUE(c->Connected());
    EXPECT_GT(c->SocketHandle(), 0);
    EXPECT_EQ(c->RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(c->RemotePort(), peer.LocalPort());
    EXPECT_EQ(c->LocalAddress(), "127.0.0.1");
    EXPECT_EQ(c->LocalPort(), server.BoundPort());
    EXPECT_EQ(server.ActiveConnections(), 1);
    EXPECT_EQ(server.Connections(0), c);
    // Connections is indexed from 0; with one connection, index 1 throws out_of_range rather than
    // returning null.
    EXPECT_THROW(server.Connections(1), std::out_of_range);
    // An unknown handle gives nullptr, not an exception.
    EXPECT_EQ(server.FindConnection(c->SocketHandle() + 1000), nullptr);
}

// What a read handler does with each event decides whether the next event comes.
struct ReadRuleCase {
    const char* name;
    int receivePerEvent;  // bytes asked for in each event; 0 a 0-byte receive; -1 no receive at all
    // The bounds on the number of read events during the pumping; leftWaiting is the ReceiveLength
    // expected afterwards.
    int minEvents;
    int maxEvents;
    int leftWaiting;
};

void PrintTo(const ReadRuleCase& row, std::ostream* os) { *os << row.name; }

class ServerReadRule : public ServerTest, public ::testing::WithParamInterface<ReadRuleCase> {};

// With "abc" sent: one byte per event gives exactly 3 events and nothing left; no receive gives
// one event with all 3 bytes still waiting; a 0-byte receive brings the event back each time (at
// least 3, no upper bound) while the bytes stay.
TEST_P(ServerReadRule, ReadEventsFollowTheReceives) {
    const ReadRuleCase& rule = GetParam();
    int events = 0;
    std::string got;
    server.OnClientRead = [&](const TcpConnectionPtr& c) {
        ++events;
        if (rule.receivePerEvent < 0) return;
        // 16 bytes is more than any row asks for (1 or 0).
        char buf[16];
        int n = c->ReceiveBuf(buf, rule.receivePerEvent);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    RawPeer peer = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    peer.Send("abc");
    PumpFor(300);
    EXPECT_GE(events, rule.minEvents);
    EXPECT_LE(events, rule.maxEvents);
    // ReceiveLength reports the pending bytes without taking them.
    EXPECT_EQ(c->ReceiveLength(), rule.leftWaiting);
    if (rule.receivePerEvent > 0) {
        EXPECT_EQ(got, "abc");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerReadRule,
    ::testing::Values(ReadRuleCase{"one_byte_per_event_each_byte_brings_its_event", 1, 3, 3, 0},
                      ReadRuleCase{"no_receive_one_event_and_the_bytes_stay", -1, 1, 1, 3},
                      ReadRuleCase{"zero_byte_receive_brings_the_event_again", 0, 3, INT_MAX, 3}),
    [](const auto& row) { return std::string(row.param.name); });

// After one event with no receive, no second event comes (the extra pumping checks this); a 0-byte
// ReceiveBuf with a null buffer returns 0 and asks for the event again, even outside the handler.
TEST_F(ServerTest, ZeroByteReceiveOutsideTheHandlerBringsTheEventBack) {
    int events = 0;
    server.OnClientRead = [&](const TcpConnectionPtr&) { ++events; };
    RawPeer peer = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    peer.Send("ab");
    ASSERT_TRUE(PumpUntil([&] { return events == 1; }));
    PumpFor(200);
    EXPECT_EQ(events, 1);

    EXPECT_EQ(c->ReceiveBuf(nullptr, 0), 0);
    EXPECT_TRUE(PumpUntil([&] { return events == 2; }));

    // From a worker the request is handed to the GUI thread.
    std::thread worker([&] { c->ReceiveBuf(nullptr, 0); });
    worker.join();
    EXPECT_TRUE(PumpUntil([&] { return events == 3; }));
    // Neither 0-byte receive took any of the two bytes.
    EXPECT_EQ(c->ReceiveLength(), 2);
}

TEST_F(ServerTest, IdleAndUnreadConnectionsCostNoCpu) {
    int events = 0;
    server.OnClientRead = [&](const TcpConnectionPtr&) { ++events; };  // leaves the bytes waiting
    // One connection never sends; the other sends bytes that its handler never reads. After that
    // single event, neither may keep waking the loop.
    RawPeer idle = RawPeer::Connect(server.BoundPort());
    ASSERT_NE(Accept(idle), nullptr);
    RawPeer unread = RawPeer::Connect(server.BoundPort());
    ASSERT_NE(Accept(unread), nullptr);
    unread.Send("waiting");
    ASSERT_TRUE(PumpUntil([&] { return events == 1; }));

    // The loop sleeps until the tick or a socket wakes it: the 5-ms tick wakes it about 100 times
    // in 500 ms, a watch that fires over and over thousands of times and for nearly all of its
    // CPU time. A loaded machine makes the wakes fewer, never more, and adds nothing to the
    // thread's own CPU time; the CPU bound leaves half the time for a slow (sanitized) build.
    QTimer tick;
    tick.start(5);
    const ThreadUsage before = ThreadUsageNow();
    int wakes = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        // WaitForMoreEvents blocks until something arrives, so each pass counts one wake of the
        // loop.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++wakes;
    }
    // The difference between two ThreadUsage samples gives the CPU milliseconds this thread used
    // in between.
    const double used = (ThreadUsageNow() - before).cpuMs;
    EXPECT_LT(wakes, 300) << "wakes over about 500 ms of pumping";
    EXPECT_LT(used, 250.0) << "ms of CPU over about 500 ms of pumping";
    EXPECT_EQ(events, 1);
}

// a's handler pumps during its first event. a's second byte must not start a nested event for a
// (depth stays 1), but b's event may run inside it. a's event comes again after the handler
// returns, which gives 2 events and gotA "12".
TEST_F(ServerTest, NoNestedReadEventForAConnectionWhoseHandlerPumps) {
    RawPeer peerA = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr a = Accept(peerA);
    RawPeer peerB = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr b = Accept(peerB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    std::map<int, int> depth, maxDepth, events;
    bool otherRanInside = false;
    std::string gotA;
    server.OnClientRead = [&](const TcpConnectionPtr& c) {
        int h = c->SocketHandle();
        ++events[h];
        // depth counts per handle the handlers now running (up on entry, down on exit); maxDepth
        // keeps the deepest nesting seen.
        maxDepth[h] = std::max(maxDepth[h], ++depth[h]);
        if (h == b->SocketHandle() && depth[a->SocketHandle()] > 0) otherRanInside = true;
        char byte;
        // One byte per event; only a's bytes are kept.
        if (c->ReceiveBuf(&byte, 1) == 1 && h == a->SocketHandle()) gotA += byte;
        if (h == a->SocketHandle() && events[h] == 1) {
            peerA.Send("2");
            peerB.Send("b");
            PumpFor(200);  // as the station's waits do
        }
        --depth[h];
    };
    peerA.Send("1");
    ASSERT_TRUE(PumpUntil([&] { return gotA == "12"; }));
    PumpFor(100);
    EXPECT_EQ(maxDepth[a->SocketHandle()], 1);
    EXPECT_EQ(events[a->SocketHandle()], 2);
    EXPECT_TRUE(otherRanInside) << "another connection's event runs inside the pumping handler";
}

enum class CloseWay { LocalClose, CloseTwice, PeerClose, CloseInOwnReadHandler, ServerClose };

struct DisconnectCase {
    const char* name;
    CloseWay way;
    bool raisedBeforeReturn;  // the disconnect event has run when the closing call returns
};

void PrintTo(const DisconnectCase& row, std::ostream* os) { *os << row.name; }

class ServerDisconnect : public ServerTest, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(ServerDisconnect, DisconnectEventComesOnceAndTheConnectionIsGone) {
    const DisconnectCase& row = GetParam();
    RawPeer peer = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    // When this handler runs, it closes its own connection twice and then pumps; afterwards the
    // test still reads c's state, so c must stay usable.
    server.OnClientRead = [&](const TcpConnectionPtr& conn) {
        char buf[8];
        conn->ReceiveBuf(buf, sizeof buf);
        conn->Close();
        conn->Close();
        // The station's waits go on pumping (deferred deletes included) after such a close.
        for (int i = 0; i < 20; ++i) platform::ProcessMessages();
    };
    switch (row.way) {
        case CloseWay::LocalClose:
            c->Close();
            break;
        case CloseWay::CloseTwice:
            c->Close();
            c->Close();
            break;
        case CloseWay::PeerClose:
            peer.Close();
            break;
        case CloseWay::CloseInOwnReadHandler:
            peer.Send("x");
            break;
        case CloseWay::ServerClose:
            server.Close();
            break;
    }
    // In the local_close, close_twice and server_close rows the event has already run when the
    // call returns; the other rows wait for the loop.
    if (row.raisedBeforeReturn) {
        EXPECT_EQ(disconnects.size(), 1u);
    }
    ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
    PumpFor(200);
    // Exactly one disconnect, even after two Close calls or a close inside the handler.
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0], c->SocketHandle());
    EXPECT_FALSE(listedAtDisconnect);
    EXPECT_EQ(server.ActiveConnections(), 0);
    EXPECT_FALSE(c->Connected());
    EXPECT_TRUE(errors.empty());
    char buf[4];
    // Once ended, sends and receives return -1 and nothing is pending.
    EXPECT_EQ(c->SendBuf("z", 1), -1);
    EXPECT_EQ(c->ReceiveBuf(buf, sizeof buf), -1);
    EXPECT_EQ(c->ReceiveLength(), 0);
    if (peer.Valid()) {
        EXPECT_TRUE(peer.WaitForEnd(2000));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerDisconnect,
                         ::testing::Values(DisconnectCase{"local_close", CloseWay::LocalClose, true},
                                           DisconnectCase{"close_twice", CloseWay::CloseTwice, true},
                                           DisconnectCase{"peer_close", CloseWay::PeerClose, false},
                                           DisconnectCase{"close_in_own_read_handler",
                                                          CloseWay::CloseInOwnReadHandler, false},
                                           DisconnectCase{"server_close", CloseWay::ServerClose, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ServerTest, SendTakesWhatFitsThenWouldBlockAndEveryByteArrivesOnce) {
    RawPeer peer = RawPeer::Connect(server.BoundPort(), 4096);
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    // Larger than the most a loopback send buffer grows to (4 MB by default).
    std::string data(16 * 1024 * 1024, '\0');
    // The byte value depends on the position, so a lost, repeated or reordered byte makes the
    // final comparison fail.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);

    // The send does not block: it takes only what the buffers hold, more than 0 but less than the
    // whole 16 MB.
    int first = c->SendBuf(data.data(), static_cast<int>(data.size()));
    EXPECT_GT(first, 0);
    EXPECT_LT(first, static_cast<int>(data.size())) << "the peer's window holds less than the whole buffer";
    size_t sent = static_cast<size_t>(first);
    // The system may move bytes on to the peer between two calls and make room for a few more;
    // once the window is full, a send takes nothing.
    int blocked = 0;
    for (int i = 0; i < 100; ++i) {
        blocked = c->SendBuf(data.data() + sent, static_cast<int>(data.size() - sent));
        if (blocked <= 0) break;
        sent += static_cast<size_t>(blocked);
    }
    // "Would block" is reported as -1, not as 0 and not as an exception.
    EXPECT_EQ(blocked, -1) << "a full window takes nothing";

    std::string received;
    // The reader drains on its own thread while this thread keeps sending; a -1 is retried after a
    // 1 ms sleep until everything is sent or 30 s have passed.
    std::thread reader([&] { received = peer.ReadExactly(data.size(), 30000); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sent < data.size() && std::chrono::steady_clock::now() < deadline) {
        int n = c->SendBuf(data.data() + sent, static_cast<int>(data.size() - sent));
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    reader.join();
    EXPECT_EQ(sent, data.size());
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size() << " bytes";
    // A zero-length send returns 0.
    EXPECT_EQ(c->SendBuf(data.data(), 0), 0);
}

enum class ResetMeets { Send, Receive, ReadWatch };

struct ResetCase {
    const char* name;
    ResetMeets meets;
    SocketErrorKind reportedKind;
};

void PrintTo(const ResetCase& row, std::ostream* os) { *os << row.name; }

class ServerReset : public ServerTest, public ::testing::WithParamInterface<ResetCase> {};

// The reset arrives while nothing pumps. A send or receive that meets it throws SocketError with
// ECONNRESET or EPIPE but raises no event inside the call. Pumping then delivers exactly one
// error, with that same code and the row's kind, followed by one disconnect.
TEST_P(ServerReset, PeerResetRaisesTheErrorOnceThenTheDisconnect) {
    const ResetCase& row = GetParam();
    RawPeer peer = RawPeer::Connect(server.BoundPort());
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    peer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reset arrives; no event runs

    int thrown = 0;
    char buf[8] = "abcdefg";
    try {
        // Each row runs at most one of these calls; the ReadWatch row runs neither.
        if (row.meets == ResetMeets::Send) c->SendBuf(buf, sizeof buf);
        if (row.meets == ResetMeets::Receive) c->ReceiveBuf(buf, sizeof buf);
    } catch (const SocketError& e) {
        thrown = e.Code();
    }
    if (row.meets == ResetMeets::ReadWatch) {
        // No call threw, so the code that the read watch must report is set to ECONNRESET here.
        thrown = ECONNRESET;
    } else {
        EXPECT_TRUE(thrown == ECONNRESET || thrown == EPIPE) << "thrown code " << thrown;
        EXPECT_TRUE(errors.empty()) << "the error event is not raised inside the failing call";
    }

    ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
    PumpFor(200);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].handle, c->SocketHandle());
    EXPECT_EQ(errors[0].kind, row.reportedKind);
    // The reported code equals the thrown one: an EPIPE from a send is reported as EPIPE.
    EXPECT_EQ(errors[0].code, thrown);
    EXPECT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(server.ActiveConnections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerReset,
    ::testing::Values(ResetCase{"send_meets_the_reset", ResetMeets::Send, SocketErrorKind::Send},
                      ResetCase{"receive_meets_the_reset", ResetMeets::Receive, SocketErrorKind::Receive},
                      ResetCase{"read_watch_meets_the_reset", ResetMeets::ReadWatch, SocketErrorKind::Receive}),
    [](const auto& row) { return std::string(row.param.name); });

// Across 40 connections, with the server reopened after 20 and with closes by either end, handles
// must be nonzero and strictly increasing.
TEST_F(ServerTest, HandlesAreNeverZeroAndNeverGivenTwice) {
    std::vector<int> handles;
    for (int i = 0; i < 40; ++i) {
        if (i == 20) {
            server.Close();
            server.Open();
        }
        RawPeer peer = RawPeer::Connect(server.BoundPort());
        TcpConnectionPtr c = Accept(peer);
        ASSERT_NE(c, nullptr);
        handles.push_back(c->SocketHandle());
        if (i % 2 == 0) {
            c->Close();
        } else {
            peer.Close();
            // Waits for the peer's close to take effect so the next round starts with this
            // connection ended.
            ASSERT_TRUE(PumpUntil([&] { return !c->Connected(); }));
        }
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_NE(handles[i], 0);
        if (i > 0) {
            EXPECT_GT(handles[i], handles[i - 1]) << "a later connection got an older handle";
        }
    }
}

TEST_F(ServerTest, CloseEndsTheLastAcceptedFirstAndStopsListening) {
    std::vector<RawPeer> peers;
    std::vector<int> accepted;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(RawPeer::Connect(server.BoundPort()));
        TcpConnectionPtr c = Accept(peers.back());
        ASSERT_NE(c, nullptr);
        accepted.push_back(c->SocketHandle());
    }
    int port = server.BoundPort();
    server.Close();
    // Close raises the disconnects before it returns, last accepted first: handles h0, h1, h2 give
    // h2, h1, h0.
    EXPECT_EQ(disconnects, (std::vector<int>{accepted[2], accepted[1], accepted[0]}));
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.ActiveConnections(), 0);
    // After Close nothing listens on the old port, so a raw connect there throws.
    EXPECT_THROW(RawPeer::Connect(port), std::runtime_error);
}

TEST_F(ServerTest, PortInUseIsReportedWithItsNumber) {
    nettest::RawListener other;
    TcpServer second;
    second.SetPort(other.Port());
    try {
        second.Open();
        ADD_FAILURE() << "Open on a port in use succeeded";
    } catch (const SocketError& e) {
        // The error keeps the system code and names the port in its message, e.g. "Cannot listen
        // on port 40000" for port 40000.
        EXPECT_EQ(e.Code(), EADDRINUSE);
        EXPECT_NE(std::string(e.what()).find("Cannot listen on port " + std::to_string(other.Port())),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(second.Active());

    // Opening on the fixture server's own bound port fails as well.
    TcpServer third;
    third.SetPort(server.BoundPort());
    EXPECT_THROW(third.Open(), SocketError);
}

// The server's end closes first and is left in TIME_WAIT; reopening on that port must still
// succeed at once, which on POSIX needs address reuse enabled on the listening socket.
TEST_F(ServerTest, ReopensAtOnceOnAPortLeftInTimeWait) {
    int port = server.BoundPort();
    RawPeer peer = RawPeer::Connect(port);
    TcpConnectionPtr c = Accept(peer);
    ASSERT_NE(c, nullptr);
    c->Close();  // the server's end closes first and waits in TIME_WAIT
    ASSERT_TRUE(peer.WaitForEnd(2000));
    peer.Close();
    // The short sleep lets the closing handshake finish before the server closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Close();
    server.SetPort(port);
    EXPECT_NO_THROW(server.Open());
    EXPECT_EQ(server.BoundPort(), port);
}

}  // namespace

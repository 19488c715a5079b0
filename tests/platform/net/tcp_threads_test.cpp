// Workers that send on, close and look up connections while the GUI thread runs the components.
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"

namespace {

using platform::net::SocketError;
using platform::net::TcpClient;
using platform::net::TcpConnectionPtr;
using platform::net::TcpServer;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::RawListener;
using nettest::RawPeer;

// Sends until the connection refuses, as a capture thread would; returns the bytes taken.
size_t SendUntilClosed(const TcpConnectionPtr& c) {
    // Sends in 512-byte chunks. It stops on a SocketError, or when a send takes nothing and the
    // connection is no longer connected; otherwise it sleeps 200 µs and tries again. It returns
    // the bytes that were accepted so the caller can compare them with what the peer got.
    const std::string chunk(512, 'q');
    size_t taken = 0;
    for (;;) {
        int n = 0;
        try {
            n = c->SendBuf(chunk.data(), static_cast<int>(chunk.size()));
        } catch (const SocketError&) {
            return taken;
        }
        if (n > 0) {
            taken += static_cast<size_t>(n);
        } else if (!c->Connected()) {
            return taken;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

enum class Side { ServerConnection, ClientConnection };

struct WorkerSendCase {
    const char* name;
    Side side;
};

void PrintTo(const WorkerSendCase& row, std::ostream* os) { *os << row.name; }

class WorkerSend : public ::testing::TestWithParam<WorkerSendCase> {};

// A worker sends until the GUI thread closes the connection in mid-stream. The sender must stop,
// every byte any SendBuf accepted must reach the peer, and exactly one disconnect must run.
TEST_P(WorkerSend, WorkerSendsWhileTheGuiThreadCloses) {
    TcpServer server;
    TcpClient client;
    RawListener listener;
    RawPeer peer;
    TcpConnectionPtr c;
    int disconnects = 0;
    if (GetParam().side == Side::ServerConnection) {
        server.OnClientConnect = [&](const TcpConnectionPtr& conn) { c = conn; };
        server.OnClientDisconnect = [&](const TcpConnectionPtr&) { ++disconnects; };
        server.Open();
        peer = RawPeer::Connect(server.BoundPort());
        ASSERT_TRUE(PumpUntil([&] { return c != nullptr; }));
    } else {
        bool written = false;
        client.OnWrite = [&](const TcpConnectionPtr&) { written = true; };
        client.OnDisconnect = [&](const TcpConnectionPtr&) { ++disconnects; };
        client.SetHost("127.0.0.1");
        client.SetPort(listener.Port());
        client.Open();
        ASSERT_TRUE(PumpUntil([&] { return written; }));
        peer = listener.Accept(2000);
        ASSERT_TRUE(peer.Valid());
        c = client.Socket();
    }

    // The peer drains on its own thread so sends keep finding room; the sender captures c by value
    // and so holds its own shared pointer.
    auto drained = std::async(std::launch::async, [&] { return peer.CountToEnd(20000); });
    auto sent = std::async(std::launch::async, [c] { return SendUntilClosed(c); });
    // Lets bytes flow for a while before the close.
    PumpFor(150);
    if (GetParam().side == Side::ServerConnection) {
        c->Close();
    } else {
        client.Close();
    }
    // The sender must return within 10 s of the close, so a closed connection has to refuse sends
    // rather than leave them waiting.
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(drained.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    size_t taken = sent.get();
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(drained.get(), taken) << "every byte a send took reaches the peer";
    PumpFor(100);
    EXPECT_EQ(disconnects, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, WorkerSend,
                         ::testing::Values(WorkerSendCase{"server_connection", Side::ServerConnection},
                                           WorkerSendCase{"client_connection", Side::ClientConnection}),
                         [](const auto& row) { return std::string(row.param.name); });

// A worker's Close makes further sends return -1 at once, but the disconnect event and the
// server's Close are handed to the GUI thread and run only when it pumps.
TEST(WorkerClose, CloseAskedByAWorkerRunsOnTheGuiThread) {
    TcpServer server;
    TcpConnectionPtr c;
    int disconnects = 0;
    QThread* disconnectThread = nullptr;
    server.OnClientConnect = [&](const TcpConnectionPtr& conn) { c = conn; };
    server.OnClientDisconnect = [&](const TcpConnectionPtr&) {
        ++disconnects;
        disconnectThread = QThread::currentThread();
    };
    server.Open();
    RawPeer peer = RawPeer::Connect(server.BoundPort());
    ASSERT_TRUE(PumpUntil([&] { return c != nullptr; }));

    int sendAfterClose = 0;
    std::thread worker([&] {
        c->Close();
        sendAfterClose = c->SendBuf("x", 1);
        server.Close();
    });
    worker.join();
    EXPECT_EQ(sendAfterClose, -1) << "a connection a worker closed takes no more bytes";
    EXPECT_EQ(disconnects, 0) << "nothing runs on the worker";
    // The server's Close from the worker is deferred as well, so the server is still active.
    EXPECT_TRUE(server.Active());

    ASSERT_TRUE(PumpUntil([&] { return disconnects == 1 && !server.Active(); }));
    PumpFor(100);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(disconnectThread, QThread::currentThread());
    EXPECT_TRUE(peer.WaitForEnd(2000));
}

// The worker walks the list by count and then index while the GUI thread adds and closes
// connections. An index past a shrunken list throws out_of_range, and a send on a closing
// connection may throw SocketError; both are swallowed so the walk continues.
TEST(WorkerLookup, WorkerWalksTheConnectionListWhileTheGuiThreadChangesIt) {
    TcpServer server;
    std::vector<TcpConnectionPtr> accepted;
    server.OnClientConnect = [&](const TcpConnectionPtr& conn) { accepted.push_back(conn); };
    server.Open();

    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::thread worker([&] {
        while (!stop) {
            int count = server.ActiveConnections();
            for (int i = 0; i < count; ++i) {
                try {
                    TcpConnectionPtr c = server.Connections(i);
                    // A lookup by handle must return the same object that the index gave.
                    if (server.FindConnection(c->SocketHandle()) == c) ++found;
                    c->SendBuf("p", 1);
                } catch (const std::out_of_range&) {
                    // the list shrank meanwhile
                } catch (const SocketError&) {
                }
            }
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20; ++round) {
        RawPeer peer = RawPeer::Connect(server.BoundPort());
        size_t before = accepted.size();
        ASSERT_TRUE(PumpUntil([&] { return accepted.size() > before; }));
        // A brief pump lets the worker meet the new connection before it is closed.
        PumpFor(5);
        accepted.back()->Close();
    }
    stop = true;
    worker.join();
    // Every round closed its connection, so none remain.
    EXPECT_EQ(server.ActiveConnections(), 0);
    EXPECT_GT(found.load(), 0);
}

}  // namespace

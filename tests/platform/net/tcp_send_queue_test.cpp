// Whole-message sends through a connection's outgoing queue, against a raw peer on 127.0.0.1
// whose receive buffer is small: no sender waits for the peer, the messages of two threads arrive
// whole and in each thread's order, a message the queue has no room for leaves no byte on the
// wire, and a reset met while bytes wait is reported once.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "platform/net/tcp_server.h"

namespace {

using platform::net::SocketErrorKind;
using platform::net::TcpConnectionPtr;
using platform::net::TcpServer;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::RawPeer;

constexpr size_t MessageSize = 100000;
constexpr int MessagesPerThread = 64;  // 12.8 MB in all: more than a loopback socket buffers

// Message `id`: its id in four bytes, then bytes that only that id gives.
std::string Message(uint32_t id) {
    std::string bytes(MessageSize, '\0');
    std::memcpy(bytes.data(), &id, sizeof id);
    for (size_t i = sizeof id; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + id * 17 + i / 253) & 0xFF);
    return bytes;
}

uint32_t IdOf(const std::string& stream, size_t at) {
    uint32_t id = 0;
    std::memcpy(&id, stream.data() + at, sizeof id);
    return id;
}

class SendQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetPort(0);
        server.OnClientConnect = [this](const TcpConnectionPtr& c) { connects.push_back(c); };
        server.OnClientDisconnect = [this](const TcpConnectionPtr&) { ++disconnects; };
        server.OnClientError = [this](const TcpConnectionPtr&, SocketErrorKind kind, int& code) {
            errors.emplace_back(kind, code);
            code = 0;
        };
        server.Open();
        ASSERT_TRUE(server.Active());
    }

    TcpConnectionPtr Accept() {
        if (!PumpUntil([&] { return !connects.empty(); })) return nullptr;
        return connects.back();
    }

    TcpServer server;
    std::vector<TcpConnectionPtr> connects;
    int disconnects = 0;
    std::vector<std::pair<SocketErrorKind, int>> errors;
};

TEST_F(SendQueueTest, TwoThreadsMessagesArriveWholeInOrderWithoutEitherWaiting) {
    RawPeer peer = RawPeer::Connect(server.BoundPort(), 4096);
    TcpConnectionPtr c = Accept();
    ASSERT_NE(c, nullptr);

    // Ids 0.. from the GUI thread, 1000.. from a worker, while the peer reads nothing.
    std::vector<int> workerResults;
    std::thread worker([&] {
        for (int i = 0; i < MessagesPerThread; ++i) {
            const std::string m = Message(1000 + i);
            workerResults.push_back(c->SendWhole(m.data(), static_cast<int>(m.size()), INT_MAX));
        }
    });
    for (int i = 0; i < MessagesPerThread; ++i) {
        const std::string m = Message(i);
        ASSERT_EQ(c->SendWhole(m.data(), static_cast<int>(m.size()), INT_MAX), static_cast<int>(m.size()));
    }
    worker.join();
    for (int result : workerResults) EXPECT_EQ(result, static_cast<int>(MessageSize));

    const auto queued = c->Queued();
    ASSERT_GT(queued.bytes, 0) << "every byte fitted the socket: the queue was never used";
    char probe = 'x';
    EXPECT_EQ(c->SendBuf(&probe, 1), -1) << "a plain send may not put a byte inside the queued messages";

    // A message the queue has no room for is refused whole: it holds far more than two already.
    const std::string refused = Message(7777);
    EXPECT_EQ(c->SendWhole(refused.data(), static_cast<int>(refused.size()), 2 * int(MessageSize)), -1);

    const size_t total = 2 * MessagesPerThread * MessageSize;
    std::string received;
    std::thread reader([&] { received = peer.ReadExactly(total, 60000); });
    // The GUI thread's write watch drains the queue; nobody sends meanwhile.
    PumpUntil([&] { return c->Queued().bytes == 0; }, 60000);
    reader.join();
    ASSERT_EQ(received.size(), total) << "bytes lost";
    PumpFor(100);
    EXPECT_EQ(peer.ReadSome(100), "") << "the refused message reached the wire";
    EXPECT_EQ(c->Queued().firstByte, -1);

    std::map<bool, uint32_t> nextOf = {{false, 0}, {true, 1000}};
    for (size_t at = 0; at < received.size(); at += MessageSize) {
        const uint32_t id = IdOf(received, at);
        ASSERT_TRUE(received.compare(at, MessageSize, Message(id)) == 0) << "message " << id << " cut at " << at;
        const bool fromWorker = id >= 1000;
        ASSERT_EQ(id, nextOf[fromWorker]) << "out of its thread's order";
        ++nextOf[fromWorker];
    }
    EXPECT_EQ(nextOf[false], uint32_t(MessagesPerThread));
    EXPECT_EQ(nextOf[true], uint32_t(1000 + MessagesPerThread));
    EXPECT_TRUE(errors.empty());
}

TEST_F(SendQueueTest, QueueKnowsItsOldestMessageAndAResetWhileBytesWaitIsReportedOnce) {
    RawPeer peer = RawPeer::Connect(server.BoundPort(), 4096);
    TcpConnectionPtr c = Accept();
    ASSERT_NE(c, nullptr);
    int sent = 0;
    while (c->Queued().bytes == 0 && sent < 200) {
        std::string m = Message(sent);
        m[0] = static_cast<char>(0x51);
        ASSERT_EQ(c->SendWhole(m.data(), static_cast<int>(m.size()), INT_MAX), static_cast<int>(m.size()));
        ++sent;
    }
    ASSERT_GT(c->Queued().bytes, 0);
    EXPECT_EQ(c->Queued().firstByte, 0x51);

    peer.Reset();
    ASSERT_TRUE(PumpUntil([&] { return disconnects > 0; }));
    PumpFor(200);
    // The write watch or the read watch meets the reset first; either reports it, once.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].second == ECONNRESET || errors[0].second == EPIPE) << errors[0].second;
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(c->Queued().bytes, 0) << "a closed connection keeps its queue";
    const std::string late = Message(1);
    EXPECT_EQ(c->SendWhole(late.data(), static_cast<int>(late.size()), INT_MAX), -1);
}

}  // namespace

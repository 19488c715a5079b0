// The send and read routines of both sides against raw loopback peers: the length limits, partial
// sends, sends to a peer that stops reading, unknown handles, short reads on a clock that runs out,
// and the order of a server reset.
#include <atomic>
#include <chrono>
#include <thread>

#include "station/net/command_codes.h"
#include "station/net/message_limits.h"
#include "tests/station/net/link_fixture.h"

namespace {

using TransportTest = LinkFixture;
// The raw server reads no more than its 4 KB receive buffer holds.
class RawServerTransportTest : public RawServerClientFixture {
protected:
    RawServerTransportTest() : RawServerClientFixture(4096) {}
};
using platform::net::TcpConnectionPtr;

int FirstHandle(TForm1& form) { return form.Link->ServerSocket1->Connections(0)->SocketHandle(); }

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST_F(TransportTest, SendLimitsAndUnknownHandles) {
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    const int handle = FirstHandle(*form);
    std::vector<uint8_t> big(MaxMessageLength + 1, 0x41);
    struct Row {
        const char* name;
        int handle;
        int length;
        int expected;
        const char* logLine;  // nullptr: no log line at all
    };
    const Row rows[] = {
        {"one byte over the limit", handle, MaxMessageLength + 1, -1, "SrvSendBuf: Too long Buf to send"},
        {"empty message", handle, 0, -1, "SrvSendBuf: Too short Buf to send"},
        {"handle no connection has", handle + 1000, 1, -1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        folder.Write("server.log", "");
        EXPECT_EQ(SrvSendBuf(row.handle, big.data(), row.length), row.expected);
        if (row.logLine != nullptr) {
            EXPECT_TRUE(Has(ServerLog(), row.logLine)) << ServerLog();
        } else {
            EXPECT_EQ(ServerLog(), "");
        }
    }
    uint8_t buffer[4];
    EXPECT_EQ(SrvReadBuf(handle + 1000, buffer, 4), -1);
    EXPECT_EQ(peer.ReadSome(200), "") << "a refused message reached the wire";

    const Row clientRows[] = {
        {"client: one byte over the limit", 0, MaxMessageLength + 1, -1, "CliSendBuf: Too long Buf to send"},
        {"client: empty message", 0, 0, -1, "CliSendBuf: Too short Buf to send"},
    };
    for (const Row& row : clientRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CliSendBuf(big.data(), row.length), row.expected);
        EXPECT_TRUE(Has(ClientLog(), row.logLine)) << ClientLog();
    }
}

TEST_F(TransportTest, LargestMessageGoesOutWholeThroughPartialSends) {
    const int port = OpenServer();
    const int before = form->Link->ServerSocket1->ActiveConnections();
    nettest::RawPeer peer = nettest::RawPeer::Connect(port, 4096);
    ASSERT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() > before; }));
    std::vector<uint8_t> message(MaxMessageLength);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::string received;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        received = peer.ReadExactly(message.size(), 10000);
        done = true;
    });
    EXPECT_EQ(SrvSendBuf(FirstHandle(*form), message.data(), static_cast<int>(message.size())),
              MaxMessageLength);
    // What the socket did not take goes out from the event loop as the peer reads.
    nettest::PumpUntil([&] { return done.load(); }, 15000);
    reader.join();
    ASSERT_EQ(received.size(), message.size());
    EXPECT_TRUE(std::equal(message.begin(), message.end(), received.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
}

// Full-size messages (code 81) to a peer that reads nothing, until one is not taken; the count of
// those taken. Then waits (in real time, bounded) until the peer's system takes no more bytes
// either: it may take a little more at first as it packs what it holds.
// Returns how long it has been still, in seconds.
double WaitUntilStill(const TcpConnectionPtr& connection) {
    double moved = connection->Queued().movedAt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto still = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - still < std::chrono::milliseconds(1500)) {
        nettest::PumpFor(100);
        const double now = connection->Queued().movedAt;
        if (now != moved) {
            moved = now;
            still = std::chrono::steady_clock::now();
        }
    }
    return (platform::MonotonicNow() - connection->Queued().movedAt) * SecondsPerDay;
}

int SendUntilRefused(const std::function<int(const uint8_t*, int)>& send) {
    std::vector<uint8_t> message(MaxMessageLength, 0x51);
    int taken = 0;
    while (taken < 1000 && send(message.data(), MaxMessageLength) == MaxMessageLength) ++taken;
    return taken;
}

// Each message is taken at once, however little the peer reads, until its queue is full: the
// message it refuses drops that peer (a stranger's connection alone), once, after the event loop
// has run; the refusals that came before the drop are one line and a count.
TEST_F(TransportTest, PeerWhoseFullQueueRefusesAMessageIsDroppedOnceWithItsRefusalsCounted) {
    const int port = OpenServer();
    const int before = form->Link->ServerSocket1->ActiveConnections();
    nettest::RawPeer peer = nettest::RawPeer::Connect(port, 4096);
    ASSERT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() > before; }));
    const int handle = FirstHandle(*form);
    const TcpConnectionPtr connection = ServerConnection(handle);
    int taken = 0;
    {
        // A caller under the send lock gets no pumping: the drop waits for the event loop.
        platform::CriticalSectionGuard sending(SrvSendLock);
        taken = SendUntilRefused([&](const uint8_t* m, int n) { return SrvSendBuf(handle, m, n); });
        const std::vector<uint8_t> again(MaxMessageLength, 0x51);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(SrvSendBuf(handle, again.data(), MaxMessageLength), -1);
        EXPECT_EQ(form->Link->ServerSocket1->ActiveConnections(), before + 1) << "dropped under its caller's lock";
    }
    EXPECT_GT(taken, 1);
    EXPECT_GE(connection->Queued().bytes, MaxMessageLength) << "a full announcement file does not fit the queue";
    ASSERT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() == before; }))
        << ServerLog();
    nettest::PumpFor(200);
    const std::string log = ServerLog();
    // The line once, then its count before the drop's own lines.
    EXPECT_EQ(Count(log, "SrvSendBuf: Send error (Sent<0) command 81 to Unknown"), 2) << log;
    const size_t counted = log.find("SrvSendBuf: Send error (Sent<0) command 81 to Unknown (repeated 4 times)");
    ASSERT_NE(counted, std::string::npos) << log;
    EXPECT_LT(log.find("SrvSendBuf: Send error (Sent<0) command 81 to Unknown"), counted) << log;
    EXPECT_LT(counted, log.find("CLI_Disconn: Unknown")) << log;
    EXPECT_EQ(Count(log, "CLI_Disconn: Unknown"), 1) << log;
    EXPECT_FALSE(Has(log, "TCPServerReset")) << "a peer that never logged in took the server down:\n" << log;
    EXPECT_TRUE(form->Link->ServerSocket1->Active());
    // The bytes taken before the close may still arrive; then the end.
    EXPECT_GT(peer.CountToEnd(10000), 0u);
}

// A queue within its bound that stops moving: once it has stood still for IoTimeLimit even a byte
// is not taken, and the 0.5 s tick drops the peer, also while a read event is in progress.
TEST_F(TransportTest, PeerWhoseQueueStandsStillIsDroppedByTheReadTickWhateverElseRuns) {
    ShiftedClock clock;
    const int port = OpenServer();
    const int before = form->Link->ServerSocket1->ActiveConnections();
    nettest::RawPeer peer = nettest::RawPeer::Connect(port, 4096);
    ASSERT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() > before; }));
    const int handle = FirstHandle(*form);
    const TcpConnectionPtr connection = ServerConnection(handle);
    std::vector<uint8_t> message(MaxMessageLength, 0x51);
    ASSERT_EQ(SrvSendBuf(handle, message.data(), MaxMessageLength), MaxMessageLength);
    const double still = WaitUntilStill(connection);
    ASSERT_GT(connection->Queued().bytes, 0);
    folder.Write("server.log", "");
    SrvReadIdle = 0;  // as inside another peer's read event
    clock.SetSeconds(IoTimeLimit * SecondsPerDay - still - 0.5);
    form->Link->Timer4Timer();
    EXPECT_EQ(form->Link->ServerSocket1->ActiveConnections(), before + 1)
        << "dropped before its queue stood still for the limit";
    clock.SetSeconds(IoTimeLimit * SecondsPerDay - still + 0.5);
    form->Link->Timer4Timer();
    SrvReadIdle = 1;
    const std::string log = ServerLog();
    const size_t stalled = log.find("SrvSendBuf: Send error (Sent<0) command 81 to Unknown");
    ASSERT_NE(stalled, std::string::npos) << log;
    EXPECT_LT(stalled, log.find("CLI_Disconn: Unknown")) << log;
    EXPECT_EQ(form->Link->ServerSocket1->ActiveConnections(), before);
    EXPECT_FALSE(Has(log, "TCPServerReset")) << log;
    EXPECT_GT(peer.CountToEnd(10000), 0u);
}

TEST_F(RawServerTransportTest, ClientSendsToAServerThatStopsReadingStallThenItReconnects) {
    ShiftedClock clock;
    Connect();
    CliLoggedIn = 1;
    const int taken = SendUntilRefused([](const uint8_t* m, int n) { return CliSendBuf(m, n); });
    EXPECT_GT(taken, 1);
    EXPECT_TRUE(Has(ClientLog(), "CliSendBuf: Send error (Sent<0) command 81")) << ClientLog();
    const double still = WaitUntilStill(form->Link->ClientSocket1->Socket());
    folder.Write("client.log", "");
    clock.SetSeconds(IoTimeLimit * SecondsPerDay - still + 0.5);
    form->Link->Timer2Timer();
    const std::string log = ClientLog();
    const size_t line = log.find("CliSendBuf: Send error (Sent<0) command 81");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_LT(line, log.find("TCPClientReconnect")) << log;
    EXPECT_EQ(CliLoggedIn, 0);
    EXPECT_GT(server.CountToEnd(10000), 0u);
}

TEST_F(TransportTest, SocketErrorsAreLoggedWithTheirWindowsSocketsNumbers) {
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    peer.Reset();
    ASSERT_TRUE(nettest::PumpUntil([&] { return Has(ServerLog(), "SRV_CliError: Try closing: "); })) << ServerLog();
    EXPECT_TRUE(Has(ServerLog(), " ERR=10054")) << ServerLog();

    int refusing = 0;
    {
        nettest::RawListener gone;
        refusing = gone.Port();
    }
    ServerMode = 0;
    form->Link->ClientSocket1->SetHost("127.0.0.1");
    form->Link->ClientSocket1->SetPort(refusing);
    form->Link->ClientSocket1->Open();
    ASSERT_TRUE(nettest::PumpUntil([&] { return Has(ClientLog(), "CLI_Error: Closing"); })) << ClientLog();
    EXPECT_TRUE(Has(ClientLog(), "CLI_Error: Closing10061")) << ClientLog();
}

TEST_F(TransportTest, ShortReadEndsAtTheTimeLimitAndClosesTheConnection) {
    ShiftedClock clock;
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    const int handle = FirstHandle(*form);
    form->Link->ServerSocket1->OnClientRead = {};  // the bytes are for the routine, not the read event
    peer.Send("ab");
    nettest::PumpFor(100);
    clock.StepPerReading(0.5);  // the limit of 7.776 s passes after some 16 attempts
    uint8_t buffer[5] = {};
    EXPECT_EQ(SrvReadBuf(handle, buffer, 5), 2);
    clock.StepPerReading(0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
    EXPECT_TRUE(Has(ServerLog(), "SrvReadBuf: Not complete Reading Unknown")) << ServerLog();
    EXPECT_TRUE(peer.WaitForEnd(2000));
    EXPECT_EQ(MaxAb(), 0) << "the closed connection kept its slot";
}

TEST_F(TransportTest, CompleteReadStampsTheSlotAndAReadOfNothingCompletesAtOnce) {
    ShiftedClock clock;
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    const int handle = FirstHandle(*form);
    clock.SetSeconds(30);
    const double expected = platform::MonotonicNow();
    uint8_t none = 0;
    EXPECT_EQ(SrvReadBuf(handle, &none, 0), 0);
    platform::ReadGuard guard(AbonLock);
    EXPECT_NEAR(stABONx[1].LastRead, expected, 1.0 / SecondsPerDay);
}

TEST_F(TransportTest, ServerResetClosesTheLastConnectionFirstAndReopensTheListener) {
    const int port = OpenServer();
    std::vector<nettest::RawPeer> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(ConnectPeer(port));
    std::vector<int> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(form->Link->ServerSocket1->Connections(i)->SocketHandle());
    folder.Write("server.log", "");
    TCPServerReset();
    const std::string log = ServerLog();
    size_t at = 0;
    for (int i = 2; i >= 0; --i) {
        const std::string line = "CLI_Disconn: Unknown : 127.0.0.1 H: " + std::to_string(handles[i]);
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " not after the previous close:\n" << log;
        at = found;
    }
    EXPECT_TRUE(Has(log, "TCPServerReset: Disconn: 3")) << log;
    for (nettest::RawPeer& peer : peers) EXPECT_TRUE(peer.WaitForEnd(1000));
    EXPECT_TRUE(form->Link->ServerSocket1->Active()) << "the listener was not reopened in server mode";
    EXPECT_EQ(MaxAb(), 0);

    ServerMode = 0;
    StayServerOn = 0;
    TCPServerReset();
    EXPECT_FALSE(form->Link->ServerSocket1->Active()) << "a client station reopened the listener";
}

}  // namespace

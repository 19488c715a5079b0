// The client's side of the store-and-forward hand-over and of the file send, against a raw server
// on 127.0.0.1 (TCP) and a plain UDP socket standing in for the server's end of the audio link.
#include <QLabel>
#include <QTimer>

#include <cctype>
#include <functional>
#include <thread>
#include <optional>
#include <vector>

#include "platform/gui.h"
#include "platform/net/udp.h"
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/reception.h"
#include "station/audio/transmission.h"
#include "station/net/file_send.h"
#include "station/net/store_forward.h"
#include "station/net/udp_link.h"
#include "tests/common/row_name.h"
#include "tests/station/net/link_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of InRecBuffer as the transmitting side stores it: silence, or a code with a block.
Bytes Record(uint8_t code, uint8_t seed) {
    Bytes record{code};
    if (code != 2)
        for (int i = 0; i < 65; ++i) record.push_back(uint8_t(seed + i * 3));
    return record;
}

// A plain socket on 127.0.0.1 that the station's socket is connected to, as the hello or its echo
// leaves it; also empties InRecBuffer and lets audio go out.
int ConnectToFarEnd(int stationSocket) {
    int far = 0;
    EXPECT_EQ(platform::udp::Create(far), 0);
    EXPECT_EQ(platform::udp::Bind(far, {0x7F000001u, 0}), 0);
    platform::udp::Endpoint farEnd;
    EXPECT_EQ(platform::udp::LocalEndpoint(far, farEnd), 0);
    EXPECT_EQ(platform::udp::Connect(stationSocket, farEnd), 0);
    AudioSendEnabled = 1;
    InRecBuffer->ResetWriter();
    InRecBuffer->ResetReader();
    InRecBuffer->Live = 0;
    return far;
}

class StoreForwardTest : public RawServerClientFixture {
protected:
    StoreForwardTest() {
        OutBlockSize = 65;
        Connect();
        server.Send("\x4C");  // R_PASSWORD_OK
        EXPECT_TRUE(nettest::PumpUntil([] { return CliLoggedIn == 1; }));
        // Socket 2 connected to a plain socket, as the echo of the hello leaves it.
        EXPECT_EQ(UDPOpenSocket2(), 0);
        far_ = ConnectToFarEnd(UdpSocket2);
        UdpLink2 = 1;
        InRecBufferSending = 0;
    }
    ~StoreForwardTest() override {
        UDPCloseSocket2();
        platform::udp::Close(far_);
    }

    std::vector<Bytes> Store(const std::vector<uint8_t>& codes) {
        std::vector<Bytes> records;
        for (size_t k = 0; k < codes.size(); ++k) {
            records.push_back(Record(codes[k], uint8_t(k * 11)));
            const Bytes& r = records.back();
            InRecBuffer->Append(r.data(), r.size() > 1 ? r.data() + 1 : nullptr, int(r.size()) - 1);
        }
        return records;
    }
    // Every datagram that reached the far end.
    std::vector<Bytes> Datagrams() {
        std::vector<Bytes> got;
        Bytes buffer(2000);
        platform::udp::Endpoint from;
        nettest::PumpFor(50);
        for (int size; (size = platform::udp::ReceiveFrom(far_, buffer.data(), int(buffer.size()), from)) >= 0;)
            got.emplace_back(buffer.begin(), buffer.begin() + size);
        return got;
    }

    int far_ = 0;
};

struct HandOverRow {
    std::string name;
    std::vector<uint8_t> codes;  // the stored records
    std::function<void()> before;
    int result;
    std::string radioCommand;    // what the server's TCP end reads
    int datagrams;               // the first this many records arrive, in order ...
    bool closed;                 // ... and then the end of the hand-over, R_FINISH
    bool emptied;                // the buffer was emptied (and live sending resumes)
    uint8_t live;                // RecBuffer2.Live afterwards
};

class ClientHandOver : public StoreForwardTest, public ::testing::WithParamInterface<HandOverRow> {};

TEST_P(ClientHandOver, SendsTheStoredRecordsAfterTheRadioCommand) {
    const HandOverRow& row = GetParam();
    const std::vector<Bytes> records = Store(row.codes);
    if (row.before) row.before();
    EXPECT_EQ(SendTCPInRecBuffer(), row.result);
    Recording = 0;
    EXPECT_EQ(server.ReadSome(300), row.radioCommand);
    std::vector<Bytes> expected(records.begin(), records.begin() + row.datagrams);
    if (row.closed) expected.push_back({255});
    EXPECT_EQ(Datagrams(), expected);
    EXPECT_EQ(InRecBuffer->Live.load(), row.live);
    EXPECT_EQ(InRecBuffer->WriteCount(), row.emptied ? 0 : int(row.codes.size()));
    EXPECT_EQ(InRecBufferSending, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClientHandOver,
    ::testing::Values(
        HandOverRow{"five records are only emptied", {1, 2, 1, 4, 2}, nullptr, 0, "", 0, false, true, 1},
        HandOverRow{"six records send all but the last", {1, 2, 1, 1, 4, 2}, nullptr, 5, "\x0C", 5, true, true, 1},
        HandOverRow{"muted audio reads and skips every record", {1, 1, 2, 1, 1, 4, 2}, [] { AudioSendEnabled = 0; },
                    6, "", 0, false, true, 1},
        HandOverRow{"live already: nothing is sent or emptied", {1, 1, 2, 1, 1, 4}, [] { InRecBuffer->Live = 1; }, 0,
                    "", 0, false, false, 1},
        // The last record is the newest block of a transmission still being stored: it goes too,
        // and the transmission goes on live without an end.
        HandOverRow{"a transmission being stored sends every record and goes on live", {1, 2, 1, 1, 1, 1},
                    [] { Recording = 1; }, 6, "\x0C", 6, false, true, 1}),
    RowName{});

TEST_F(StoreForwardTest, ClientNotLoggedInKeepsTheRecordsAndReconnects) {
    Store({1, 1, 2, 1, 1, 4, 2});
    CliLoggedIn = 0;
    EXPECT_EQ(SendTCPInRecBuffer(), 1);
    EXPECT_TRUE(Datagrams().empty());
    EXPECT_EQ(InRecBuffer->WriteCount(), 7) << "kept for the next link-up";
    EXPECT_EQ(InRecBuffer->Live, 0);
    EXPECT_TRUE(server.WaitForEnd(3000)) << "the client dropped its connection to reconnect";
}

TEST_F(StoreForwardTest, RecordsAppendedDuringTheHandOverGoInTheSameRun) {
    const std::vector<Bytes> stored = Store({1, 2, 1, 1, 4, 2});
    // The hand-over runs on this thread, which pumps its events while it waits between records:
    // the posted step runs in the first of those waits, however late this thread is scheduled, and
    // appends from a worker as the capture thread does.
    bool appendedAfterTheFirstRecord = false;
    QTimer::singleShot(0, [&] {
        appendedAfterTheFirstRecord = platform::udp::BytesWaiting(far_) > 0;
        std::thread capture([] {
            const uint8_t silence = 2;
            for (int k = 0; k < 3; ++k) InRecBuffer->Append(&silence, nullptr, 0);
        });
        capture.join();
    });
    const int handed = SendTCPInRecBuffer();
    ASSERT_TRUE(appendedAfterTheFirstRecord) << "the records were not appended while the hand-over waited";
    EXPECT_EQ(handed, 8) << "all but the last of the nine";
    const std::vector<Bytes> got = Datagrams();
    ASSERT_EQ(got.size(), 9u) << "eight records and the end";
    EXPECT_EQ(got.back(), Bytes{255});
    EXPECT_EQ(InRecBuffer->WriteCount(), 0);
}

// The server's side: a peer logged in over TCP, UDP socket 1 connected to a plain socket.
class ServerHandOver : public LinkFixture {
protected:
    ServerHandOver() {
        OutBlockSize = 65;
        UDPCloseSocket1();
        LocalIP = "127.0.0.1";
        Port2 = 0;
        OpenServer();
        peer = ConnectPeer(form->Link->ServerSocket1->BoundPort());
        peer.Send(Nicpass("007", "PASSWRD1"));
        const std::string rIp = std::string("\xE9\x09", 2) + "127.0.0.1";
        EXPECT_EQ(PumpAndRead(peer, 1 + rIp.size(), 3000), "\x4C" + rIp);
        far_ = ConnectToFarEnd(UdpSocket1);
        UdpLink1 = 1;
    }
    ~ServerHandOver() override {
        UDPCloseSocket1();
        platform::udp::Close(far_);
    }
    int Datagrams() {
        Bytes buffer(2000);
        platform::udp::Endpoint from;
        int count = 0;
        nettest::PumpFor(50);
        while (platform::udp::ReceiveFrom(far_, buffer.data(), int(buffer.size()), from) >= 0) ++count;
        return count;
    }

    nettest::RawPeer peer;
    int far_ = 0;
};

TEST_F(ServerHandOver, SixRecordsGoAfterTheRadioCommandToTheLoggedInPeer) {
    const uint8_t silence = 2;
    for (int k = 0; k < 6; ++k) InRecBuffer->Append(&silence, nullptr, 0);
    EXPECT_EQ(SendTCPInRecBuffer(), 5);
    EXPECT_EQ(PumpAndRead(peer, 1, 1000), "\x0C");
    EXPECT_EQ(Datagrams(), 6) << "five records and the end";
    EXPECT_EQ(InRecBuffer->WriteCount(), 0);
    EXPECT_EQ(InRecBuffer->Live, 1);
}

TEST_F(ServerHandOver, LinkDownAtTheFirstRecordKeepsTheRecordsForTheNextLinkUp) {
    const uint8_t silence = 2;
    for (int k = 0; k < 6; ++k) InRecBuffer->Append(&silence, nullptr, 0);
    UdpLink1 = 0;
    EXPECT_EQ(SendTCPInRecBuffer(), 1);
    EXPECT_EQ(PumpAndRead(peer, 1, 300), "");
    EXPECT_EQ(Datagrams(), 0);
    EXPECT_EQ(InRecBuffer->WriteCount(), 6);
    EXPECT_EQ(InRecBuffer->Live, 0);
    UdpLink1 = 1;
    EXPECT_EQ(SendTCPInRecBuffer(), 5) << "the next link-up starts again from the first record";
    EXPECT_EQ(Datagrams(), 6) << "five records and the end";
}

TEST_F(ServerHandOver, LinkLostAfterTheFirstRecordGivesTheRestUp) {
    const uint8_t silence = 2;
    for (int k = 0; k < 8; ++k) InRecBuffer->Append(&silence, nullptr, 0);
    // Runs in the hand-over's first pause, right after the first record went out.
    QTimer::singleShot(0, [] { UdpLink1 = 0; });
    EXPECT_EQ(SendTCPInRecBuffer(), 7);
    EXPECT_EQ(Datagrams(), 1);
    EXPECT_EQ(InRecBuffer->WriteCount(), 0) << "the records after the first are given up";
    EXPECT_EQ(InRecBuffer->Live, 1);
}

// A second peer logged in beside the first, its login having opened socket 1 afresh, and the
// socket linked as before: one far end, two logged-in peers.
TEST_F(ServerHandOver, TwoLoggedInPeersGetTheRadioCommandAndTheLinkGetsEachRecordOnce) {
    UDPCloseSocket1();
    platform::udp::Close(far_);
    nettest::RawPeer second = ConnectPeer(form->Link->ServerSocket1->BoundPort());
    second.Send(Nicpass("008", "PASSWRD2"));
    const std::string rIp = std::string("\xE9\x09", 2) + "127.0.0.1";
    ASSERT_EQ(PumpAndRead(second, 1 + rIp.size(), 3000), "\x4C" + rIp);
    far_ = ConnectToFarEnd(UdpSocket1);
    UdpLink1 = 1;

    std::vector<Bytes> records;
    for (const uint8_t code : {1, 2, 1, 1, 4, 2}) {
        records.push_back(Record(code, uint8_t(records.size() * 11)));
        const Bytes& r = records.back();
        InRecBuffer->Append(r.data(), r.size() > 1 ? r.data() + 1 : nullptr, int(r.size()) - 1);
    }
    EXPECT_EQ(SendTCPInRecBuffer(), 5);
    EXPECT_EQ(PumpAndRead(peer, 1, 1000), "\x0C");
    EXPECT_EQ(PumpAndRead(second, 1, 1000), "\x0C");
    std::vector<Bytes> expected(records.begin(), records.begin() + 5);
    expected.push_back({255});
    nettest::PumpFor(50);
    std::vector<Bytes> got;
    Bytes buffer(2000);
    platform::udp::Endpoint from;
    for (int size; (size = platform::udp::ReceiveFrom(far_, buffer.data(), int(buffer.size()), from)) >= 0;)
        got.emplace_back(buffer.begin(), buffer.begin() + size);
    EXPECT_EQ(got, expected) << "five records and the end, each once";
}

struct FileRow {
    std::string name;
    size_t size;        // bytes of "adv.ad"; 0 with exists false means no file
    bool exists;
    bool linked;
    bool result;
    size_t messageSize; // what the server's TCP end reads
};

class ClientFileSend : public StoreForwardTest, public ::testing::WithParamInterface<FileRow> {};

TEST_P(ClientFileSend, SendsTheFileAsOneR_FILE) {
    const FileRow& row = GetParam();
    std::string data;
    for (size_t i = 0; i < row.size; ++i) data.push_back(char('a' + i % 26));
    if (row.exists) folder.Write("adv.ad", data);
    UdpLink2 = row.linked ? 1 : 0;
    EXPECT_EQ(SendFile("adv.ad"), row.result);
    const std::string got = server.ReadExactly(row.messageSize, 3000);
    EXPECT_TRUE(server.ReadSome(100).empty()) << "nothing more";
    ASSERT_EQ(got.size(), row.messageSize);
    if (row.messageSize == 0) return;
    const uint32_t n = row.size + 7;
    std::string expected = "\xE7";
    for (int shift = 0; shift < 32; shift += 8) expected.push_back(char(n >> shift));
    expected += std::string("\x06") + "adv.ad" + data;
    EXPECT_TRUE(got == expected) << "the message differs from its layout";
    EXPECT_TRUE(Has(ClientLog(), "send Fi Le = " + std::to_string(n)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClientFileSend,
    ::testing::Values(FileRow{"file of 100 bytes: 112-byte message with N = 107", 100, true, true, true, 112},
                      FileRow{"empty file sends nothing", 0, true, true, false, 0},
                      FileRow{"missing file sends nothing", 0, false, true, false, 0},
                      FileRow{"no link sends nothing", 100, true, false, false, 0},
                      FileRow{"message of 114509 bytes still goes", 114497, true, true, true, 114509},
                      FileRow{"message of 114510 bytes is refused", 114498, true, true, false, 0}),
    RowName{});

}  // namespace

// A station window with its two socket components in a fresh folder, for the in-process tests of
// the TCP link: logs in the folder, a server listening on a free loopback port, the link's state
// at its load values, and a monotonic clock the test can move forward.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "platform/net/udp.h"
#include "station/net/link.h"
#include "station/net/tcp_link.h"
#include "station/audio/capture.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/ui/main_form.h"
#include "station/audio/announcements.h"
#include "station/audio/buffers.h"
#include "station/audio/reception.h"
#include "station/audio/rec_buffer.h"
#include "station/net/commands.h"
#include "station/radio/ptt.h"
#include "tests/common/free_ports.h"
#include "tests/common/temp_folder.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/station/first_start_state.h"

inline constexpr double SecondsPerDay = 86400.0;

// RecBuffer holds a reception in progress: one silence, still being written.
inline void StartRecordedReception() {
    RecBufferInst->Writing = 0;
    const uint8_t silence = R_SILENCE;
    RecBufferInst->Write(&silence, 1);
}

// The reception that StartRecordedReception began has been ended: R_FINISH follows its silence
// and the writing is over.
inline bool RecordedReceptionEnded() {
    if (RecBufferInst->Writing) return false;
    RecBufferInst->Rewind();
    uint8_t head[2] = {};
    return RecBufferInst->Read(head, 2) == 2 && head[0] == R_SILENCE && head[1] == R_FINISH;
}

// The monotonic clock runs on from the real one, plus an offset the test sets.
class ShiftedClock {
public:
    ShiftedClock() {
        platform::SetMonotonicClockForTests({});
        base_ = platform::MonotonicNow();
        platform::SetMonotonicClockForTests([this] { return Read(); });
    }
    ~ShiftedClock() { platform::SetMonotonicClockForTests({}); }
    void SetSeconds(double seconds) { offset_ = seconds / SecondsPerDay; }
    // Each later reading moves on by this much more (0: the clock only follows the offset).
    void StepPerReading(double seconds) { step_ = seconds / SecondsPerDay; }
    double Read() {
        offset_ = offset_.load() + step_.load();
        return base_ + offset_.load();
    }

private:
    double base_ = 0;
    std::atomic<double> offset_{0};
    std::atomic<double> step_{0};
};

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() : folder(true) {
        SrvLogFileName = folder.File("server.log");
        CliLogFileName = folder.File("client.log");
        folder.Write("server.log", "");
        folder.Write("client.log", "");
        platform::SetMessageBoxSinkForTests([](const std::string&, const std::string&, platform::MsgButtons) {
            return int(platform::MsgOk);
        });
        CreateRelayBuffers();
        // A first start's state, then what these tests change.
        ResetToFirstStart();
        MemoLogOn = 0;
        ShowErrors = 0;
        ServerMode = 1;
        StayServerOn = 1;
        Port1 = 0;  // the listener takes a port the system chooses
        const StationPorts udp = FreeStationPorts();
        Port2 = ServerPort2 = static_cast<uint16_t>(udp.serverUdp);
        ClientPort2 = static_cast<uint16_t>(udp.clientUdp);
        ServerIP = "127.0.0.1";
        LocalAddrText = "Local";  // an earlier test's login leaves the server's address here
        ReconnectHost = "127.0.0.1";
        StationNIC = "007";
        StationPassword = "PASSWRD2";
        stABONS[1].Password = "PASSWRD1";
        stABONS[2].Password = "PASSWRD2";
        Recording = 0;
        PeerAdvOn = 0;
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        const StationLink& link = *form->Link;
        for (QTimer* t : {form->InfoTimer1, link.Timer1, link.Timer2, link.Timer3, link.Timer4}) t->stop();
    }
    ~LinkFixture() override {
        form.reset();
        Form1 = nullptr;
        platform::SetMessageBoxSinkForTests({});
    }

    // Opens the listener; the port it took.
    int OpenServer() {
        EXPECT_TRUE(OpenServerSocket());
        return form->Link->ServerSocket1->BoundPort();
    }

    // A raw peer connected to the server, once the server has given it a slot.
    nettest::RawPeer ConnectPeer(int port) {
        const int before = form->Link->ServerSocket1->ActiveConnections();
        nettest::RawPeer peer = nettest::RawPeer::Connect(port);
        EXPECT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() > before; }));
        return peer;
    }

    // Reads what the server sends while its events run on this thread.
    static std::string PumpAndRead(nettest::RawPeer& peer, size_t count, int timeoutMs) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            nettest::PumpFor(10);
            got += peer.ReadSome(1, count - got.size());
        }
        return got;
    }

    static int MaxAb() {
        platform::ReadGuard guard(AbonLock);
        return maxAb;
    }

    std::string ServerLog() const { return folder.Read("server.log"); }
    std::string ClientLog() const { return folder.Read("client.log"); }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    static std::string Nicpass(const std::string& nick, const std::string& password) {
        return std::string(1, '\x4B') + nick + password + "    " + nick;
    }

    TempFolder folder;
    std::unique_ptr<TForm1> form;
};

// A client station whose server is a raw listener on 127.0.0.1 (its connections' receive buffer
// shrunk to receiveBuffer bytes when that is > 0).
class RawServerClientFixture : public LinkFixture {
protected:
    // Connects the client socket to the listener; the server end has read the client's NICPASS.
    void Connect() {
        ServerMode = 0;
        StayServerOn = 0;
        form->Link->ClientSocket1->SetHost("127.0.0.1");
        form->Link->ClientSocket1->SetPort(listener.Port());
        form->Link->ClientSocket1->Open();
        server = listener.Accept(3000);
        ASSERT_TRUE(server.Valid());
        ASSERT_TRUE(nettest::PumpUntil([] { return NicpassSentHandle != 0 && !CliAnswerPending; }));
        ASSERT_EQ(server.ReadExactly(19, 3000), Nicpass("007", "PASSWRD2"));
    }
    explicit RawServerClientFixture(int receiveBuffer = 0) : listener(receiveBuffer) {}
    nettest::RawListener listener;
    nettest::RawPeer server;
};

// A server that admits peers over loopback: each login reads both answers, and UDP socket 1 is then
// open for the admitted peer.
class ServerPeerFixture : public LinkFixture {
protected:
    ServerPeerFixture() {
        UDPCloseSocket1();  // an earlier test's login may have left it open
        LocalIP = "127.0.0.1";
        Port2 = FreeUdpPort();
        OpenServer();
    }
    ~ServerPeerFixture() override { UDPCloseSocket1(); }

    static uint16_t FreeUdpPort() {
        int handle = 0;
        platform::udp::Endpoint local{0x7F000001u, 0};
        if (platform::udp::Create(handle) != 0) return 0;
        platform::udp::Bind(handle, local);
        platform::udp::LocalEndpoint(handle, local);
        platform::udp::Close(handle);
        return local.Port;
    }

    // A peer admitted with both answers.
    nettest::RawPeer LogIn(const std::string& nick, const std::string& password) {
        nettest::RawPeer peer = ConnectPeer(Port());
        peer.Send(Nicpass(nick, password));
        EXPECT_EQ(PumpAndRead(peer, 1 + RIpLoopback.size(), 3000), "\x4C" + RIpLoopback);
        return peer;
    }

    // The peer's ping is answered.
    bool Pings(nettest::RawPeer& peer) {
        peer.Send("\x46");
        return PumpAndRead(peer, 1, 3000) == "\x47";
    }

    // Pumps until the peer sees the end of its connection, at most boundMs.
    static bool Ends(nettest::RawPeer& peer, int boundMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (std::chrono::steady_clock::now() < end) {
            nettest::PumpFor(20);
            if (peer.WaitForEnd(1)) return true;
        }
        return false;
    }

    // A reset reopens the listener on a new free port.
    int Port() const { return form->Link->ServerSocket1->BoundPort(); }

    inline static const std::string RIpLoopback = std::string("\xE9\x09", 2) + "127.0.0.1";
};

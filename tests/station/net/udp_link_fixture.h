// A station with its two UDP receive threads running in-process, a window whose controls the link
// changes, and scripted peers: plain UDP sockets on 127.0.0.1 or 127.0.0.2 that send datagrams
// built in the test from the message layouts and read what the station sends back.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/audio/pcm_file.h"
#include "platform/audio/pcm_port.h"
#include "platform/net/udp.h"
#include "station/audio/rec_buffer.h"
#include "station/net/udp_link.h"
#include "station/audio/playout.h"
#include "station/net/link.h"
#include "station/net/tcp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/ui/main_form.h"
#include "station/ui/press_button.h"
#include "station/special_folders.h"
#include "station/audio/announcements.h"
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/audio/reception.h"
#include "station/radio/ptt.h"
#include "tests/common/free_ports.h"
#include "tests/common/message_recorder.h"
#include "tests/common/temp_folder.h"
#include "tests/station/first_start_state.h"

using Bytes = std::vector<uint8_t>;

// Pumps the GUI thread's events until pred holds or ms have passed.
inline bool WaitFor(const std::function<bool()>& pred, int ms) {
    const double end = platform::MonotonicNow() + ms / 86400000.0;
    for (;;) {
        platform::ProcessMessages();
        if (pred()) return true;
        if (platform::MonotonicNow() > end) return false;
        platform::SleepMs(2);
    }
}

inline uint32_t Ipv4(const std::string& text) {
    uint32_t address = 0;
    EXPECT_TRUE(platform::udp::ParseIpv4(text, address)) << text;
    return address;
}

// The hello and the echo, laid out as the format describes: [75][nick 3][password 8][4 blanks][nick 3].
inline Bytes Hello(const std::string& nick, const std::string& password) {
    Bytes hello{75};
    for (const std::string& part : {nick, password, std::string("    "), nick})
        hello.insert(hello.end(), part.begin(), part.end());
    return hello;
}

inline Bytes Block(uint8_t code, size_t payload, uint8_t seed = 0x21) {
    Bytes message{code};
    for (size_t i = 0; i < payload; ++i) message.push_back(uint8_t(seed + i * 7));
    return message;
}

// A scripted peer: one UDP socket on a loopback address and a free port.
class TestPeer {
public:
    explicit TestPeer(const std::string& address = "127.0.0.1") {
        EXPECT_EQ(platform::udp::Create(handle_), 0);
        EXPECT_EQ(platform::udp::Bind(handle_, {Ipv4(address), 0}), 0);
        EXPECT_EQ(platform::udp::LocalEndpoint(handle_, local_), 0);
    }
    ~TestPeer() { platform::udp::Close(handle_); }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    platform::udp::Endpoint Local() const { return local_; }
    void Send(const Bytes& datagram, const platform::udp::Endpoint& to) const {
        EXPECT_EQ(platform::udp::SendTo(handle_, datagram.data(), int(datagram.size()), to), int(datagram.size()));
    }
    // The next datagram within ms, pumping the GUI thread meanwhile; nothing after the time.
    std::optional<Bytes> Receive(int ms, platform::udp::Endpoint* from = nullptr) const {
        Bytes buffer(70000);
        platform::udp::Endpoint sender;
        int size = -1;
        WaitFor([&] { return (size = platform::udp::ReceiveFrom(handle_, buffer.data(), int(buffer.size()), sender)) >= 0; }, ms);
        if (size < 0) return std::nullopt;
        buffer.resize(size_t(size));
        if (from != nullptr) *from = sender;
        return buffer;
    }

private:
    int handle_ = 0;
    platform::udp::Endpoint local_;
};

class UdpLinkTest : public ::testing::Test {
protected:
    static constexpr const char* Nick = "007";
    static constexpr const char* Password = "pass1234";         // slot 2, the peer's login password
    static constexpr const char* OtherSlotPassword = "pass5678";  // slot 3, admitted as well
    static constexpr int32_t PeerHandle = 12;

    // With window, a main window whose controls the link changes; without, the link's window
    // changes find no window and do nothing.
    explicit UdpLinkTest(bool window = false) : folder(true) {
        CreateRelayBuffers();
        // A first start's state, then what these tests change.
        ResetToFirstStart();
        MemoLogOn = 0;
        ProgramDir = folder.Dir();
        SrvLogFileName = folder.File("server.log");
        CliLogFileName = folder.File("client.log");
        folder.Write("server.log", "");
        folder.Write("client.log", "");

        ServerMode = 1;
        OwnAdvInterval = 5;
        PeerAdvOn = 0;
        OutQueuedSlots = 0;
        Playing = 0;
        const StationPorts ports = FreeStationPorts();
        Port2 = ServerPort2 = static_cast<uint16_t>(ports.serverUdp);
        ClientPort2 = static_cast<uint16_t>(ports.clientUdp);
        StationNIC = Nick;
        StationPassword = Password;

        {
            platform::WriteGuard write(AbonLock);
            stABONS[2].Password = Password;
            stABONS[3].Password = OtherSlotPassword;
        }
        AddPeer(1, Nick, "127.0.0.1", PeerHandle, true);

        Form1 = nullptr;
        if (!window) return;
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        // The window's own ticks would time out the scripted peers; the link needs none of them.
        const StationLink& link = *form->Link;
        for (QTimer* timer : {form->InfoTimer1, link.Timer1, link.Timer2, link.Timer3, link.Timer4, link.Timer5})
            timer->stop();
        for (QWidget* control : RemoteControls()) control->setEnabled(false);
        form->Image2->hide();
        form->Image6->show();
        form->ThisAdvLabel->hide();
    }

    ~UdpLinkTest() override {
        StopThreads();
        UDPCloseSocket1();
        UDPCloseSocket2();
        if (outputOpen) {
            OutFreeBuffers();
            OutClose();
            platform::SetPcmOpenerForTests({});
        }
        Form1 = nullptr;
        platform::ProcessMessages();
        form.reset();
    }

    // The output side over a file-backed device, for tests whose blocks reach the decoder; no
    // playout thread runs, so nothing plays.
    void OpenOutputSide() {
        platform::SetPcmOpenerForTests(platform::FilePcmOpener({folder.File("capture.raw"), folder.File("playback.raw")}));
        outputOpen = true;
        ASSERT_EQ(OutOpen(), 1);
    }

    // Threads started after the settings are in place: every value the threads read is written
    // before they exist, as BeginWork does it.
    void StartThreads() {
        UdpThreadRun = 1;
        UdpThreadRun2 = 1;
        ASSERT_TRUE(StartUdpReadThread());
        ASSERT_TRUE(StartUdpReadThread2());
    }
    void StopThreads() {
        UdpThreadRun = 0;
        UdpThreadRun2 = 0;
        JoinUdpThreads();
    }

    // A peer logged in with Password, as the server's login leaves its slot.
    static void AddPeer(int slot, const std::string& name, const std::string& ip, int32_t handle, bool loggedIn) {
        platform::WriteGuard write(AbonLock);
        stABONx[slot].Name = name;
        stABONx[slot].LoginPassword = loggedIn ? Password : "";
        stABONx[slot].IP = ip;
        stABONx[slot].Handle = handle;
        stABONx[slot].Flags = loggedIn ? 3 : 1;
        const double now = platform::MonotonicNow();
        stABONx[slot].LastRead = now;
        stABONx[slot].LastActive = now;
        if (slot > maxAb) maxAb = slot;
    }

    static platform::udp::Endpoint ServerEnd() { return {Ipv4("127.0.0.1"), Port2}; }
    static platform::udp::Endpoint ClientEnd() { return {Ipv4("127.0.0.1"), ClientPort2}; }

    // Opens socket 1 and brings the link up with peer's hello; the echo and anything the link-up
    // sends after it are left for the test to read.
    void LinkServer(const TestPeer& peer) {
        ASSERT_EQ(UDPOpenSocket1(), 0);
        peer.Send(Hello(Nick, Password), ServerEnd());
        const auto echo = peer.Receive(3000);
        ASSERT_TRUE(echo.has_value()) << "no echo";
        ASSERT_EQ(*echo, Hello(Nick, Password));
        ASSERT_TRUE(WaitFor([] { return UdpLink1 == 1; }, 3000));
        // A server without its own announcement says so right after the link-up.
        if (ServerMode && OwnAdvOn != 1) {
            ASSERT_EQ(peer.Receive(3000), Bytes{131});
        }
    }

    // A ping answered means that every datagram the peer sent before it has been handled.
    static void Sync(const TestPeer& peer) {
        peer.Send({70}, ServerEnd());
        const auto answer = peer.Receive(5000);
        ASSERT_TRUE(answer.has_value()) << "the server thread did not answer the ping";
        ASSERT_EQ(*answer, Bytes{71});
    }

    std::vector<QWidget*> RemoteControls() const {
        return {form->MicBtn, form->MicLabel, form->PTTBtn, form->Button4, form->Button5,
                form->F1Btn, form->F2Btn, form->F3Btn};
    }

    std::string ServerLog() const { return folder.Read("server.log"); }
    std::string ClientLog() const { return folder.Read("client.log"); }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    TempFolder folder;
    MessageRecorder boxes;
    std::unique_ptr<TForm1> form;
    bool outputOpen = false;
};

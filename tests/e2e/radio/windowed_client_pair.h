// A linked pair whose client shows its own window on a private X server, both with file-backed
// sound cards: a relay on the UDP link keeps the audio going each way, a proxy on the TCP link
// notes the commands (and lets a client reconnect to a restarted server).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/station_window.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

class WindowedClientPair : public ::testing::Test {
protected:
    // Runs before the stations start, to change their options files.
    virtual void BeforeStart() {}

    void SetUp() override {
        using namespace voice_test;
        ASSERT_TRUE(display_.Start(kStartBoundMs)) << "no private X server";
        relay_ = std::make_unique<UdpRelay>(pair_.server.port2, [this](RelayDirection d, const uint8_t* data, int size) {
            return (d == RelayDirection::ToClient ? toClient_ : toServer_).Note(data, size);
        });
        pair_.client.serverPort1 = proxy_.Port();
        pair_.client.serverPort2 = relay_->Port();
        server_ = std::make_unique<VoiceStation>(pair_.server);
        client_ = std::make_unique<VoiceStation>(pair_.client);
        BeforeStart();
        client_->ShowOn(display_.Name());
        ASSERT_TRUE(StartLinkedPair(*server_, *client_, kStartBoundMs)) << Logs();
        ASSERT_TRUE(window_.Find(kStartBoundMs)) << "the client's window was not found\n" << Logs();
    }
    void TearDown() override {
        EXPECT_TRUE(client_->Terminate(20000));
        EXPECT_TRUE(server_->Terminate(20000));
        EXPECT_FALSE(proxy_.Garbled());
    }

    std::string Logs() const {
        return "--- server:\n" + server_->Log("ITSLOG") + server_->Log("ITCLOG") + "\n--- client:\n" +
               client_->Log("ITSLOG") + client_->Log("ITCLOG") + "\n--- client output:\n" + client_->Output();
    }

    PairSettings pair_ = FreePairSettings();
    TcpProxy proxy_{pair_.server.port1};
    voice_test::AudioRecorder toClient_;
    voice_test::AudioRecorder toServer_;
    std::unique_ptr<UdpRelay> relay_;
    std::unique_ptr<voice_test::VoiceStation> server_;
    std::unique_ptr<voice_test::VoiceStation> client_;
    XDisplay display_;
    StationWindow window_{display_};
};

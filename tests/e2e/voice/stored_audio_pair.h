// Two real stations for the tests of stored audio: a server keyed by the parallel port's PTT line
// and a client, on 127.0.0.1 with file-backed sound cards. A relay between the UDP sockets keeps
// what each side sent; a proxy on the TCP link notes the commands around the audio, with their times.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

namespace stored_audio_test {

using namespace voice_test;

inline constexpr uint8_t kHello = 75;
inline constexpr uint8_t kAbonPttOn = 12;

// A server keyed by the parallel port's PTT line and a client, the client's UDP link to the server
// through a relay that notes the audio going to the server.
class StoredAudioPair : public ::testing::Test {
protected:
    StoredAudioPair() {
        pair.server.txMode = 2;
        relay = std::make_unique<UdpRelay>(pair.server.port2, [this](RelayDirection d, const uint8_t* data, int size) {
            if (d == RelayDirection::ToClient) {
                // The echo of the client's hello: its link-up, and any hand-over it makes, come after.
                if (size == 19 && data[0] == kHello) {
                    std::lock_guard lock(echoesMutex);
                    echoes.push_back(Clock::now());
                }
                return toClient.Note(data, size);
            }
            // The radio command has come over TCP by the time the first audio comes, or not.
            if (AudioRecorder::IsAudio(data, size) && keyedBeforeAudio < 0)
                keyedBeforeAudio = proxy.Arrived(TcpDirection::ToServer, kAbonPttOn) ? 1 : 0;
            return toServer.Note(data, size);
        });
        pair.client.serverPort2 = relay->Port();
        pair.client.serverPort1 = proxy.Port();
        server = std::make_unique<VoiceStation>(pair.server);
        client = std::make_unique<VoiceStation>(pair.client);
    }

    void StartLinked() {
        ASSERT_TRUE(StartLinkedPair(*server, *client, kStartBoundMs))
            << "--- server:\n" << server->Log("ITSLOG") << "\n--- client:\n" << client->Log("ITCLOG");
    }

    std::string Logs() const {
        return "--- server:\n" + server->Log("ITSLOG") + "\n--- client:\n" + client->Log("ITSLOG") +
               client->Log("ITCLOG");
    }

    PairSettings pair = FreePairSettings();
    TcpProxy proxy{pair.server.port1};
    std::atomic<int> keyedBeforeAudio{-1};  // -1 until the first audio to the server
    // When the relay passed on each echo of a client's hello.
    std::vector<Clock::time_point> Echoes() const {
        std::lock_guard lock(echoesMutex);
        return echoes;
    }
    mutable std::mutex echoesMutex;
    std::vector<Clock::time_point> echoes;
    AudioRecorder toServer;
    AudioRecorder toClient;
    std::unique_ptr<UdpRelay> relay;
    std::unique_ptr<VoiceStation> server;
    std::unique_ptr<VoiceStation> client;
};

}  // namespace stored_audio_test

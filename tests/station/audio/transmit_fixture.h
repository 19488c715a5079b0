// A station's transmitting side without its network: a recording link stands in for the sockets,
// errors are recorded instead of shown, and the logs go to a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/codec/codec.h"
#include "platform/locks.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/audio/formats.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/transmission.h"
#include "station/audio/vox.h"
#include "station/log.h"
#include "station/settings.h"
#include "tests/common/temp_folder.h"

namespace transmit_test {

using Bytes = std::vector<uint8_t>;

// The link flags a test sets, and everything the transmitting side sent or asked for.
class RecordingLink final : public TransmitLink {
public:
    bool noUdpLink = false;
    bool serverLinkUp = true;
    bool serverHasConnections = true;
    bool clientLinkUp = true;
    bool clientLoggedIn = true;
    bool clientConnected = true;
    int shortenSendsBy = 0;       // a send reports this many bytes fewer
    bool throwOnSend = false;
    std::vector<bool> peerFinishResults{true};  // one entry per logged-in server peer

    bool NoUdpLink() override { return noUdpLink; }
    bool ServerLinkUp() override { return serverLinkUp; }
    bool ServerHasConnections() override { return serverHasConnections; }
    bool ClientLinkUp() override { return clientLinkUp; }
    bool ClientLoggedIn() override { return clientLoggedIn; }
    bool ClientConnected() override { return clientConnected; }
    platform::CriticalSection& ClientSendLock() override { return sendLock; }
    int SendServerDatagram(const uint8_t* data, int size) override { return Send(serverDatagrams, data, size); }
    int SendClientDatagram(const uint8_t* data, int size) override { return Send(clientDatagrams, data, size); }
    void SendServerCommand(uint8_t code, const std::function<bool(bool ok)>& sent) override {
        if (throwOnSend) throw std::runtime_error("reset by peer");
        for (bool ok : peerFinishResults) {
            Note(commands, code);
            if (!sent(ok)) break;
        }
    }
    int SendClientCommand(uint8_t code) override {
        if (throwOnSend) throw std::runtime_error("reset by peer");
        Note(commands, code);
        return shortenSendsBy > 0 ? 0 : 1;
    }
    void SendRxOn() override { Note(commands, StreamRxOn); }
    // A recovery waits with the event loop running: no lock that a worker takes may be held then.
    void ServerReset() override {
        locksHeldAtRecovery += platform::HeldSharedLocks();
        ++serverResets;
    }
    void ClientReconnect() override {
        locksHeldAtRecovery += platform::HeldSharedLocks();
        ++clientReconnects;
    }

    // Back to the flags and records of a new link.
    void Reset() {
        std::lock_guard<std::mutex> guard(mutex_);
        noUdpLink = false;
        serverLinkUp = serverHasConnections = clientLinkUp = clientLoggedIn = clientConnected = true;
        shortenSendsBy = 0;
        throwOnSend = false;
        peerFinishResults = {true};
        serverResets = 0;
        clientReconnects = 0;
        locksHeldAtRecovery = 0;
        serverDatagrams.clear();
        clientDatagrams.clear();
        commands.clear();
    }

    std::vector<Bytes> Datagrams() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ServerMode ? serverDatagrams : clientDatagrams;
    }
    std::vector<uint8_t> Commands() {
        std::lock_guard<std::mutex> guard(mutex_);
        return commands;
    }

    std::atomic<int> serverResets{0};
    std::atomic<int> locksHeldAtRecovery{0};
    std::atomic<int> clientReconnects{0};

private:
    int Send(std::vector<Bytes>& into, const uint8_t* data, int size) {
        if (throwOnSend) throw std::runtime_error("reset by peer");
        std::lock_guard<std::mutex> guard(mutex_);
        into.emplace_back(data, data + size);
        return size - shortenSendsBy;
    }
    void Note(std::vector<uint8_t>& into, uint8_t code) {
        std::lock_guard<std::mutex> guard(mutex_);
        into.push_back(code);
    }
    std::mutex mutex_;
    platform::CriticalSection sendLock;  // counted as the station's is, so a recovery under it shows
    std::vector<Bytes> serverDatagrams;
    std::vector<Bytes> clientDatagrams;
    std::vector<uint8_t> commands;
};

// 320 samples of a 400 Hz tone of the given amplitude (0: digital silence).
inline Bytes ToneBlock(int amplitude, int blockIndex = 0) {
    Bytes block(640);
    for (int i = 0; i < 320; ++i) {
        const double t = (blockIndex * 320 + i) / 8000.0;
        const auto s = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979 * 400 * t)));
        block[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
        block[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return block;
}

class TransmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultSettings();
        folder.Write("srv.log", "");
        folder.Write("cli.log", "");
        SrvLogFileName = folder.File("srv.log");
        CliLogFileName = folder.File("cli.log");
        MemoLogOn = 0;
        OwnAdvName = folder.File("adv.ad");
        CreateRelayBuffers();
        InRecBuffer->ResetWriter();
        InRecBuffer->ResetReader();
        InRecBuffer->Live = 1;
        SetAudioErrorReporter([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(errorsMutex);
            errors.push_back(text);
        });
        SetTransmitLink(&link);
        Recording = 0;
        VoxOn = 0;
        VoxHold = 0;
        SamplesRecorded = 0;
    }
    void TearDown() override {
        SetTransmitLink(nullptr);
        SetAudioErrorReporter(nullptr);
        SetEncoderOpenerForTests(nullptr);
        Recording = 0;
        VoxOn = 0;
        RFileWriteOn = 0;
        FinishWriting();  // closes a file a test left open
        FreeCaptureBuffers();
        hInStream.reset();
        DestroyRelayBuffers();
    }

    // The encoder as the start-up leaves it.
    void OpenTheEncoder() {
        ASSERT_TRUE(CheckAudioSettings());
        ASSERT_TRUE(OpenEncoder());
        SrcFill = 0;
        StartEncoderStream();
    }

    // One captured block as the capture thread hands it on, with its level given.
    bool Capture(const Bytes& block, int16_t level) {
        InputLevel = level;
        return FeedSrcBuffer(block.data(), static_cast<int32_t>(block.size()));
    }

    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> guard(errorsMutex);
        return errors;
    }
    std::string ServerLog() { return folder.Read("srv.log"); }

    TempFolder folder;
    RecordingLink link;
    std::mutex errorsMutex;
    std::vector<std::string> errors;
};

// Waits at most timeoutMs for cond (a guard against a hang, not a measure of speed).
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace transmit_test

// A real server station for scripted raw peers on 127.0.0.1: the fixture that starts it and logs
// peers in, the messages the peers send, and a probe that keeps logging in beside them and times
// each answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/net/link_station.h"
#include "tests/platform/net/net_test_support.h"

namespace servertest {

using nettest::RawPeer;
constexpr int StartBoundMs = 15000;
// The most connections the server holds, and the most of them from one address without a login.
constexpr int HeldConnections = 199;
constexpr int HeldWithoutLoginPerAddress = 8;
inline const std::string RIpLoopback = std::string("\xE9\x09", 2) + "127.0.0.1";

inline std::string Nicpass(const std::string& nick, const std::string& password) {
    return "\x4B" + nick + password + "    " + nick;
}

// An SH_MSG of 202 bytes whose text begins with its number.
inline std::string ShMsg(int id) {
    char text[16];
    std::snprintf(text, sizeof text, "M%05d", id);
    return std::string("\xE8") + char(200) + text + std::string(200 - 6, char('a' + id % 26));
}

// The loopback address of the n-th group of `perAddress` connections, from 127.0.1.1 on: enough
// addresses that no one of them holds more connections without a login than the server allows.
inline std::string SpreadAddress(int n, int perAddress) { return "127.0.1." + std::to_string(1 + n / perAddress); }

inline std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ServerStation : public ::testing::Test {
protected:
    ServerStation() {
        settings.serverMode = true;
        settings.UsePorts(FreeStationPorts());
        settings.passwords = {"PASSWRD1", "PASSWRD2", "CUT"};
        station = std::make_unique<LinkStation>(settings);
    }

    // Starts the station and waits until its listener takes connections.
    void StartServer() {
        ASSERT_TRUE(station->Start());
        ASSERT_TRUE(station->WaitForLog("ITSLOG", "Opening SERVER", StartBoundMs)) << station->Output();
        ASSERT_TRUE(Connect().Valid()) << "the listener never opened";
    }

    // A connection once the listener takes it (it is closed and reopened by every reset), from the
    // loopback address `from`, 127.0.0.1 when empty.
    RawPeer Connect(int boundMs = 5000, int receiveBuffer = 0, const std::string& from = std::string()) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            try {
                return RawPeer::ConnectFrom(from, settings.port1, receiveBuffer);
            } catch (const std::exception&) {
                if (std::chrono::steady_clock::now() > end) return RawPeer();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    // Logs in and checks both answers: 76, then R_IP with the server's loopback address.
    void LogIn(RawPeer& peer, const std::string& nick, const std::string& password) {
        peer.Send(Nicpass(nick, password));
        EXPECT_EQ(peer.ReadExactly(1, 3000), "\x4C");
        EXPECT_EQ(peer.ReadExactly(RIpLoopback.size(), 3000), RIpLoopback);
    }

    std::string ServerLog() const { return station->Log("ITSLOG"); }
    bool WaitForLog(const std::string& text, int count = 1, int boundMs = 5000) const {
        return station->WaitForLog("ITSLOG", text, boundMs, count);
    }

    LinkSettings settings;
    std::unique_ptr<LinkStation> station;
};

// Every periodMs another connection logs in and times the first answer byte, until stopped. A
// login that meets the server's reset (the listener closed for a moment) is not counted.
class LoginProbe {
public:
    explicit LoginProbe(int port, int periodMs = 300, std::string nick = "008")
        : nick_(std::move(nick)), thread_([this, port, periodMs] { Run(port, periodMs); }) {}
    ~LoginProbe() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double SlowestMs() const { return slowestMs_; }
    int Answered() const { return answered_; }

private:
    void Run(int port, int periodMs) {
        while (!stop_) {
            try {
                RawPeer probe = RawPeer::Connect(port);
                const auto asked = std::chrono::steady_clock::now();
                probe.Send(Nicpass(nick_, "PASSWRD2"));
                if (probe.ReadExactly(1, 6000) == "\x4C") {
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
                    slowestMs_ = std::max(slowestMs_.load(), ms);
                    ++answered_;
                }
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        }
    }
    const std::string nick_;
    std::atomic<bool> stop_{false};
    std::atomic<double> slowestMs_{0};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace servertest

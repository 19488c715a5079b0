// A proxy on 127.0.0.1 between a client station's TCP connection and a server station's port 1,
// which the client takes for the server: the bytes go on unchanged, and each direction's stream
// is cut into messages by the station's code table, so a test can read which commands went which
// way and when. A client that reconnects gets a new upstream connection; the notes go on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

enum class TcpDirection { ToServer, ToClient };

class TcpProxy {
public:
    using Clock = std::chrono::steady_clock;

    // One message seen on its way. After a byte outside the code table (noted as a message of
    // its own) the rest of that connection's stream in that direction is not noted.
    struct Message {
        TcpDirection direction;
        uint8_t code;
        Clock::time_point at;
    };

    explicit TcpProxy(int serverPort1);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int Port() const { return port_; }  // where the client connects
    std::vector<Message> Messages() const;
    // The times at which `code` went in `direction`, in their order.
    std::vector<Clock::time_point> TimesOf(TcpDirection direction, uint8_t code) const;
    // Whether `code` has come from that side: noted already, or waiting unread at the proxy. Asked
    // on another observer's thread the moment it sees something of its own arrive, this tells
    // which of the two the sender sent first, however late either thread woke.
    bool Arrived(TcpDirection direction, uint8_t code) const;
    // Whether a byte outside the code table went by.
    bool Garbled() const { return garbled_; }

private:
    struct Stream {
        int from = -1;
        int to = -1;
        TcpDirection direction;
        std::vector<uint8_t> pending;  // the start of a message whose end has not come yet
        bool lost = false;
    };

    void Run();
    void Accept();
    void CloseLink();
    // Forwards what `stream.from` has; false when that side closed or failed.
    bool Pump(Stream& stream);
    void Note(Stream& stream, const uint8_t* data, size_t size);
    // The codes of the whole messages in bytes; stops at a byte outside the code table.
    static std::vector<uint8_t> CodesIn(const std::vector<uint8_t>& bytes, size_t* used);

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    Stream toServer_{-1, -1, TcpDirection::ToServer, {}, false};
    Stream toClient_{-1, -1, TcpDirection::ToClient, {}, false};
    std::atomic<bool> garbled_{false};
    mutable std::mutex mutex_;  // guards the messages, the streams' pending bytes and their sockets
    std::vector<Message> messages_;
    std::thread thread_;
};

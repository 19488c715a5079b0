// A proxy on 127.0.0.1 between a client station's TCP connection and a server station's port 1,
// which the client takes for the server: each direction's stream is cut into messages by the
// station's code table, so a test can read which commands went which way and when. Without a
// filter the bytes go on unchanged as they come; with one, each whole message goes on when the
// filter lets it. A client that reconnects gets a new upstream connection; the notes go on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

enum class TcpDirection { ToServer, ToClient };

// True: the message goes on to its side. Seen on the proxy's own thread.
using TcpFilter = std::function<bool(TcpDirection direction, const uint8_t* message, size_t size)>;

class TcpProxy {
public:
    using Clock = std::chrono::steady_clock;

    // One message seen on its way, whether or not the filter let it on. After a byte outside
    // the code table (noted as a message of its own) the rest of that connection's stream in
    // that direction is neither noted nor filtered: it goes on as it comes.
    struct Message {
        TcpDirection direction;
        uint8_t code;
        Clock::time_point at;
    };

    explicit TcpProxy(int serverPort1, TcpFilter filter = nullptr);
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
    // Notes the messages that the bytes complete; gives the bytes that go on. The caller holds mutex_.
    std::vector<uint8_t> Note(Stream& stream, const uint8_t* data, size_t size);
    struct Span {
        size_t at;
        size_t length;
    };
    // The whole messages in bytes, in their order; stops at a byte outside the code table.
    static std::vector<Span> MessagesIn(const std::vector<uint8_t>& bytes);

    int serverPort_;
    TcpFilter filter_;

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

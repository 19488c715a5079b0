// R_FILE on both sides against a scripted peer: the frame [231][N][L][name][data] built here from
// its layout, whole, cut short, split across many reads, with N out of range or too small for
// the name, and while the peer's announcement is being played.
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "station/audio/announcements.h"
#include "station/net/commands.h"
#include "tests/station/net/link_fixture.h"

namespace {

std::string Int32(int32_t n) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += char(uint32_t(n) >> shift & 0xFF);
    return bytes;
}

// [231][N][L][name][data] with N given apart, so that it may lie.
std::string Frame(int32_t n, const std::string& name, const std::string& data) {
    return "\xE7" + Int32(n) + char(name.size()) + name + data;
}

std::string Frame(const std::string& name, const std::string& data) {
    return Frame(int32_t(1 + name.size() + data.size()), name, data);
}

std::string Data(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = char(i * 7 + 3);
    return data;
}

// Pieces of the bytes, each sent after a pause, so that they arrive in many reads.
std::vector<std::string> Pieces(const std::string& bytes, std::initializer_list<size_t> cuts) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (const size_t cut : cuts) {
        pieces.push_back(bytes.substr(at, cut - at));
        at = cut;
    }
    pieces.push_back(bytes.substr(at));
    return pieces;
}

enum class Ending {
    Kept,         // the connection stays: a later command is handled
    PeerCloses,   // the peer closes after its bytes
    Dropped,      // the station ends the connection
};

struct FileRow {
    const char* name;
    std::vector<std::string> pieces;
    Ending ending;
    std::optional<std::string> stored;  // adv.adv afterwards; nullopt: none is there
    std::string line;                   // the log line, with "@" for the side's prefix
    bool playing = false;               // the peer's announcement plays meanwhile
};

const std::string Old = "the announcement already there";

std::vector<FileRow> FileRows() {
    const std::string hundred = Data(100);
    const std::string largest = Data(FileFrameMaxLength - 7);
    const std::string split = Data(3000);
    return {
        {"valid", {Frame("adv.ad", hundred)}, Ending::Kept, hundred, "@: File downloading: adv.ad: 6 ^ 100"},
        {"another name", {Frame("adv.ax", hundred)}, Ending::Kept, std::nullopt, "@: File downloading: adv.ax: 6 ^ 100"},
        {"largest N", {Frame("adv.ad", largest)}, Ending::Kept, largest, "@: File downloading: adv.ad: 6 ^ 114681"},
        {"split across reads", Pieces(Frame("adv.ad", split), {1, 3, 5, 6, 9, 200, 2000}), Ending::Kept, split,
         "@: File downloading: adv.ad: 6 ^ 3000"},
        {"data short", {Frame("adv.ad", hundred).substr(0, 65)}, Ending::PeerCloses, std::nullopt,
         "@: ERROR File downloaded: adv.ad : 60 / 107"},
        {"N short", {Frame("adv.ad", hundred).substr(0, 3)}, Ending::PeerCloses, std::nullopt,
         "@ReadBuf: Not complete Reading"},
        {"N huge", {Frame(FileFrameMaxLength + 1, "adv.ad", hundred)}, Ending::Dropped, std::nullopt,
         "@Read: R_FILE length out of range: 114689"},
        {"N negative", {Frame(-5, "adv.ad", hundred)}, Ending::Dropped, std::nullopt,
         "@Read: R_FILE length out of range: -5"},
        {"N zero", {Frame(0, "adv.ad", hundred)}, Ending::Dropped, std::nullopt, "@Read: R_FILE length out of range: 0"},
        {"N below L + 1", {Frame(6, "adv.ad", hundred)}, Ending::Dropped, std::nullopt,
         "@Read: R_FILE name longer than its frame: 6 / 6"},
        {"during playback", {Frame("adv.ad", hundred)}, Ending::Kept, Old, "@: Adv file download error - file in use!",
         true},
    };
}

// Sends the pieces from a thread of its own, a pause between two, while the test's thread runs
// the station's events.
class Sender {
public:
    Sender(nettest::RawPeer& peer, std::vector<std::string> pieces, bool closeAfter)
        : thread_([&peer, sent = std::move(pieces), closeAfter] {
              for (size_t i = 0; i < sent.size(); ++i) {
                  if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                  peer.Send(sent[i]);
              }
              if (closeAfter) peer.Close();
          }) {}
    ~Sender() { thread_.join(); }

private:
    std::thread thread_;
};

std::string WithPrefix(const std::string& line, const std::string& prefix) {
    std::string out = line;
    out.replace(out.find('@'), 1, prefix);
    return out;
}

// What one side's runner needs: its log prefixes and a logged-in connection to write to.
struct SideUnderTest {
    const char* filePrefix;  // "Srv" or "CLI"
    const char* routine;     // "Srv" or "Cli": as in "SrvRead", "SrvReadBuf"
};

class FileReceiveTest : public ServerPeerFixture {
protected:
    FileReceiveTest() { WorkRunning = 1; }
    ~FileReceiveTest() override {
        WorkRunning = 0;
        PeerAdvPlaying = 0;
    }

    std::string Logs() const { return ServerLog() + ClientLog(); }

    void Run(const SideUnderTest& side, const std::function<nettest::RawPeer()>& connect,
             const std::function<bool(nettest::RawPeer&)>& stillHandles) {
        for (const FileRow& row : FileRows()) {
            SCOPED_TRACE(std::string(side.routine) + ": " + row.name);
            folder.Write("server.log", "");
            folder.Write("client.log", "");
            std::filesystem::remove(folder.File("adv.adv"));
            if (row.playing) folder.Write("adv.adv", Old);
            PeerAdvPlaying = row.playing ? 1 : 0;
            PlayAllowed = 1;

            nettest::RawPeer peer = connect();
            const std::string line =
                row.line[1] == ':' ? WithPrefix(row.line, side.filePrefix) : WithPrefix(row.line, side.routine);
            {
                Sender sender(peer, row.pieces, row.ending == Ending::PeerCloses);
                EXPECT_TRUE(nettest::PumpUntil([&] { return Has(Logs(), line); }, 10000)) << Logs();
            }
            if (row.ending == Ending::Kept) {
                EXPECT_TRUE(stillHandles(peer));
            } else if (row.ending == Ending::Dropped) {
                EXPECT_TRUE(Ends(peer, 3000));
            }
            EXPECT_EQ(PlayAllowed.load(), 1) << "announcements stay barred";
            if (row.stored) {
                EXPECT_EQ(folder.Read("adv.adv"), *row.stored);
            } else {
                EXPECT_FALSE(folder.Exists("adv.adv"));
            }
            EXPECT_EQ(ListedPartFiles(), 0) << "a temporary file was left behind";
            PeerAdvPlaying = 0;
            Disconnect();
        }
    }

    int ListedPartFiles() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().filename().string().rfind(".part", 0) == 0) ++count;
        return count;
    }

    std::function<void()> Disconnect;
};

TEST_F(FileReceiveTest, ServerTakesOnlyFramesThatFitItsBuffer) {
    Disconnect = [this] {
        TCPServerReset();
        UDPCloseSocket1();
    };
    Run({"Srv", "Srv"}, [this] { return LogIn("007", "PASSWRD2"); },
        [this](nettest::RawPeer& peer) { return Pings(peer); });
}

TEST_F(FileReceiveTest, ClientTakesOnlyFramesThatFitItsBuffer) {
    ServerMode = 0;
    StayServerOn = 0;
    CloseServerSocket();
    nettest::RawListener listener;
    Disconnect = [this] {
        form->Link->Timer3->stop();
        CliAutoReconnect = 0;
        form->Link->ClientSocket1->Close();
        nettest::PumpFor(20);
    };
    Run({"CLI", "Cli"},
        [&] {
            form->Link->ClientSocket1->SetHost("127.0.0.1");
            form->Link->ClientSocket1->SetPort(listener.Port());
            form->Link->ClientSocket1->Open();
            nettest::RawPeer server = listener.Accept(3000);
            EXPECT_TRUE(nettest::PumpUntil([&] {
                return NicpassSentHandle == form->Link->ClientSocket1->Socket()->SocketHandle() && !CliAnswerPending;
            }));
            EXPECT_EQ(server.ReadExactly(19, 3000).size(), 19u);
            server.Send("\x4C");
            EXPECT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
            return server;
        },
        [this](nettest::RawPeer& server) {
            form->TXText->hide();
            server.Send("\x13");
            return nettest::PumpUntil([&] { return !form->TXText->isHidden(); });
        });
}

}  // namespace

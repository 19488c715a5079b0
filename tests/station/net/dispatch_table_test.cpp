// The command dispatch of both sides against a scripted peer on loopback: every code a reader
// takes, each with its payload, followed by a command whose answer shows that exactly the payload
// was taken; codes that share a segment; a code no reader knows; the relay of SH_MSG.
#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "station/net/commands.h"
#include "station/ui/press_button.h"
#include "tests/station/net/link_fixture.h"

namespace {

// A payload byte that is a command of its own: a dispatch that took too few bytes would run it.
std::string Filler(char code, size_t count) { return std::string(count, code); }

std::string RFile(const std::string& name, const std::string& data) {
    const std::vector<uint8_t> message = BuildRFile(name, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    return std::string(message.begin(), message.end());
}

// A file in the test's folder, which is the current one.
std::string TempFolderFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Row {
    const char* name;
    std::string bytes;                          // the command as the peer sends it
    std::string reply;                          // what the station sends back for it
    std::function<void(TForm1&)> before;        // sets the controls the row changes
    std::function<bool(TForm1&)> check;         // true once the row's effect shows
};

void HideAll(TForm1& f) {
    for (QLabel* label : {f.TXText, f.RXText, f.F1Label, f.F2Label, f.F3Label}) label->hide();
}

bool Only(QLabel* shown, std::initializer_list<QLabel*> hidden) {
    for (QLabel* label : hidden)
        if (!label->isHidden()) return false;
    return !shown->isHidden();
}

// The rows both sides handle alike; filler is the code that shows a payload taken short.
std::vector<Row> SharedRows(char filler, const std::string& outOnCaption) {
    return {
        {"R_SOUND takes its block", "\x01" + Filler(filler, SoundBlockSize), "", nullptr, nullptr},
        {"R_SILENCE", "\x02", "", nullptr, nullptr},
        {"R_SOUND_LAST takes its block", "\x04" + Filler(filler, SoundBlockSize), "", nullptr, nullptr},
        {"R_COMMAND_ABON_PTT_OFF enables ThisPTTBtn", "\x0D", "",
         [](TForm1& f) { f.ThisPTTBtn->setEnabled(false); }, [](TForm1& f) { return f.ThisPTTBtn->isEnabled(); }},
        {"R_COMMAND_OUT_OFF", "\x0E", "", nullptr, nullptr},
        {"R_COMMAND_OUT_ON", "\x0F", "", nullptr, nullptr},
        {"R_COMMAND_ABON_PTT_ON_OK shows TXText", "\x13", "", HideAll,
         [](TForm1& f) { return !f.TXText->isHidden(); }},
        {"R_COMMAND_ABON_PTT_OFF_OK hides TXText", "\x14", "", [](TForm1& f) { f.TXText->show(); },
         [](TForm1& f) { return f.TXText->isHidden(); }},
        {"R_COMMAND_ABON_RX_ON shows RXText", "\x15", "", HideAll,
         [](TForm1& f) { return !f.RXText->isHidden(); }},
        {"R_COMMAND_F1", "\x17", "", nullptr, nullptr},
        {"R_COMMAND_F2", "\x18", "", nullptr, nullptr},
        {"R_COMMAND_F3", "\x19", "", nullptr, nullptr},
        {"R_COMMAND_F1_OK marks F1 alone", "\x1A", "", [](TForm1& f) { f.F2Label->show(); },
         [](TForm1& f) { return Only(f.F1Label, {f.F2Label, f.F3Label}); }},
        {"R_COMMAND_F2_OK marks F2 alone", "\x1B", "", [](TForm1& f) { f.F1Label->show(); },
         [](TForm1& f) { return Only(f.F2Label, {f.F1Label, f.F3Label}); }},
        {"R_COMMAND_F3_OK marks F3 alone", "\x1C", "", [](TForm1& f) { f.F2Label->show(); },
         [](TForm1& f) { return Only(f.F3Label, {f.F1Label, f.F2Label}); }},
        {"R_COMMAND_OUT_OFF_OK shows the peer unmuted", "\x1D", "", [](TForm1& f) { f.MicBtn->setText("?"); },
         [](TForm1& f) { return f.MicBtn->text() == " OUT  OFF" && f.MicLabel->text() == "~"; }},
        {"R_COMMAND_OUT_ON_OK shows the peer muted", "\x1E", "", nullptr,
         [outOnCaption](TForm1& f) {
             return f.MicBtn->text().toStdString() == outOnCaption && f.MicLabel->text() == "X";
         }},
        {"R_COMMAND_CALL", "\x1F", "", nullptr, nullptr},
        {"R_ADV_PLAY_ON shows AdvLabel and locks the menu", "\x84", "",
         [](TForm1& f) {
             f.AdvLabel->hide();
             f.AdvLabel->setEnabled(false);
         },
         [](TForm1& f) { return !f.AdvLabel->isHidden() && f.AdvLabel->isEnabled() && !f.N2->isEnabled(); }},
        {"R_ADV_PLAY_OFF greys AdvLabel and unlocks the menu", "\x85", "", nullptr,
         [](TForm1& f) { return !f.AdvLabel->isHidden() && !f.AdvLabel->isEnabled() && f.N2->isEnabled(); }},
        {"R_FILE stores the peer's announcement", RFile("adv.ad", "spoken"), "", nullptr,
         [](TForm1&) { return TempFolderFile("adv.adv") == "spoken"; }},
        {"R_FINISH ends the reception", "\xFF", "",
         [](TForm1& f) {
             f.RXText->show();
             f.MicBtn->setText("?");
             StartRecordedReception();
         },
         [](TForm1& f) {
             return f.RXText->isHidden() && f.MicBtn->text() == " OUT  OFF" && RecordedReceptionEnded();
         }},
    };
}

// The codes that the code table gives the reader: the rows must cover exactly these.
std::set<uint8_t> CodesOf(CommandReceiver reader) {
    std::set<uint8_t> codes;
    size_t count = 0;
    const CommandInfo* table = CommandTable(count);
    for (size_t i = 0; i < count; ++i)
        if (ReceiverHandles(reader, table[i].Code) && table[i].Code != NICPASS) codes.insert(table[i].Code);
    return codes;
}

std::set<uint8_t> CodesOf(const std::vector<Row>& rows) {
    std::set<uint8_t> codes;
    for (const Row& row : rows) codes.insert(uint8_t(row.bytes[0]));
    return codes;
}

class ServerDispatchTest : public ServerPeerFixture {
protected:
    ServerDispatchTest() {
        WorkRunning = 1;
        peer = LogIn("007", "PASSWRD2");
    }
    ~ServerDispatchTest() override { WorkRunning = 0; }

    // Sends the bytes and a ping; true when exactly the reply and then the ping's answer come back.
    bool RepliesThenPings(const std::string& bytes, const std::string& reply) {
        peer.Send(bytes + "\x46");
        const std::string expected = reply + "\x47";
        const std::string got = PumpAndRead(peer, expected.size(), 5000);
        EXPECT_EQ(got, expected);
        nettest::PumpFor(20);
        EXPECT_EQ(peer.ReadSome(1), "") << "more came back than the reply";
        return got == expected;
    }

    nettest::RawPeer peer;
};

TEST_F(ServerDispatchTest, EveryCodeOfTheServerTableWithItsPayload) {
    std::vector<Row> rows = SharedRows('\x46', " OUT   ON");
    rows.push_back({"R_COMMAND_ABON_PTT_ON is answered on its connection", "\x0C", "\x13", nullptr, nullptr});
    rows.push_back({"R_PING", "\x46", "\x47", nullptr, nullptr});
    rows.push_back({"R_FILE_NAME takes its name", "\xE6\x06" "adv.ad", "", nullptr, nullptr});
    const std::string shMsg = "\xE8\x05" + Filler('\x46', 5);
    rows.push_back({"SH_MSG comes back to its sender", shMsg, shMsg, nullptr, nullptr});
    ASSERT_EQ(CodesOf(rows), CodesOf(CommandReceiver::ServerTcpReader));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before) row.before(*form);
        ASSERT_TRUE(RepliesThenPings(row.bytes, row.reply)) << ServerLog();
        if (row.check) {
            EXPECT_TRUE(nettest::PumpUntil([&] { return row.check(*form); }, 3000));
        }
    }
    EXPECT_FALSE(Has(ServerLog(), "Not complete Reading")) << ServerLog();
}

TEST_F(ServerDispatchTest, CodesInOneSegmentAndAnUnknownCodeEachTakeOneReadEvent) {
    HideAll(*form);
    // 200 is no command: only its byte is taken, and the ping after it is answered.
    ASSERT_TRUE(RepliesThenPings("\xC8\x1B\x13", ""));
    EXPECT_TRUE(Only(form->F2Label, {form->F1Label, form->F3Label}));
    EXPECT_FALSE(form->TXText->isHidden());
    ASSERT_TRUE(RepliesThenPings("\x14\x13\x14", ""));
    EXPECT_TRUE(form->TXText->isHidden());
}

TEST_F(ServerDispatchTest, ShortSoundBlockIsLoggedAndItsConnectionClosed) {
    peer.Send("\x01" + Filler('\x00', 10));
    peer.Close();
    EXPECT_TRUE(nettest::PumpUntil([&] { return Has(ServerLog(), "SrvRead: R_SOUND Block read error "); }))
        << ServerLog();
    EXPECT_TRUE(Has(ServerLog(), "SrvReadBuf: Not complete Reading 007"));
}

TEST_F(ServerDispatchTest, ShMsgIsRelayedOnlyFromAndToLoggedInPeers) {
    nettest::RawPeer stranger = ConnectPeer(Port());
    ASSERT_TRUE(RepliesThenPings("\xE8\x02hi", "\xE8\x02hi"));
    EXPECT_EQ(stranger.ReadSome(50), "") << "a connection that has not logged in got the relay";
    // From a stranger it is no command at all: its connection closes and nothing is relayed.
    stranger.Send("\xE8\x02no");
    EXPECT_TRUE(Ends(stranger, 3000));
    EXPECT_TRUE(RepliesThenPings("", ""));
}

// Messages wait in the connection's queue (its system buffer kept small, the peer reading nothing
// yet); the answer 19 to a keying request goes out behind them, whole and in order.
TEST_F(ServerDispatchTest, AnswerToAKeyingRequestWaitsItsTurnBehindTheQueuedMessages) {
    // A peer of its own, with a small receive buffer; the fixture's peer leaves it the link.
    peer.Close();
    ASSERT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() == 0; }));
    nettest::RawPeer slow = nettest::RawPeer::Connect(Port(), 4096);
    ASSERT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() == 1; }));
    ASSERT_TRUE(slow.ShrinkOtherEndSendBuffer(4096));
    slow.Send(Nicpass("008", "PASSWRD1"));
    ASSERT_EQ(PumpAndRead(slow, 1 + RIpLoopback.size(), 3000), "\x4C" + RIpLoopback);
    const int handle = form->Link->ServerSocket1->Connections(0)->SocketHandle();
    ASSERT_NE(handle, 0);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> message(10000, uint8_t('a' + i));
        message[0] = 81;
        ASSERT_EQ(SrvSendBuf(handle, message.data(), int(message.size())), int(message.size()));
        expected.append(message.begin(), message.end());
    }
    ASSERT_GT(ServerConnection(handle)->Queued().bytes, 50000) << "the system took the messages itself";
    slow.Send("\x0C");  // R_COMMAND_ABON_PTT_ON
    nettest::PumpFor(300);
    expected += "\x13";
    const std::string got = PumpAndRead(slow, expected.size(), 10000);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\x13'), 1) << "the answer 19 did not come";
    EXPECT_TRUE(got == expected) << "not the messages and then the answer: " << got.size() << " of "
                                 << expected.size() << " bytes";
    EXPECT_FALSE(Has(ServerLog(), "R_COMMAND_ABON_PTT_ON_OK Error Sending")) << ServerLog();
}

class ClientDispatchTest : public RawServerClientFixture {
protected:
    ClientDispatchTest() {
        WorkRunning = 1;
        Connect();
        server.Send("\x4C");
        EXPECT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    }
    ~ClientDispatchTest() override {
        WorkRunning = 0;
        UDPCloseSocket2();
    }

    // The client answers nothing on its own: a row without an effect of its own is followed by
    // R_COMMAND_F3_OK, whose mark shows that the row's payload was taken; the filler of a payload
    // taken short would have shown TXText first.
    bool Handles(const Row& row) {
        HideAll(*form);
        if (row.before) row.before(*form);
        if (row.check) {
            server.Send(row.bytes);
            return nettest::PumpUntil([&] { return row.check(*form); }, 5000);
        }
        server.Send(row.bytes + "\x1C");
        return nettest::PumpUntil([&] { return !form->F3Label->isHidden(); }, 5000) && form->TXText->isHidden();
    }
};

TEST_F(ClientDispatchTest, EveryCodeOfTheClientTableWithItsPayload) {
    std::vector<Row> rows = SharedRows('\x13', " OUT  ON");
    rows.push_back({"R_COMMAND_ABON_PTT_ON", "\x0C", "", nullptr, nullptr});
    rows.push_back({"R_PING_OK", "\x47", "", nullptr, nullptr});
    rows.push_back({"SH_MSG is read and dropped", "\xE8\x03" + Filler('\x13', 3), "", nullptr, nullptr});
    rows.push_back({"R_IP opens the audio link to its address", "\xE9\x0A" "127.0.0.77", "", nullptr,
                    [](TForm1&) { return ServerUdpIP == "127.0.0.77"; }});
    ASSERT_EQ(CodesOf(rows), CodesOf(CommandReceiver::ClientTcpReader));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(Handles(row)) << ClientLog();
    }
    nettest::PumpFor(50);
    EXPECT_EQ(form->Link->ClientSocket1->Socket()->ReceiveLength(), 0);
    EXPECT_TRUE(form->Link->ClientSocket1->Socket()->Connected());
}

TEST_F(ClientDispatchTest, CodesInOneSegmentAndAnUnknownCodeEachTakeOneReadEvent) {
    HideAll(*form);
    // 230 is the server's alone: the client takes only its byte, so "\x13" after it is a command.
    server.Send(std::string("\xC8\xE6\x13\x1B", 4));
    ASSERT_TRUE(nettest::PumpUntil([&] { return !form->F2Label->isHidden(); }));
    EXPECT_FALSE(form->TXText->isHidden());
}

}  // namespace

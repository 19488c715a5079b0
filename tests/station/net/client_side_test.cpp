// The client's events against a raw server on 127.0.0.1: the first answer decides the login,
// commands after it go to the dispatch one per read event, and Connect refuses to start without a
// station password. Also the status bar's texts of both sides.
#include <QAction>
#include <QLabel>

#include "station/audio/reception_events.h"
#include "station/options/identity.h"
#include "station/radio/reception_keying.h"
#include "tests/station/net/link_fixture.h"

namespace {

class ClientSideTest : public RawServerClientFixture {};

TEST_F(ClientSideTest, OnlyR_PASSWORD_OKAsFirstAnswerLogsIn) {
    Connect();
    // 0x4D is 77: the client logs the answer and a fault and stays logged out, yet the socket
    // stays open, so the next byte is still read as a login answer.
    server.Send("\x4D");
    ASSERT_TRUE(nettest::PumpUntil([&] { return Has(ClientLog(), "CliRD1:Server answer: 77 ."); }));
    EXPECT_TRUE(Has(ClientLog(), "CliRD1: Connect to server  FAULT!"));
    EXPECT_EQ(CliLoggedIn.load(), 0);
    EXPECT_TRUE(form->Link->ClientSocket1->Active()) << "a refused client closed the connection itself";
    // 0x4C is 76, the answer that logs in; the test expects the login to enable N20 and disable
    // N19.
    server.Send("\x4C");
    ASSERT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    EXPECT_TRUE(Has(ClientLog(), "CliRD1: Connected to server OK"));
    EXPECT_TRUE(form->N20->isEnabled());
    EXPECT_FALSE(form->N19->isEnabled());
    // After the login every byte is a command: pings answered and unknown codes take one byte each.
    server.Send("\x47\xC8\x47");
    // A fixed wait, as no single event marks the end. The check is that all three bytes were read
    // and none was logged as a login answer.
    nettest::PumpFor(300);
    EXPECT_EQ(form->Link->ClientSocket1->Socket()->ReceiveLength(), 0) << "bytes left unread";
    const std::string log = ClientLog();
    int answers = 0;
    // Searching from at + 1 moves past each match. The count should be 2: the 77 and the 76.
    for (size_t at = log.find("CliRD1:Server answer"); at != std::string::npos;
         at = log.find("CliRD1:Server answer", at + 1))
        ++answers;
    EXPECT_EQ(answers, 2) << "a command after the login was taken as a login answer";
}

TEST_F(ClientSideTest, ServerCloseRaisesTheDisconnectAndArmsTheReconnection) {
    Connect();
    server.Send("\x4C");
    ASSERT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    // Set after the login, so the close below is expected to log the reconnect attempt and leave
    // Timer3 running.
    CliAutoReconnect = 1;
    // The server keyed this station's radio, through the PTT routines as BeginWork installs them.
    InstallReceptionKeying();
    KeyForPeer();
    ASSERT_EQ(TXOn, 1);
    server.Close();
    ASSERT_TRUE(nettest::PumpUntil([&] { return Has(ClientLog(), "CLI: DIS-Connecting "); }));
    EXPECT_EQ(TXOn, 0) << "the lost link left the radio keyed";
    EXPECT_TRUE(Has(ClientLog(), "CLI: TRY to RE-CONNECT "));
    EXPECT_EQ(CliLoggedIn.load(), 0);
    EXPECT_TRUE(form->Link->Timer3->isActive());
    EXPECT_FALSE(form->N20->isEnabled());
    // Releases the PTT and clears the key action installed above, so that a later test does not
    // start with this test's keying in place.
    ReleasePttForStop();
    SetRadioKeyAction(nullptr);
}

// ServerMode and StayServerOn at 0 make N19Click a client connect. ShowErrors is on only around
// the click; the test expects the error text in the client log, with neither the socket nor Timer3
// started.
TEST_F(ClientSideTest, ConnectWithoutAValidStationPasswordDoesNotTry) {
    ServerMode = 0;
    StayServerOn = 0;
    ShowErrors = 1;
    StationPassword.clear();
    form->N19Click();
    ShowErrors = 0;
    EXPECT_TRUE(Has(ClientLog(), std::string("Error :") + NoStationPasswordText)) << ClientLog();
    EXPECT_FALSE(form->Link->ClientSocket1->Active());
    EXPECT_FALSE(form->Link->Timer3->isActive());
}

TEST_F(ClientSideTest, StatusBarShowsModeAndConnectionOfEachSide) {
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    ServerMode = 1;
    // Without UdpLink1 the server side counts as unlinked even with a peer connected:
    // FillStatusBar returns false and panel 1 reads DisConnected.
    EXPECT_FALSE(FillStatusBar());
    EXPECT_EQ(form->StatusPanels[1]->text().toStdString(), "DisConnected") << "shown linked without UDP";
    UdpLink1 = 1;
    EXPECT_TRUE(FillStatusBar());
    UdpLink1 = 0;
    // UdpLink1 is already back at 0, but the panels keep the text of the last fill, so they still
    // show that fill's result.
    EXPECT_EQ(form->StatusPanels[0]->text().toStdString(), "SERVER_MODE: Local : " + std::to_string(port));
    // The server shows the peer's own port, which is the raw peer's local port.
    EXPECT_EQ(form->StatusPanels[1]->text().toStdString(),
              "Connected: 127.0.0.1 : " + std::to_string(peer.LocalPort()));
    EXPECT_EQ(StatusText, "SERVER_MODE: Local : " + std::to_string(port));

    Connect();
    const auto connection = form->Link->ClientSocket1->Socket();
    // In client mode panel 0 shows the client socket's local port, not the server's.
    const std::string mode = "CLIENT_MODE: 127.0.0.1 : " + std::to_string(connection->LocalPort());
    FillStatusBar();
    EXPECT_EQ(form->StatusPanels[0]->text().toStdString(), mode);
    EXPECT_EQ(form->StatusPanels[1]->text().toStdString(), "DisConnected") << "shown linked without UDP";
    UdpLink2 = 1;
    FillStatusBar();
    UdpLink2 = 0;
    // With UdpLink2 set, panel 1 shows the port of the listener that the client connected to.
    EXPECT_EQ(form->StatusPanels[1]->text().toStdString(),
              "Connected: 127.0.0.1 : " + std::to_string(listener.Port()));
}

}  // namespace

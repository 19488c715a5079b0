// The server's read path fed with seeded random byte streams, before and after a login: it must
// neither crash nor hang, keep its peer table consistent with its connections, and still log in a
// good client at the end.
#include <random>

#include "tests/station/net/link_fixture.h"

namespace {

using ServerReadFuzzTest = LinkFixture;

// Every slot in use belongs to an open connection, and every open connection has a slot.
void ExpectTableMatchesConnections(TForm1& form) {
    platform::ReadGuard guard(AbonLock);
    EXPECT_EQ(maxAb, form.Link->ServerSocket1->ActiveConnections());
    for (int i = 1; i <= maxAb; ++i) {
        EXPECT_NE(stABONx[i].Handle, 0) << "slot " << i;
        EXPECT_NE(form.Link->ServerSocket1->FindConnection(stABONx[i].Handle), nullptr) << "slot " << i;
    }
    EXPECT_EQ(stABONx[maxAb + 1].Handle, 0);
}

std::string RandomBytes(std::mt19937& random, size_t count) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
}

TEST_F(ServerReadFuzzTest, ArbitraryStreamsNeitherCrashNorHang) {
    ShiftedClock clock;
    // A payload that never completes ends after some 16 readings instead of 7.776 s.
    clock.StepPerReading(0.5);
    std::mt19937 random(20261215);
    OpenServer();
    constexpr int Rounds = 45;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        nettest::RawPeer peer = ConnectPeer(form->Link->ServerSocket1->BoundPort());
        std::string stream;
        switch (round % 3) {
        case 0:  // anything at all
            stream = RandomBytes(random, 1 + random() % 300);
            break;
        case 1:  // a login code with a random payload, cut short or not
            stream = "\x4B" + RandomBytes(random, random() % 40);
            break;
        case 2:  // a good login, then anything
            stream = Nicpass("0" + std::to_string(round % 100 / 10) + std::to_string(round % 10), "PASSWRD1") +
                     RandomBytes(random, 1 + random() % 300);
            break;
        }
        peer.Send(stream);
        if (random() % 2 == 0) peer.Close();
        nettest::PumpFor(30);
        // Until the server has closed the connection or has read everything.
        EXPECT_TRUE(nettest::PumpUntil(
            [&] {
                return form->Link->ServerSocket1->ActiveConnections() == 0 ||
                       form->Link->ServerSocket1->Connections(0)->ReceiveLength() == 0;
            },
            5000));
        nettest::PumpFor(20);
        form->Link->Timer4Timer();
        nettest::PumpFor(20);
        ExpectTableMatchesConnections(*form);
        // Drop what is left, so that every round starts from an empty server.
        TCPServerReset();
        ExpectTableMatchesConnections(*form);
        ASSERT_TRUE(form->Link->ServerSocket1->Active());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    clock.StepPerReading(0);
    nettest::RawPeer good = ConnectPeer(form->Link->ServerSocket1->BoundPort());
    good.Send(Nicpass("007", "PASSWRD2"));
    EXPECT_EQ(PumpAndRead(good, 1, 3000), "\x4C");
}

}  // namespace

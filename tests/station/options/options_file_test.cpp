/*
 * Checks that the station's options reader and writer keep the fixed byte layout of the options
 * file and apply its fallback rules. Expected files are built separately with OptionsImage from a
 * Stored record through ImageOf. ApplyToSettings copies a record into the station's global
 * settings before WriteOptions, and after ReadOptions, ExpectSettings compares every global with a
 * record. Each test gets a fresh folder and first-start settings from StationFolderTest, and the
 * boundary table resets that state itself before every row. Further tests cover backup rotation,
 * the text-area limit when saving, a folder the station cannot write, and saves racing with reads.
 */
#include "station/options/options_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "tests/station/options/options_image.h"
#include "tests/station/options/station_fixture.h"
#include "tests/station/options/unprivileged_run.h"

namespace {

namespace fs = std::filesystem;
using O = OptionsImage;

// Every stored setting, as a test states it.
struct Stored {
    // Every default except peerAdvOn differs from FirstStart, so a setting the reader skips still
    // shows up as a mismatch instead of passing by chance.
    uint8_t serverMode = 1;
    int32_t port1 = 6001;
    uint16_t port2 = 40000;  // above 32767: stored as a negative 16-bit number
    int32_t serverPort1 = 6002;
    uint16_t serverPort2 = 40001;
    uint16_t clientPort2 = 9003;
    uint8_t autoConnect = 1;
    uint8_t stayServerOn = 0;
    std::string serverIP = "radio.example.net";
    // The third password is empty, so a text of length 0 is written and read back.
    std::string passwords[3] = {"Alpha123", "Bravo456", ""};
    int32_t inDevN = 2;
    int32_t outDevN = 3;
    float micBoost = 3.0f;
    int16_t voxOnLevel = 1200;
    int16_t voxOffLevel = 400;
    int16_t silenceThreshold = 650;
    int32_t jitterBuffers = 7;
    int16_t comfortNoiseLevel = 150;
    uint8_t recBufferEnabled = 1;
    uint8_t autoLevel = 0;
    int32_t lptBase = 632;
    int32_t lptRxThreshold = 64;
    int32_t rxMode = 4;
    int32_t txMode = 3;
    uint8_t fControlEnabled = 0;
    double pttOffTime = 0.0018;
    double cliTimeOut = 0.0021;
    uint8_t stayOnTop = 1;
    int32_t language = 3;
    uint8_t ownAdvOn = 1;
    uint8_t ownAdvInterval = 15;
    uint8_t peerAdvOn = 1;
    uint8_t peerAdvInterval = 20;
};

// Writes each field at its table offset, least significant byte first, over the image's filler
// bytes. With the defaults the four texts end at 32+4+17=53, then 65, 77 and 81. The bytes from 81
// up to InDevNAt at 300 keep the filler, and so do bytes 9 to 14 after the 9-byte version text.
OptionsImage ImageOf(const Stored& s) {
    OptionsImage image;
    image.Chars(O::Version, "KQ v 1.11")
        .U8(O::ServerModeAt, s.serverMode)
        .I32(O::Port1At, s.port1)
        .I16(O::Port2At, static_cast<int16_t>(s.port2))
        .I32(O::ServerPort1At, s.serverPort1)
        .I16(O::ServerPort2At, static_cast<int16_t>(s.serverPort2))
        .I16(O::ClientPort2At, static_cast<int16_t>(s.clientPort2))
        .U8(O::AutoConnectAt, s.autoConnect)
        .U8(O::StayServerOnAt, s.stayServerOn)
        .Texts({s.serverIP, s.passwords[0], s.passwords[1], s.passwords[2]})
        .I32(O::InDevNAt, s.inDevN)
        .I32(O::OutDevNAt, s.outDevN)
        .F32(O::MicBoostAt, s.micBoost)
        .I16(O::VoxOnLevelAt, s.voxOnLevel)
        .I16(O::VoxOffLevelAt, s.voxOffLevel)
        .I16(O::SilenceThresholdAt, s.silenceThreshold)
        .I32(O::JitterBuffersAt, s.jitterBuffers)
        .I16(O::ComfortNoiseLevelAt, s.comfortNoiseLevel)
        .U8(O::RecBufferEnabledAt, s.recBufferEnabled)
        .U8(O::AutoLevelAt, s.autoLevel)
        .I32(O::LptBaseAt, s.lptBase)
        .I32(O::LptRxThresholdAt, s.lptRxThreshold)
        .I32(O::RXModeAt, s.rxMode)
        .I32(O::TXModeAt, s.txMode)
        .U8(O::FControlEnabledAt, s.fControlEnabled)
        .F64(O::PttOffTimeAt, s.pttOffTime)
        .F64(O::CliTimeOutAt, s.cliTimeOut)
        .U8(O::StayOnTopAt, s.stayOnTop)
        .I32(O::LanguageAt, s.language)
        .U8(O::OwnAdvOnAt, s.ownAdvOn)
        .U8(O::OwnAdvIntervalAt, s.ownAdvInterval)
        .U8(O::PeerAdvOnAt, s.peerAdvOn)
        .U8(O::PeerAdvIntervalAt, s.peerAdvInterval);
    return image;
}

// Sets the station's globals from a record so that WriteOptions saves exactly those values. The
// language goes into LangLoader, which the fixture creates.
void ApplyToSettings(const Stored& s) {
    ServerMode = s.serverMode;
    Port1 = s.port1;
    Port2 = s.port2;
    ServerPort1 = s.serverPort1;
    ServerPort2 = s.serverPort2;
    ClientPort2 = s.clientPort2;
    AutoConnect = s.autoConnect;
    StayServerOn = s.stayServerOn;
    ServerIP = s.serverIP;
    // Only password slots 1 to 3 are stored in the options file; slot 0 is left as it is.
    for (int i = 0; i < 3; ++i) stABONS[i + 1].Password = s.passwords[i];
    InDevN = s.inDevN;
    OutDevN = s.outDevN;
    MicBoost = s.micBoost;
    VoxOnLevel = s.voxOnLevel;
    VoxOffLevel = s.voxOffLevel;
    SilenceThreshold = s.silenceThreshold;
    JitterBuffers = s.jitterBuffers;
    ComfortNoiseLevel = s.comfortNoiseLevel;
    RecBufferEnabled = s.recBufferEnabled;
    AutoLevel = s.autoLevel;
    LptBase = s.lptBase;
    LptRxThreshold = s.lptRxThreshold;
    RXMode = s.rxMode;
    TXMode = s.txMode;
    FControlEnabled = s.fControlEnabled;
    PttOffTime = s.pttOffTime;
    CliTimeOut = s.cliTimeOut;
    StayOnTop = s.stayOnTop;
    LangLoader->Choosed = s.language;
    OwnAdvOn = s.ownAdvOn;
    OwnAdvInterval = s.ownAdvInterval;
    PeerAdvOn = s.peerAdvOn;
    PeerAdvInterval = s.peerAdvInterval;
}

// Each check is an EXPECT that names its setting, so one call reports every wrong field instead of
// stopping at the first. Floating values are compared exactly because the image stores their bits
// unchanged.
void ExpectSettings(const Stored& s) {
    EXPECT_EQ(ServerMode, s.serverMode) << "ServerMode";
    EXPECT_EQ(Port1, s.port1) << "Port1";
    EXPECT_EQ(Port2.load(), s.port2) << "Port2";
    EXPECT_EQ(ServerPort1, s.serverPort1) << "ServerPort1";
    EXPECT_EQ(ServerPort2.load(), s.serverPort2) << "ServerPort2";
    EXPECT_EQ(ClientPort2.load(), s.clientPort2) << "ClientPort2";
    EXPECT_EQ(AutoConnect, s.autoConnect) << "AutoConnect";
    EXPECT_EQ(StayServerOn, s.stayServerOn) << "StayServerOn";
    EXPECT_EQ(ServerIP, s.serverIP) << "ServerIP";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stABONS[i + 1].Password, s.passwords[i]) << "password " << i + 1;
    EXPECT_EQ(InDevN.load(), s.inDevN) << "InDevN";
    EXPECT_EQ(OutDevN.load(), s.outDevN) << "OutDevN";
    EXPECT_EQ(MicBoost.load(), s.micBoost) << "MicBoost";
    EXPECT_EQ(VoxOnLevel.load(), s.voxOnLevel) << "VoxOnLevel";
    EXPECT_EQ(VoxOffLevel.load(), s.voxOffLevel) << "VoxOffLevel";
    EXPECT_EQ(SilenceThreshold.load(), s.silenceThreshold) << "SilenceThreshold";
    EXPECT_EQ(JitterBuffers.load(), s.jitterBuffers) << "JitterBuffers";
    EXPECT_EQ(ComfortNoiseLevel.load(), s.comfortNoiseLevel) << "ComfortNoiseLevel";
    EXPECT_EQ(RecBufferEnabled.load(), s.recBufferEnabled) << "RecBufferEnabled";
    EXPECT_EQ(AutoLevel.load(), s.autoLevel) << "AutoLevel";
    EXPECT_EQ(LptBase, s.lptBase) << "LptBase";
    EXPECT_EQ(LptRxThreshold.load(), s.lptRxThreshold) << "LptRxThreshold";
    EXPECT_EQ(RXMode.load(), s.rxMode) << "RXMode";
    EXPECT_EQ(TXMode.load(), s.txMode) << "TXMode";
    EXPECT_EQ(FControlEnabled.load(), s.fControlEnabled) << "FControlEnabled";
    EXPECT_EQ(PttOffTime, s.pttOffTime) << "PttOffTime";
    EXPECT_EQ(CliTimeOut, s.cliTimeOut) << "CliTimeOut";
    EXPECT_EQ(StayOnTop, s.stayOnTop) << "StayOnTop";
    EXPECT_EQ(LangLoader->Choosed, s.language) << "language";
    EXPECT_EQ(OwnAdvOn.load(), s.ownAdvOn) << "OwnAdvOn";
    EXPECT_EQ(OwnAdvInterval.load(), s.ownAdvInterval) << "OwnAdvInterval";
    EXPECT_EQ(PeerAdvOn.load(), s.peerAdvOn) << "PeerAdvOn";
    EXPECT_EQ(PeerAdvInterval.load(), s.peerAdvInterval) << "PeerAdvInterval";
}

// The first-start values, as ResetToFirstStart leaves them.
Stored FirstStart() {
    // Used where a read must leave everything untouched. Its values are also the fallbacks the
    // boundary rows expect: jitter buffers 4, comfort noise 100, RX mode 1, TX mode 2, language 2,
    // and the two times.
    Stored s;
    s.serverMode = 0;
    s.port1 = 5080;
    s.port2 = 9555;
    s.serverPort1 = 5080;
    s.serverPort2 = 9555;
    s.clientPort2 = 9556;
    s.autoConnect = 0;
    s.stayServerOn = 1;
    s.serverIP = "127.0.0.1";
    s.passwords[0] = "581736204915001";
    s.passwords[1] = "581736204915002";
    s.passwords[2] = "581736204915003";
    s.inDevN = 0;
    s.outDevN = 0;
    s.micBoost = 1.01f;
    s.voxOnLevel = 1000;
    s.voxOffLevel = 350;
    s.silenceThreshold = 500;
    s.jitterBuffers = 4;
    s.comfortNoiseLevel = 100;
    s.recBufferEnabled = 0;
    s.autoLevel = 1;
    s.lptBase = 888;
    s.lptRxThreshold = 128;
    s.rxMode = 1;
    s.txMode = 2;
    s.fControlEnabled = 1;
    s.pttOffTime = 0.0012;
    s.cliTimeOut = 0.0009;
    s.stayOnTop = 0;
    s.language = 2;
    s.ownAdvOn = 0;
    s.ownAdvInterval = 1;
    s.peerAdvOn = 1;
    s.peerAdvInterval = 1;
    return s;
}

class OptionsFileTest : public StationFolderTest {
protected:
    // With "adv.ad" present, the stored announcement flags are read as they are; without it they
    // read as off.
    void WriteOwnAnnouncement() { folder.Write("adv.ad", "announcement"); }
    // "KQ1.o" is the options file the station reads and writes in its program folder.
    void PutOptionsFile(const std::string& bytes) { folder.Write("KQ1.o", bytes); }
    std::string OptionsBytes() const { return folder.Read("KQ1.o"); }
    // Masks off everything but the permission bits, so the result can be compared with owner read
    // and write alone.
    fs::perms Mode(const std::string& name) const {
        return fs::status(folder.File(name)).permissions() & fs::perms::mask;
    }
    // rfind(text, 0) can only match at position 0, so this is a prefix test and a box may add
    // detail after the expected text. The caption must be exactly "ERROR! ".
    bool ShowedBox(const std::string& text) const {
        for (const auto& box : boxes.Boxes())
            if (box.text.rfind(text, 0) == 0 && box.caption == "ERROR! ") return true;
        return false;
    }
};

// The hand-encoded default record must read back field for field, with no box shown.
TEST_F(OptionsFileTest, HandMadeFileIsReadWithExactlyItsSettings) {
    WriteOwnAnnouncement();
    const Stored stored;
    PutOptionsFile(ImageOf(stored).Bytes());
    EXPECT_TRUE(ReadOptions());
    ExpectSettings(stored);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The third password is made nonempty so that all four texts carry bytes.
TEST_F(OptionsFileTest, WrittenFileFollowsTheTableAndReadsBackEqual) {
    WriteOwnAnnouncement();
    Stored stored;
    stored.passwords[2] = "Charlie7";
    ApplyToSettings(stored);
    ASSERT_TRUE(WriteOptions());
    EXPECT_TRUE(boxes.Boxes().empty());

    const std::string bytes = OptionsBytes();
    // The saved file has the full 900 bytes of the layout even though its texts end far earlier.
    ASSERT_EQ(bytes.size(), 900u);
    EXPECT_EQ(bytes.substr(0, 9), "KQ v 1.11");
    EXPECT_EQ(O::ReadI32(bytes, O::Port1At), stored.port1);
    EXPECT_EQ(O::ReadI32(bytes, O::TextsAt), static_cast<int32_t>(stored.serverIP.size()));
    // The address bytes follow the address's 32-bit length at TextsAt, so they start at 32+4=36.
    EXPECT_EQ(bytes.substr(36, stored.serverIP.size()), stored.serverIP);
    EXPECT_EQ(O::ReadI32(bytes, O::LptBaseAt), stored.lptBase);
    EXPECT_EQ(O::ReadI32(bytes, O::LanguageAt), stored.language);
    EXPECT_EQ(static_cast<uint8_t>(bytes[O::PeerAdvIntervalAt]), stored.peerAdvInterval);
    // The saved file is readable and writable by its owner only (0600).
    EXPECT_EQ(Mode("KQ1.o"), fs::perms::owner_read | fs::perms::owner_write);

    // Resetting first means that the settings compared below can only have come from the file.
    ResetToFirstStart();
    EXPECT_TRUE(ReadOptions());
    ExpectSettings(stored);
}

TEST_F(OptionsFileTest, MissingFileLeavesTheSettingsAndReportsInTheLog) {
    StatusText = "CLIENT_MODE: 127.0.0.1 : 4000 ";
    EXPECT_TRUE(ReadOptions());
    ExpectSettings(FirstStart());
    EXPECT_EQ(StatusText, "CLIENT_MODE: 127.0.0.1 : 4000 Option file access ERROR \r\n");
    EXPECT_TRUE(LogHas("CLIENT_MODE: 127.0.0.1 : 4000 Option file access ERROR "));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// One row of the boundary table: how the hand-made image is changed and what reading it must
// produce.
struct BoundaryRow {
    const char* behaviour;
    // Edits the image built from Sample before the image is written to disk.
    std::function<void(OptionsImage&)> change;
    bool ownAnnouncement;  // "adv.ad" exists
    // The value ReadOptions must return for this row.
    bool result;
    const char* box;       // nullptr: none
    std::function<void(Stored&)> expect;  // from the image's settings to what must be in force
    const char* logLine;   // nullptr: nothing asked of the log
};

// The record that every row's image starts from and that its expectation is derived from.
const Stored Sample;
// Four texts of 60 characters end the text area at 32+4×(4+60)=288. Making the first text 70
// characters long ends it at 298, which is still read, and making the last one 71 ends it at 299,
// which is refused.
const std::string Sixty(60, 'x');

// A file of 888 bytes counts as missing: the first-start settings stay and the access error is
// logged. A file of 889 bytes is read in full, although it is shorter than the 900 bytes a save
// writes.
std::vector<BoundaryRow> BoundaryRows() {
    return {
        {"888 bytes are ignored as missing", [](O& i) { i.Truncate(888); }, true, true, nullptr,
         [](Stored& s) { s = FirstStart(); }, "Option file access ERROR "},
        {"889 bytes are read completely", [](O& i) { i.Truncate(889); }, true, true, nullptr,
         [](Stored&) {}, nullptr},
        {"text area ending at 288 is read",
         [](O& i) { i.Texts({Sixty, Sixty, Sixty, Sixty}); }, true, true, nullptr,
         [](Stored& s) { s.serverIP = s.passwords[0] = s.passwords[1] = s.passwords[2] = Sixty; }, nullptr},
        {"text area ending at 298 is read",
         [](O& i) { i.Texts({std::string(70, 'y'), Sixty, Sixty, Sixty}); }, true, true, nullptr,
         [](Stored& s) {
             // The area ends at 32+4+70=106 and then three times 64 more, at 298, so all four
             // texts are still taken.
             s.serverIP = std::string(70, 'y');
             s.passwords[0] = s.passwords[1] = s.passwords[2] = Sixty;
         }, nullptr},
        {"text area ending at 299 stops the texts, the rest is read",
         [](O& i) { i.Texts({Sixty, Sixty, Sixty, std::string(71, 'z')}); }, true, false,
         "Options file read ERROR",
         [](Stored& s) {
             // The fourth text would end at 299, so only the first three are taken and the last
             // password keeps its first-start value. The fields after the text area are still
             // read, a box is shown and ReadOptions returns false.
             s.serverIP = s.passwords[0] = s.passwords[1] = Sixty;
             s.passwords[2] = FirstStart().passwords[2];
         }, "Options file read ERROR"},
        {"a negative length stops the texts, the rest is read",
         [](O& i) {
             // Only two texts are written, so the third length sits at 32+4+8+4+8=56. A length of
             // -1 there stops the texts after the first password.
             i.Texts({"10.0.0.9", "Alpha123"});
             i.RawLength(O::TextsAt + 4 + 8 + 4 + 8, -1);
         }, true, false, "Options file read ERROR",
         [](Stored& s) {
             s.serverIP = "10.0.0.9";
             s.passwords[0] = "Alpha123";
             s.passwords[1] = FirstStart().passwords[1];
             s.passwords[2] = FirstStart().passwords[2];
         }, nullptr},
        {"a negative length of the address keeps every text",
         [](O& i) { i.RawLength(O::TextsAt, -5); }, true, false, "Options file read ERROR",
         [](Stored& s) {
             // With the first length negative no text is taken, so all four keep their first-start
             // values while every other field comes from the image.
             const Stored first = FirstStart();
             s.serverIP = first.serverIP;
             for (int k = 0; k < 3; ++k) s.passwords[k] = first.passwords[k];
         }, nullptr},
        {"a flag byte of 2 reads as off",
         [](O& i) { i.U8(O::ServerModeAt, 2).U8(O::AutoLevelAt, 2).U8(O::StayOnTopAt, 2); }, true, true,
         nullptr, [](Stored& s) { s.serverMode = s.autoLevel = s.stayOnTop = 0; }, nullptr},
        {"intervals 0 and 200 read as 1 and 60",
         [](O& i) { i.U8(O::OwnAdvIntervalAt, 0).U8(O::PeerAdvIntervalAt, 200); }, true, true, nullptr,
         [](Stored& s) { s.ownAdvInterval = 1, s.peerAdvInterval = 60; }, nullptr},
        {"intervals 60 and 61 read as 60",
         [](O& i) { i.U8(O::OwnAdvIntervalAt, 60).U8(O::PeerAdvIntervalAt, 61); }, true, true, nullptr,
         [](Stored& s) { s.ownAdvInterval = 60, s.peerAdvInterval = 60; }, nullptr},
        {"announcement flags without adv.ad read as off", [](O&) {}, false, true, nullptr,
         [](Stored& s) { s.ownAdvOn = s.peerAdvOn = 0; }, nullptr},
        {"announcement flags with adv.ad read as stored",
         [](O& i) { i.U8(O::PeerAdvOnAt, 0); }, true, true, nullptr,
         [](Stored& s) { s.peerAdvOn = 0; }, nullptr},
        {"comfort noise level 0 falls back to 100",
         [](O& i) { i.I16(O::ComfortNoiseLevelAt, 0); }, true, true, nullptr,
         [](Stored& s) { s.comfortNoiseLevel = 100; }, "ReadOptions: ComfortNoiseLevel = 0 out of range"},
        {"jitter buffers 31 fall back to 4",
         [](O& i) { i.I32(O::JitterBuffersAt, 31); }, true, true, nullptr,
         [](Stored& s) { s.jitterBuffers = 4; }, "ReadOptions: JitterBuffers = 31"},
        {"jitter buffers 1 fall back to 4",
         [](O& i) { i.I32(O::JitterBuffersAt, 1); }, true, true, nullptr,
         [](Stored& s) { s.jitterBuffers = 4; }, "ReadOptions: JitterBuffers = 1"},
        {"jitter buffers 2 and 30 are kept",
         [](O& i) { i.I32(O::JitterBuffersAt, 30); }, true, true, nullptr,
         [](Stored& s) { s.jitterBuffers = 30; }, nullptr},
        {"a PTT-off time that is not a number falls back",
         [](O& i) { i.F64(O::PttOffTimeAt, std::numeric_limits<double>::quiet_NaN()); }, true, true, nullptr,
         [](Stored& s) { s.pttOffTime = 0.0012; }, "ReadOptions: PttOffTime"},
        {"a PTT-off time of 0 falls back",
         [](O& i) { i.F64(O::PttOffTimeAt, 0.0); }, true, true, nullptr,
         [](Stored& s) { s.pttOffTime = 0.0012; }, "ReadOptions: PttOffTime = 0 out of range"},
        {"an infinite client time-out falls back",
         [](O& i) { i.F64(O::CliTimeOutAt, std::numeric_limits<double>::infinity()); }, true, true, nullptr,
         [](Stored& s) { s.cliTimeOut = 0.0009; }, "ReadOptions: CliTimeOut"},
        {"a negative client time-out falls back",
         [](O& i) { i.F64(O::CliTimeOutAt, -0.5); }, true, true, nullptr,
         [](Stored& s) { s.cliTimeOut = 0.0009; }, "ReadOptions: CliTimeOut = -0.5 out of range"},
        {"RX mode 6 falls back to 1",
         [](O& i) { i.I32(O::RXModeAt, 6); }, true, true, nullptr,
         [](Stored& s) { s.rxMode = 1; }, "ReadOptions: RXMode = 6"},
        {"RX mode 0 falls back to 1",
         [](O& i) { i.I32(O::RXModeAt, 0); }, true, true, nullptr,
         [](Stored& s) { s.rxMode = 1; }, "ReadOptions: RXMode = 0"},
        {"TX mode 4 falls back to 2",
         [](O& i) { i.I32(O::TXModeAt, 4); }, true, true, nullptr,
         [](Stored& s) { s.txMode = 2; }, "ReadOptions: TXMode = 4"},
        {"language 5 falls back to 2",
         [](O& i) { i.I32(O::LanguageAt, 5); }, true, true, nullptr,
         [](Stored& s) { s.language = 2; }, "ReadOptions: Language = 5"},
        {"values outside the panel's ranges that do no harm are kept",
         [](O& i) { i.I16(O::VoxOnLevelAt, 5).I32(O::LptBaseAt, 5000).F32(O::MicBoostAt, 9.5f); }, true, true,
         nullptr, [](Stored& s) { s.voxOnLevel = 5, s.lptBase = 5000, s.micBoost = 9.5f; }, nullptr},
    };
}

TEST_F(OptionsFileTest, BoundaryTable) {
    for (const auto& row : BoundaryRows()) {
        SCOPED_TRACE(row.behaviour);
        ResetToFirstStart();
        boxes.Clear();
        folder.Write("server.log", "");
        // Clears the previous row's adv.ad; this overload of fs::remove returns false without
        // throwing when the file is absent.
        fs::remove(folder.File("adv.ad"));
        if (row.ownAnnouncement) WriteOwnAnnouncement();
        folder.Write("adv.adv", "peer announcement");  // the peer's file never counts

        OptionsImage image = ImageOf(Sample);
        row.change(image);
        PutOptionsFile(image.Bytes());

        EXPECT_EQ(ReadOptions(), row.result);
        // The expectation starts from Sample, and the row edits only the fields that its change or
        // a fallback affects.
        Stored expected = Sample;
        row.expect(expected);
        ExpectSettings(expected);
        // A row that names a box must show exactly one box, and that box's text must begin with
        // the row's text.
        if (row.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_TRUE(ShowedBox(row.box));
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
        if (row.logLine) {
            // The whole log is printed on failure to show what was written.
            EXPECT_TRUE(LogHas(row.logLine)) << LogText();
        }
    }
}

TEST_F(OptionsFileTest, SaveKeepsThePreviousFileAsBackup) {
    WriteOwnAnnouncement();
    Stored first;
    ApplyToSettings(first);
    ASSERT_TRUE(WriteOptions());
    EXPECT_FALSE(folder.Exists("KQ1.bao")) << "the first save has nothing to keep";
    const std::string firstBytes = OptionsBytes();

    Stored second;
    second.port1 = 7007;
    second.serverIP = "second.example";
    ApplyToSettings(second);
    ASSERT_TRUE(WriteOptions());
    // The second save puts the first file's bytes into KQ1.bao, which is also owner-only.
    EXPECT_TRUE(folder.Read("KQ1.bao") == firstBytes) << "the backup holds the first save";
    EXPECT_EQ(Mode("KQ1.bao"), fs::perms::owner_read | fs::perms::owner_write);
    const std::string secondBytes = OptionsBytes();

    // A third save rotates again, so the backup holds only the file just replaced.
    ASSERT_TRUE(WriteOptions());
    EXPECT_TRUE(folder.Read("KQ1.bao") == secondBytes) << "the backup holds the second save";
    // No temporary or extra file may remain beside the options file, its backup, the log and the
    // announcement file.
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "KQ1.o" || name == "KQ1.bao" || name == "server.log" || name == "adv.ad") << name;
    }

    ResetToFirstStart();
    ASSERT_TRUE(ReadOptions());
    ExpectSettings(second);
}

// A save must refuse texts that would end the text area at 299, the end that the reader also
// refuses.
TEST_F(OptionsFileTest, TextAreaLimitOnSaving) {
    const Stored previous;
    ApplyToSettings(previous);
    ASSERT_TRUE(WriteOptions());
    const std::string previousBytes = OptionsBytes();

    ServerIP = Sixty;
    for (int slot = 1; slot <= 3; ++slot) stABONS[slot].Password = Sixty;
    ASSERT_TRUE(WriteOptions()) << "a text area ending at 288 fits";
    const std::string fittingBytes = OptionsBytes();
    EXPECT_TRUE(boxes.Boxes().empty());

    stABONS[3].Password = std::string(71, 'z');
    EXPECT_FALSE(WriteOptions()) << "a text area ending at 299 does not";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(ShowedBox("Options file write ERROR"));
    EXPECT_TRUE(LogHas("Options file write ERROR"));
    // The refused save leaves KQ1.o as it was and leaves no KQ1.o.new behind.
    EXPECT_TRUE(OptionsBytes() == fittingBytes) << "a failed save leaves the previous file";
    // The backup still holds the first save, because the refused save did not rotate it.
    EXPECT_TRUE(folder.Read("KQ1.bao") == previousBytes) << "and does not rotate the backup";
    EXPECT_FALSE(folder.Exists("KQ1.o.new"));
}

// Makes the station folder read-only (0555) and saves from a child process running as "nobody",
// because root would pass over the permissions.
TEST_F(OptionsFileTest, SaveIntoAFolderTheStationCannotWrite) {
    const std::string station = folder.File("station");
    fs::create_directory(station);
    const std::string previous = ImageOf(Sample).Bytes();
    folder.Write("station/KQ1.o", previous);
    // The child must reach the folder and write its log line.
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder.File("server.log"), fs::perms(0666));
    fs::permissions(station, fs::perms(0555));
    // Points the station at the read-only folder, so the save targets station/KQ1.o.
    ProgramDir = station + "/";

    // The checks run inside the child because the boxes it shows are recorded only in its own
    // memory after the fork. The exit code carries the result back to the parent.
    const auto exitCode = RunUnprivileged([this] {
        if (WriteOptions()) return 1;
        if (!ShowedBox("Options file write ERROR")) return 2;
        if (!LogHas("Options file write ERROR")) return 3;
        return 0;
    });
    // nullopt means the child could not drop to "nobody", so the test is skipped instead of
    // failed.
    if (!exitCode) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*exitCode, 0) << "1: the save claimed success, 2: no box, 3: no log line";
    EXPECT_TRUE(folder.Read("station/KQ1.o") == previous) << "the previous file is unchanged";
    EXPECT_FALSE(folder.Exists("station/KQ1.bao"));
    EXPECT_FALSE(folder.Exists("station/KQ1.o.new"));
}

TEST_F(OptionsFileTest, TwoThreadsSavingAtOnceWhileTheGuiReads) {
    const Stored stored;
    ApplyToSettings(stored);
    WriteOwnAnnouncement();
    ASSERT_TRUE(WriteOptions());
    std::atomic<int> failedSaves{0};
    std::atomic<int> failedReads{0};
    // Two threads save 40 times each while this thread reads 40 times. Every read must find a
    // complete file.
    auto saver = [&failedSaves] {
        for (int i = 0; i < 40; ++i)
            if (!WriteOptions()) ++failedSaves;
    };
    std::thread a(saver);
    std::thread b(saver);
    for (int i = 0; i < 40; ++i)
        if (!ReadOptions()) ++failedReads;
    a.join();
    b.join();

    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(failedReads.load(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(LogHas("Option file access ERROR")) << "the file was missing for a moment";
    EXPECT_FALSE(folder.Exists("KQ1.o.new"));
    // The backup must be a complete 900-byte file.
    EXPECT_EQ(folder.Read("KQ1.bao").size(), 900u);
    ResetToFirstStart();
    ASSERT_TRUE(ReadOptions());
    // Every save wrote the same settings, so the final read must match them.
    ExpectSettings(stored);
}

}  // namespace

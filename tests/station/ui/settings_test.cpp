// SetDefaultSettings: the first-start values, and the settings it leaves at their load-time values.
#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

#include "common/lang_loader.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/main_form.h"

namespace {

// Every setting gets a value that no default has, so each assignment is seen.
void SpoilSettings() {
    ServerMode = 1;
    AutoConnect = 1;
    Port1 = 1;
    Port2 = 2;
    ServerPort1 = 3;
    ServerPort2 = 4;
    ClientPort2 = 5;
    ServerIP = "10.0.0.9";
    InDevN = 7;
    OutDevN = 7;
    MicBoost = 4.0f;
    VoxOnLevel = 1;
    VoxOffLevel = 1;
    SilenceThreshold = 1;
    JitterBuffers = 29;
    ComfortNoiseLevel = 1;
    RecBufferEnabled = 1;
    AutoLevel = 0;
    LptRxThreshold = 1;
    RXMode = 5;
    TXMode = 3;
    FControlEnabled = 0;
    StayOnTop = 1;
    ShowErrors = 0;
    TerminateOnError = 1;
    MemoLogOn = 0;
    SampleRate = 1;
    BitsPerSample = 1;
    Channels = 2;
    BytesPerSample = 9;
    ZeroLevel = 5;
    RecFormatTag = 1;
    OutFormatTag = 49;
    OutBytesPerSample = 9;
    OwnAdvName = "x";
    PeerAdvName = "y";
    TXOn = 1;
    AudioSendEnabled = 0;
    RFileWriteOn = 1;
    OutMode = 0;
    InBuf = 3;
    LangLoader->Choosed = 1;
}

TEST(SetDefaultSettings, FirstStartValues) {
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    SpoilSettings();
    PttOffTime = 1.0;
    ResetLoadTimeSettings();  // the client time-out is taken from the load-time PTT-off time

    SetDefaultSettings();

    EXPECT_EQ(ServerMode, 0);
    EXPECT_EQ(AutoConnect, 0);
    EXPECT_EQ(Port1, 5080);
    EXPECT_EQ(Port2, 9555);
    EXPECT_EQ(ServerPort1, 5080);
    EXPECT_EQ(ServerPort2, 9555);
    EXPECT_EQ(ClientPort2, 9556);
    EXPECT_EQ(ServerIP, "127.0.0.1");
    EXPECT_EQ(InDevN, 0);
    EXPECT_EQ(OutDevN, 0);
    EXPECT_EQ(MicBoost.load(), 1.01f);
    EXPECT_EQ(VoxOnLevel, 1000);
    EXPECT_EQ(VoxOffLevel, 350);
    EXPECT_EQ(SilenceThreshold, 500);
    EXPECT_EQ(JitterBuffers, 4);
    EXPECT_EQ(ComfortNoiseLevel, 100);
    EXPECT_EQ(RecBufferEnabled, 0);
    EXPECT_EQ(AutoLevel, 1);
    EXPECT_EQ(LptRxThreshold, 128);
    EXPECT_EQ(RXMode, 1);
    EXPECT_EQ(TXMode, 2);
    EXPECT_EQ(FControlEnabled, 1);
    EXPECT_DOUBLE_EQ(PttOffTime, 0.0012);
    EXPECT_DOUBLE_EQ(CliTimeOut, 0.0009);
    EXPECT_EQ(StayOnTop, 0);
    EXPECT_EQ(ShowErrors, 1);
    EXPECT_EQ(TerminateOnError, 0);
    EXPECT_EQ(MemoLogOn, 1);
    EXPECT_EQ(SampleRate, 8000);
    EXPECT_EQ(BitsPerSample, 16);
    EXPECT_EQ(Channels, 1);
    EXPECT_EQ(BytesPerSample, 2);
    EXPECT_EQ(ZeroLevel, 0);
    EXPECT_EQ(RecFormatTag, 49);
    EXPECT_EQ(OutFormatTag, 1);
    EXPECT_EQ(OutBytesPerSample, 2);
    EXPECT_EQ(OwnAdvName, "adv.ad");
    EXPECT_EQ(PeerAdvName, "adv.adv");
    EXPECT_EQ(TXOn, 0);
    EXPECT_EQ(AudioSendEnabled, 1);
    EXPECT_EQ(RFileWriteOn, 0);
    EXPECT_EQ(OutMode, WMU_PlayOFF);
    EXPECT_EQ(InBuf, 0);
    EXPECT_EQ(LangLoader->Choosed, 2);
    form.reset();
    Form1 = nullptr;
}

// The settings that SetDefaultSettings leaves alone keep what they hold; ResetLoadTimeSettings
// gives them their load-time values again.
TEST(SetDefaultSettings, LeavesTheLoadTimeOnlySettingsAloneAndTheResetRestoresThem) {
    StayServerOn = 0;
    LptBase = 956;
    ReconnectPeriod = 3;
    OwnAdvOn = 1;
    OwnAdvInterval = 9;
    PeerAdvOn = 0;
    PeerAdvInterval = 9;
    StationNIC = "K7x";
    StationPassword = "Secr3t!x";
    SlotPasswordPrefix = "918273645546";
    VoxHangTime = 1.0;
    SilenceFill = 1;
    PlayAllowed = 0;

    SetDefaultSettings();

    EXPECT_EQ(StayServerOn, 0);
    EXPECT_EQ(LptBase, 956);
    EXPECT_EQ(ReconnectPeriod, 3);
    EXPECT_EQ(OwnAdvOn, 1);
    EXPECT_EQ(OwnAdvInterval, 9);
    EXPECT_EQ(PeerAdvOn, 0);
    EXPECT_EQ(PeerAdvInterval, 9);
    EXPECT_EQ(StationNIC, "K7x");
    EXPECT_EQ(StationPassword, "Secr3t!x");
    EXPECT_EQ(PlayAllowed, 0);

    ResetLoadTimeSettings();

    EXPECT_EQ(StayServerOn, 1);
    EXPECT_EQ(LptBase, 888);
    EXPECT_EQ(ReconnectPeriod, 10);
    EXPECT_EQ(OwnAdvOn, 0);
    EXPECT_EQ(OwnAdvInterval, 1);
    EXPECT_EQ(PeerAdvOn, 1);
    EXPECT_EQ(PeerAdvInterval, 1);
    EXPECT_EQ(StationNIC, "001");
    EXPECT_TRUE(StationPassword.empty());
    EXPECT_EQ(SlotPasswordPrefix, "581736204915");
    EXPECT_DOUBLE_EQ(VoxHangTime, 1e-05);
    EXPECT_EQ(SilenceFill, 10000);
    EXPECT_EQ(PlayAllowed, 1);
    EXPECT_DOUBLE_EQ(PttOffTime, 0.0006) << "the load-time value the default client time-out comes from";
}

}  // namespace

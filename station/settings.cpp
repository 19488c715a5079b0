/*
 * Defines the shared settings and their load-time values. SetDefaultSettings rewrites most of them
 * and ResetLoadTimeSettings rewrites the rest. Run in that order, reset first, the two return
 * every value here to a first start's state. The order matters because SetDefaultSettings derives
 * CliTimeOut from whatever PttOffTime holds when it runs.
 */
#include "station/settings.h"

#include "common/lang_loader.h"

// Load-time values: in force until SetDefaultSettings and the options file replace them.
uint8_t ServerMode = 0;
uint8_t StayServerOn = 1;
uint8_t AutoConnect = 0;
int32_t Port1 = 5080;
std::atomic<uint16_t> Port2{9555};
int32_t ServerPort1 = 5080;
std::atomic<uint16_t> ServerPort2{9555};
std::atomic<uint16_t> ClientPort2{9556};
std::string ServerIP = "127.0.0.1";
int32_t ReconnectPeriod = 10;
std::string StationPassword;
std::string StationNIC = "001";
std::string SlotPasswordPrefix = "581736204915";

std::atomic<int32_t> InDevN{0};
std::atomic<int32_t> OutDevN{0};
std::atomic<float> MicBoost{1.01f};
std::atomic<int16_t> VoxOnLevel{1000};
std::atomic<int16_t> VoxOffLevel{350};
std::atomic<int16_t> SilenceThreshold{500};
std::atomic<int32_t> JitterBuffers{4};
std::atomic<int16_t> ComfortNoiseLevel{100};
std::atomic<uint8_t> RecBufferEnabled{0};
std::atomic<uint8_t> AutoLevel{1};

int32_t LptBase = 888;
std::atomic<int32_t> LptRxThreshold{128};
std::atomic<int32_t> RXMode{1};
std::atomic<int32_t> TXMode{2};
std::atomic<uint8_t> FControlEnabled{1};
// 0.0006 day is one SettingsMinute, 51.84 s; SetDefaultSettings reads it for CliTimeOut before
// replacing it with 0.0012.
double PttOffTime = 0.0006;
// 0.0009 day is 77.76 s: the load-time PttOffTime 0.0006 plus 0.0003, the same value
// SetDefaultSettings derives on a first start.
double CliTimeOut = 0.0009;

uint8_t StayOnTop = 0;
std::atomic<uint8_t> OwnAdvOn{0};
std::atomic<uint8_t> OwnAdvInterval{1};
std::atomic<uint8_t> PeerAdvOn{1};
std::atomic<uint8_t> PeerAdvInterval{1};

std::atomic<uint8_t> ShowErrors{1};
std::atomic<uint8_t> TerminateOnError{0};
std::atomic<uint8_t> MemoLogOn{1};

// 1e-05 day is 0.864 s.
double VoxHangTime = 1e-05;
int16_t SilenceFill = 10000;
int32_t SampleRate = 8000;
int32_t BitsPerSample = 16;
int32_t Channels = 1;
// Agrees with the (BitsPerSample + 7) / 8 rule for 16 bits: 23 / 8 = 2.
int32_t BytesPerSample = 2;
int16_t ZeroLevel = 0;
uint16_t RecFormatTag = 49;
uint16_t OutFormatTag = 1;
int32_t OutBytesPerSample = 2;
std::string OwnAdvName = "adv.ad";
std::string PeerAdvName = "adv.adv";

std::atomic<uint8_t> TXOn{0};
std::atomic<uint8_t> AudioSendEnabled{1};
std::atomic<uint8_t> RFileWriteOn{0};
std::atomic<int32_t> OutMode{WMU_PlayOFF};
std::atomic<int32_t> InBuf{0};
std::atomic<uint8_t> PlayAllowed{1};

// Covers the settings SetDefaultSettings leaves alone, plus PttOffTime, VoxHangTime and
// SilenceFill, which both functions write. Call it before SetDefaultSettings so CliTimeOut is
// derived from 0.0006.
void ResetLoadTimeSettings() {
    StayServerOn = 1;
    ReconnectPeriod = 10;
    StationPassword.clear();
    StationNIC = "001";
    SlotPasswordPrefix = "581736204915";
    LptBase = 888;
    PttOffTime = 0.0006;
    OwnAdvOn = 0;
    OwnAdvInterval = 1;
    PeerAdvOn = 1;
    PeerAdvInterval = 1;
    VoxHangTime = 1e-05;
    SilenceFill = 10000;
    PlayAllowed = 1;
}

void SetDefaultSettings() {
    ServerMode = 0;
    AutoConnect = 0;
    Port1 = 5080;
    Port2 = 9555;
    ServerPort1 = 5080;
    ServerPort2 = 9555;
    ClientPort2 = 9556;
    ServerIP = "127.0.0.1";

    InDevN = 0;
    OutDevN = 0;
    MicBoost = 1.01f;
    VoxOnLevel = 1000;
    VoxOffLevel = 350;
    SilenceThreshold = 500;
    JitterBuffers = 4;
    ComfortNoiseLevel = 100;
    RecBufferEnabled = 0;
    AutoLevel = 1;

    LptRxThreshold = 128;
    RXMode = 1;
    TXMode = 2;
    FControlEnabled = 1;
    StayOnTop = 0;

    ShowErrors = 1;
    TerminateOnError = 0;
    MemoLogOn = 1;

    SampleRate = 8000;
    BitsPerSample = 16;
    Channels = 1;
    // Rounds up to whole bytes: 16 bits gives 2, 12 bits also 2, 8 bits 1.
    BytesPerSample = (BitsPerSample + 7) / 8;
    ZeroLevel = 0;
    RecFormatTag = 49;
    OutFormatTag = 1;
    OutBytesPerSample = 2;

    VoxHangTime = 1e-05;
    SilenceFill = 10000;
    OwnAdvName = "adv.ad";
    PeerAdvName = "adv.adv";

    // The run-time flags start off, except AudioSendEnabled, which starts on (not muted).
    TXOn = 0;
    AudioSendEnabled = 1;
    RFileWriteOn = 0;
    OutMode = WMU_PlayOFF;
    InBuf = 0;

    // Skipped when InitRelayGlobals has not yet built the loader.
    if (LangLoader != nullptr) LangLoader->Choosed = 2;

    // The client time-out is taken from the PTT-off time before that gets its default,
    // so a first start waits 0.0009 day for its server while the PTT-off time is 0.0012.
    CliTimeOut = PttOffTime + 0.0003;
    // Run again without ResetLoadTimeSettings, the derivation starts from 0.0012, giving a
    // CliTimeOut of 0.0015 day, 129.6 s.
    PttOffTime = 0.0012;
}

// The station's settings and the fixed working values that several routines share.
// Written on the GUI thread (defaults, options file, options panel) unless a line says otherwise;
// the ones that worker threads read while they run are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// One settings minute in days (51.84 s): the PTT-off time and the announcement intervals count in it.
inline constexpr double SettingsMinute = 0.0006;

// Connection and identity.
extern uint8_t ServerMode;             // 1 server, 0 client
extern uint8_t StayServerOn;           // a client also keeps its listener open
extern uint8_t AutoConnect;            // a client connects when work starts
extern int32_t Port1;                  // TCP port this station listens on
extern std::atomic<uint16_t> Port2;    // UDP port of the server side
extern int32_t ServerPort1;            // TCP port of the server a client connects to
extern std::atomic<uint16_t> ServerPort2;  // UDP port of that server
extern std::atomic<uint16_t> ClientPort2;  // UDP port of the client side
extern std::string ServerIP;           // address or host name of the server
extern int32_t ReconnectPeriod;        // seconds
extern std::string StationPassword;    // this station's 8-character login password (identity file)
extern std::string StationNIC;         // this station's 3-character nick (identity file)
extern std::string SlotPasswordPrefix; // prefix of the placeholder passwords (identity file)

// Audio.
extern std::atomic<int32_t> InDevN;            // input device number
extern std::atomic<int32_t> OutDevN;           // output device number
extern std::atomic<float> MicBoost;            // input gain, 1.01 = none
extern std::atomic<int16_t> VoxOnLevel;        // block level that starts VOX
extern std::atomic<int16_t> VoxOffLevel;       // block level that ends VOX
extern std::atomic<int16_t> SilenceThreshold;  // blocks quieter than this go as silence
extern std::atomic<int32_t> JitterBuffers;     // blocks queued before playout starts
extern std::atomic<int16_t> ComfortNoiseLevel; // amplitude of the comfort noise
extern std::atomic<uint8_t> RecBufferEnabled;  // keep undelivered audio for later delivery
extern std::atomic<uint8_t> AutoLevel;         // playout auto-level

// Radio interface.
extern int32_t LptBase;                        // parallel-port base address (decimal)
extern std::atomic<int32_t> LptRxThreshold;    // status value above which the radio receives
extern std::atomic<int32_t> RXMode;            // 1 VOX, 2 LPT status, 3 manual, 4 mouse, 5 F11
extern std::atomic<int32_t> TXMode;            // 1 VOX, 2 LPT, 3 Scroll Lock
extern std::atomic<uint8_t> FControlEnabled;   // F1 to F3 lines are driven
extern double PttOffTime;                      // days the radio stays keyed without release
extern double CliTimeOut;                      // days a client waits for its server

// Window, language and announcements.
extern uint8_t StayOnTop;
extern std::atomic<uint8_t> OwnAdvOn;           // this station offers its announcement
extern std::atomic<uint8_t> OwnAdvInterval;     // settings minutes
extern std::atomic<uint8_t> PeerAdvOn;          // written by the UDP threads on the peer's flag
extern std::atomic<uint8_t> PeerAdvInterval;    // written by the UDP threads on the peer's flag

// Diagnostics switches.
extern std::atomic<uint8_t> ShowErrors;
extern std::atomic<uint8_t> TerminateOnError;
extern std::atomic<uint8_t> MemoLogOn;

// Fixed working values.
inline constexpr double IoTimeLimit = 9e-05;     // one TCP send or read, 7.776 s
inline constexpr double LoginTimeOut = 0.00022;  // 19.008 s
inline constexpr double PeerTimeOut = 0.00099;   // 85.536 s
inline constexpr double RxGapTime = 2e-05;       // 1.728 s
inline constexpr int32_t RecBufferSize = 100000;
inline constexpr float AutoLevelTarget = 2510.0f;
extern double VoxHangTime;
extern int16_t SilenceFill;
extern int32_t SampleRate;
extern int32_t BitsPerSample;
extern int32_t Channels;
extern int32_t BytesPerSample;
extern int16_t ZeroLevel;
extern uint16_t RecFormatTag;
extern uint16_t OutFormatTag;       // format tag of the playout side (PCM)
extern int32_t OutBytesPerSample;   // sample width of the silence fill
extern std::string OwnAdvName;
extern std::string PeerAdvName;

// Run-time flags whose start state the defaults set (their owners describe them).
extern std::atomic<uint8_t> TXOn;             // the radio is keyed
extern std::atomic<uint8_t> AudioSendEnabled; // outgoing audio is not muted
extern std::atomic<uint8_t> RFileWriteOn;     // the own announcement is being recorded
extern std::atomic<int32_t> OutMode;          // playout state
extern std::atomic<int32_t> InBuf;            // input buffers queued at the device
extern std::atomic<uint8_t> PlayAllowed;      // announcements and file playback may run

inline constexpr int32_t WMU_PlayOFF = 2057;

void SetDefaultSettings();
// Puts the settings that SetDefaultSettings leaves alone (and PttOffTime, which the default client
// time-out is taken from) back to their load-time values; followed by SetDefaultSettings, every
// setting is as a first start without an options file has it.
void ResetLoadTimeSettings();

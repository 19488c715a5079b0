// Routines and state of the link, audio, radio and options parts that the start-up and shutdown
// call. Each is filled in where its concern is built; docs/architecture.md lists the ones that are
// still empty. Moving a routine to its own header removes it from here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Capture and playout.
extern std::atomic<int32_t> RecMode;
inline constexpr int32_t WMU_RecordON = 2054;
extern int32_t SrcFill;
extern std::atomic<int32_t> SamplesRecorded;
extern uint32_t InConvertFlags;
extern std::atomic<uintptr_t> hWaveOut;  // the open output device, 0 when none
void OutInit();
void StartCapture();
void CheckAudioSettings();
void RequestRecordOff();
void FinishACMRec();
void OutFinish();

// Playout queue and decoder, as the UDP receive threads reach them.
extern uint8_t* OutSrcBuffer;                // the decoder's input block, OutBlockSize bytes
extern int32_t OutBlockSize;                 // 65: one GSM 6.10 block
extern std::atomic<uint32_t> OutQueuedSlots; // blocks waiting in the playout queue
extern std::atomic<uint8_t> Playing;         // a reception is being played
extern std::atomic<int32_t> LevelSum;        // levels summed while prebuffering
extern std::atomic<int16_t> LevelCount;
extern std::atomic<int16_t> LevelMean;
int OutDecompressBuffer(int last);           // decodes OutSrcBuffer into the queue; 1 done
bool FillSilence(int16_t* fill);             // one slot of silence or comfort noise
int WaitFreeOutBuffer();                     // 0, or 200 when no two slots freed up in time
bool OutStart();                             // hands the head of the queue to the device

// VOX and receive control.
extern std::atomic<uint8_t> VoxOn;
extern std::atomic<uint8_t> Recording;
extern std::atomic<int32_t> MouseEvent;
extern std::atomic<int32_t> KeyEvent;
bool InstallMouseHook();
bool InstallKeyboardHook();
void RemoveHooks();

// PTT and outgoing audio.
void SetPTTOff();
void SetOutOn();
void SetOutOff();
extern double LastFinishTime;
extern double LastAdvTime;
extern double LastPttTime;
extern double LastPttTime2;

// The TCP link (built): its state, transport, listener, client connection and status bar.
#include "station/net/tcp_link.h"

// Store-and-forward hand-over and announcements, called by the UDP receive threads at link-up.
extern std::atomic<uint8_t> InRecBufferSending;  // a hand-over is running
int SendTCPInRecBuffer();                        // records handed over, 0 when none
bool SendFile(const std::string& fileName);      // the file as one R_FILE to the peer(s)
void PlayAdvertisement();                        // keys the radio, plays the peer's announcement

// The UDP link (built): sockets 1 and 2, the receive threads, the client's hello.
#include "station/net/udp_link.h"

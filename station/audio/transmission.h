// The transmit side between the capture thread and the network: every captured 40 ms block is
// encoded into one GSM 6.10 block and, while a transmission runs, sent live to the peer, kept in
// InRecBuffer when that option is on, and written into the own announcement file while it is
// being recorded. A quiet block goes as the single command R_SILENCE.
#pragma once

#include <atomic>
#include <cstdint>

// Codes of the command stream that the transmitting side writes (the station's code table).
inline constexpr uint8_t StreamSound = 1;      // R_SOUND and a block
inline constexpr uint8_t StreamSilence = 2;    // R_SILENCE
inline constexpr uint8_t StreamSoundLast = 4;  // R_SOUND_LAST and a block
inline constexpr uint8_t StreamFinish = 255;   // R_FINISH
inline constexpr uint8_t StreamRxOn = 21;      // R_COMMAND_ABON_RX_ON

extern uint32_t InConvertFlags;              // flags of the next encoder conversion; start-up sets them
extern std::atomic<uint8_t> Recording;       // a transmission is running; cleared by whoever ends it
extern std::atomic<int32_t> SamplesRecorded; // samples sent as sound in this transmission
extern double LastFinishTime;                // monotonic day count of the last end of transmission

// The encoder's stream begins (the start of the work): the next block is coded from a fresh state,
// and the peer has heard nothing of this stream yet.
void StartEncoderStream();
// Capture thread only.
bool FeedSrcBuffer(const uint8_t* data, int32_t byteCount);
bool CompressSrcBuffer(int last);
bool RWriteSilence();
// Any thread that starts or ends a transmission (GUI, or the capture thread through VOX).
void StartACMRec();
void FinishWriting();

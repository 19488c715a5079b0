// The capture thread's state and its start and stop, as the start-up, the receive control and the
// transmission reach them.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> RecMode;         // the capture thread's request; WMU_RecordON to run
inline constexpr int32_t WMU_RecordON = 2054;
extern int32_t SrcFill;                      // bytes gathered towards the next block
extern std::atomic<int32_t> SamplesRecorded; // samples taken since the capture started
extern uint32_t InConvertFlags;              // flags of the next encoder conversion
extern std::atomic<uint8_t> Recording;       // a transmission is being recorded and sent
extern double LastFinishTime;                // monotonic day count of the last end of transmission

void StartCapture();
void CheckAudioSettings();
void RequestRecordOff();
void FinishACMRec();

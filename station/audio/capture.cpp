// Stand-ins: this station does not capture audio yet, so starting and stopping the capture does
// nothing and no transmission is ever recorded.
#include "station/audio/capture.h"

std::atomic<int32_t> RecMode{2055};
int32_t SrcFill = 0;
std::atomic<int32_t> SamplesRecorded{0};
uint32_t InConvertFlags = 0;
std::atomic<uint8_t> Recording{0};
double LastFinishTime = 0;

void StartCapture() {}
void CheckAudioSettings() {}
void RequestRecordOff() {}
void FinishACMRec() {}

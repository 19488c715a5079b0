// Decoding of received blocks into the playout queue, with the level sums of the auto-level.
#pragma once

#include <atomic>
#include <cstdint>

extern uint8_t* OutSrcBuffer;                // the decoder's input block, OutBlockSize bytes
extern int32_t OutBlockSize;                 // 65: one GSM 6.10 block
extern std::atomic<int32_t> LevelSum;        // levels summed while prebuffering
extern std::atomic<int16_t> LevelCount;
extern std::atomic<int16_t> LevelMean;

int OutDecompressBuffer(int last);           // decodes OutSrcBuffer into the queue; 1 done
bool FillSilence(int16_t* fill);             // one slot of silence or comfort noise

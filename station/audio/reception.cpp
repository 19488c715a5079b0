// Stand-ins: received blocks are taken and dropped, since nothing decodes or plays them yet.
#include "station/audio/reception.h"

namespace {
uint8_t OutSrcStorage[65];
}
uint8_t* OutSrcBuffer = OutSrcStorage;
int32_t OutBlockSize = 65;
std::atomic<int32_t> LevelSum{0};
std::atomic<int16_t> LevelCount{0};
std::atomic<int16_t> LevelMean{0};

int OutDecompressBuffer(int) { return 1; }
bool FillSilence(int16_t*) { return true; }

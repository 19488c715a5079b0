// Empty stand-ins for the routines that the link, audio, radio and options work fills in; each does
// nothing beyond what its callers need to run in order. docs/architecture.md lists them.
#include "station/pending.h"
#include "station/relay_globals.h"
#include "station/ui/info_panel.h"
#include "station/ui/main_form.h"

// RecMode starts at 2055 and the counters at zero, and no routine in this file changes them.
std::atomic<int32_t> RecMode{2055};
int32_t SrcFill = 0;
std::atomic<int32_t> SamplesRecorded{0};
uint32_t InConvertFlags = 0;
// This handle is kept as an integer. It starts at 0, and nothing here stores another value.
std::atomic<uintptr_t> hWaveOut{0};
// Each of these returns at once without touching the globals above, so callers may invoke them in
// any order and any number of times.
void OutInit() {}
void StartCapture() {}
void CheckAudioSettings() {}
void RequestRecordOff() {}
void FinishACMRec() {}
void OutFinish() {}

namespace {
// This zero-initialised 65-byte array is what OutSrcBuffer points at.
uint8_t OutSrcStorage[65];
}
uint8_t* OutSrcBuffer = OutSrcStorage;
// This equals the size of OutSrcStorage, so reading OutBlockSize bytes through OutSrcBuffer stays
// inside the array. Change both together.
int32_t OutBlockSize = 65;
std::atomic<uint32_t> OutQueuedSlots{0};
std::atomic<uint8_t> Playing{0};
std::atomic<int32_t> LevelSum{0};
std::atomic<int16_t> LevelCount{0};
std::atomic<int16_t> LevelMean{0};
// These return fixed values without reading their arguments. OutDecompressBuffer gives 1,
// FillSilence and OutStart give true, and WaitFreeOutBuffer gives 0. FillSilence writes nothing
// into the buffer it is given.
int OutDecompressBuffer(int) { return 1; }
bool FillSilence(int16_t*) { return true; }
int WaitFreeOutBuffer() { return 0; }
bool OutStart() { return true; }

std::atomic<uint8_t> VoxOn{0};
std::atomic<uint8_t> Recording{0};
std::atomic<int32_t> MouseEvent{0};
std::atomic<int32_t> KeyEvent{0};
// Both report true without installing anything, and RemoveHooks has nothing to undo. MouseEvent
// and KeyEvent stay 0.
bool InstallMouseHook() { return true; }
bool InstallKeyboardHook() { return true; }
void RemoveHooks() {}

void SetPTTOff() {}
void SetOutOn() {}
void SetOutOff() {}
// All four start at 0, and no routine here updates them.
double LastFinishTime = 0;
double LastAdvTime = 0;
double LastPttTime = 0;
double LastPttTime2 = 0;


std::atomic<uint8_t> InRecBufferSending{0};
// SendTCPInRecBuffer returns 0 and SendFile returns true without using the name.
// InRecBufferSending stays 0.
int SendTCPInRecBuffer() { return 0; }
bool SendFile(const std::string&) { return true; }
void PlayAdvertisement() {}



// These window handlers take no arguments and do nothing when called.
void TForm1::RepeatBtnClick() {}
void TForm1::Button4Click() {}
void TForm1::Button5Click() {}
void TForm1::PTTBtnMouseDown() {}
void TForm1::PTTBtnMouseUp() {}
void TForm1::F1BtnMouseDown() {}
void TForm1::F2BtnMouseDown() {}
void TForm1::F3BtnMouseDown() {}
void TForm1::MicBtnClick() {}
void TForm1::CallBtnClick() {}
void TForm1::ThisPTTBtnMouseDown() {}
void TForm1::ThisPTTBtnMouseUp() {}
void TForm1::ThisF1BtnMouseDown() {}
void TForm1::ThisF2BtnMouseDown() {}
void TForm1::ThisF3BtnMouseDown() {}
void TForm1::ThisMicBtnClick() {}
void TForm1::AdvRecBtnMouseDown() {}
void TForm1::AdvRecBtnMouseUp() {}
void TForm1::AdvListenBtnClick() {}
void TForm1::InfoTimer1Timer() {}

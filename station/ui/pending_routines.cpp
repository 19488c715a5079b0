// Empty stand-ins for the routines that the link, audio, radio and options work fills in; each does
// nothing beyond what its callers need to run in order. docs/architecture.md lists them.
#include "station/pending.h"
#include "station/relay_globals.h"
#include "station/ui/info_panel.h"
#include "station/ui/main_form.h"

std::atomic<int32_t> RecMode{2055};
int32_t SrcFill = 0;
std::atomic<int32_t> SamplesRecorded{0};
uint32_t InConvertFlags = 0;
std::atomic<uintptr_t> hWaveOut{0};
void OutInit() {}
void StartCapture() {}
void CheckAudioSettings() {}
void RequestRecordOff() {}
void FinishACMRec() {}
void OutFinish() {}

namespace {
uint8_t OutSrcStorage[65];
}
uint8_t* OutSrcBuffer = OutSrcStorage;
int32_t OutBlockSize = 65;
std::atomic<uint32_t> OutQueuedSlots{0};
std::atomic<uint8_t> Playing{0};
std::atomic<int32_t> LevelSum{0};
std::atomic<int16_t> LevelCount{0};
std::atomic<int16_t> LevelMean{0};
int OutDecompressBuffer(int) { return 1; }
bool FillSilence(int16_t*) { return true; }
int WaitFreeOutBuffer() { return 0; }
bool OutStart() { return true; }

std::atomic<uint8_t> VoxOn{0};
std::atomic<uint8_t> Recording{0};
std::atomic<int32_t> MouseEvent{0};
std::atomic<int32_t> KeyEvent{0};
bool InstallMouseHook() { return true; }
bool InstallKeyboardHook() { return true; }
void RemoveHooks() {}

void SetPTTOff() {}
void SetOutOn() {}
void SetOutOff() {}
double LastFinishTime = 0;
double LastAdvTime = 0;
double LastPttTime = 0;
double LastPttTime2 = 0;

std::atomic<uint8_t> CliLoggedIn{0};
std::atomic<uint8_t> CliTimerAllowed{0};
std::atomic<uint8_t> CliAutoReconnect{0};
int32_t ReconnectAttempts = 0;
std::atomic<uint8_t> CliAnswerPending{0};
std::atomic<uint8_t> CliReadReady{1};
std::atomic<double> LastCliReceive{0.0};
std::atomic<double> LastUdpReceive{0.0};
void StopCliTimer() {}
void TCPServerReset() {}
bool OpenServerSocket() { return true; }
void CloseServerSocket() {}
void StartClientConnection() {}
void CloseClientSocket() {}
std::string StatusText;
void FillStatusBar() {}

std::atomic<uint8_t> InRecBufferSending{0};
int SendTCPInRecBuffer() { return 0; }
bool SendFile(const std::string&) { return true; }

std::atomic<uint8_t> UdpLink1{0};
std::atomic<uint8_t> UdpLink2{0};
int WinsockStartup(int, int) { return 0; }
void WinsockCleanup() {}
void UDPCloseSocket1() {}
void UDPCloseSocket2() {}
bool StartUdpReadThread() { return true; }
bool StartUdpReadThread2() { return true; }
void JoinUdpThreads() {}
bool ClientStartUdpLink(const std::string&) { return false; }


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
// STOP ends the wait of the info panel; abandoning a connection attempt comes with the client side.
void TForm1::InfoBtn1Click() { HideInfoPanel(); }
void TForm1::N19Click() {}
void TForm1::N20Click() {}
void TForm1::N_ResetconnectionsClick() {}
void TForm1::InfoTimer1Timer() {}
void TForm1::Timer1Timer() {}
void TForm1::Timer2Timer() {}
void TForm1::Timer3Timer() {}
void TForm1::Timer4Timer() {}
void TForm1::Timer5Timer() {}

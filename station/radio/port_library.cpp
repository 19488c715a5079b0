#include "station/radio/port_library.h"

#include <string>

#include "platform/files.h"
#include "platform/library.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/radio/radio_release.h"
#include "station/special_folders.h"

void* IcentrLibHandle = nullptr;
Inp32Func pInp32Func = nullptr;
Out32Func pOut32Func = nullptr;

namespace {

// A library that could not open or claim its port says why through its optional "LastRefusal";
// an older library without that entry is used as before.
void LogPortRefusal() {
    using LastRefusalFunc = const char* (*)();
    auto lastRefusal =
        reinterpret_cast<LastRefusalFunc>(platform::FindEntryPoint(IcentrLibHandle, "LastRefusal"));
    if (lastRefusal == nullptr) return;
    const char* text = lastRefusal();
    if (text != nullptr && *text != '\0') SrvLog(std::string("icentr.dll: ") + text);
}

}  // namespace

void LoadPortLibrary() {
    // By its absolute path in the program folder, so that no other folder can supply it.
    IcentrLibHandle = platform::LoadLibraryAt(platform::JoinPath(ProgramDir, "icentr.dll"));
    if (IcentrLibHandle == nullptr) {
        SrvLog("Lib icentr.dll load ERROR!!!");
        return;
    }
    pInp32Func = reinterpret_cast<Inp32Func>(platform::FindEntryPoint(IcentrLibHandle, "Inp32"));
    if (pInp32Func == nullptr) SrvLog("Inp32 load ERROR");
    pOut32Func = reinterpret_cast<Out32Func>(platform::FindEntryPoint(IcentrLibHandle, "Out32"));
    if (pOut32Func == nullptr) {
        SrvLog("Out32 load ERROR");
        return;
    }
    ArmRadioRelease(pOut32Func, static_cast<uint16_t>(LptBase));
    try {
        WriteDataPort(0);
    } catch (...) {
        SrvLog("pOut32Func ERROR");
    }
    LogPortRefusal();
}

void ReleasePortLibrary() {
    DisarmRadioRelease();
    if (IcentrLibHandle != nullptr) platform::FreeLibraryHandle(IcentrLibHandle);
    IcentrLibHandle = nullptr;
    pInp32Func = nullptr;
    pOut32Func = nullptr;
}

#include "station/radio/port_library.h"

#include <string>

#include "platform/abrupt_end.h"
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
// an older library without that entry is used as before. The end's release is told of a refusal,
// so that it does not log the radio as released.
void LogPortRefusal() {
    using LastRefusalFunc = const char* (*)();
    auto lastRefusal =
        reinterpret_cast<LastRefusalFunc>(platform::FindEntryPoint(IcentrLibHandle, "LastRefusal"));
    if (lastRefusal == nullptr) return;
    std::string text;
    {
        // The entry takes the library's lock, which the end's release would wait for on this thread.
        const platform::AbruptEndHeld held;
        const char* said = lastRefusal();
        if (said != nullptr) text = said;
    }
    if (text.empty()) return;
    MarkPortRefused();
    SrvLog("icentr.dll: " + text);
}

// The end's write: the library's "Out32AtOnce", which takes no lock and so may run in a signal
// handler that interrupted the library itself; an older library without it gets its Out32.
Out32Func EndWrite() {
    if (auto atOnce = reinterpret_cast<Out32Func>(platform::FindEntryPoint(IcentrLibHandle, "Out32AtOnce")))
        return atOnce;
    return pOut32Func;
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
    ArmRadioRelease(EndWrite(), static_cast<uint16_t>(LptBase));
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

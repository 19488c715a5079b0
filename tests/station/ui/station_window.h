// A station window started in a fresh program folder: the folder is the working folder and the
// program folder, message boxes and shell opens are recorded, the station's state starts from its
// load-time values and its ports are free ones.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "station/ui/lifecycle.h"
#include "station/net/udp_link.h"
#include "station/net/link.h"
#include "station/net/tcp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/ui/main_form.h"
#include "station/radio/port_library.h"
#include "station/audio/buffers.h"
#include "station/options/identity.h"
#include "station/options/options_file.h"
#include "station/special_folders.h"
#include "tests/common/free_ports.h"
#include "tests/common/temp_folder.h"
#include "tests/station/ui/ui_test_support.h"

class StationWindow : public ::testing::Test {
protected:
    StationWindow() : folder(true) {
        // A program folder as installed: the language files lie next to the program.
        for (const char* name : {"KQ_en.txt", "KQ_ru.txt", "KQ_lo.txt"})
            std::filesystem::copy_file(std::filesystem::path(STATION_PROGRAM_DIR) / name, folder.Path() / name);
        platform::SetProgramFolderForTests(folder.Dir());
        platform::SetShellOpenSinkForTests([this](const std::string& path) { opened.push_back(path); });
        CreateRelayBuffers();
        // The load-time state that the first start works from.
        ResetLifecycleState();
        ResetUdpLinkState();
        ResetTcpLinkState();
        ResetLoadTimeSettings();
        OptionsUnsaved = 0;
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
    }
    ~StationWindow() override {
        // What a test left running ends here, without FinishWork's seconds of waiting.
        UdpThreadRun = 0;
        UdpThreadRun2 = 0;
        JoinUdpThreads();
        ReleasePortLibrary();
        form.reset();
        Form1 = nullptr;
        platform::SetShellOpenSinkForTests({});
        platform::SetProgramFolderForTests("");
    }

    // Creates the window's station as the program does. Without an options file of the test's own,
    // the one of a first start on free ports is saved first.
    void Start() {
        if (!folder.Exists("KQ1.o")) SaveFirstStartOptions();
        form->FormCreate();
    }

    // Saves "KQ1.o" with the settings that a first start without an options file has, on ports of
    // the station's own: the TCP port is listened on, and no copy of the suite that runs beside
    // this one holds it. change may alter the settings before they are saved.
    void SaveFirstStartOptions(const std::function<void()>& change = {}) const {
        GetSpecialFolders();
        FillPasswordTable();
        SetDefaultSettings();
        Port1 = ServerPort1 = ports.tcp;
        Port2 = ServerPort2 = static_cast<uint16_t>(ports.serverUdp);
        ClientPort2 = static_cast<uint16_t>(ports.clientUdp);
        if (change) change();
        ASSERT_TRUE(WriteOptions());
    }

    void UseFakePortLibrary() const {
        std::filesystem::copy_file(FAKE_ICENTR_PATH, folder.Path() / "icentr.dll");
    }
    // The calls the fake library recorded, one per line.
    std::vector<std::string> PortCalls() const { return FileLines("icentr_calls.log"); }
    // Its claims and releases of the port ("Claim", "Release", "Refused"), one per line.
    std::vector<std::string> PortClaims() const { return FileLines("icentr_claims.log"); }
    std::vector<std::string> FileLines(const std::string& name) const {
        std::vector<std::string> lines;
        const std::string text = folder.Read(name);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    std::string ServerLog() const { return folder.Read(SrvLogFileName); }
    std::string ClientLog() const { return folder.Read(CliLogFileName); }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TempFolder folder;
    const StationPorts ports = FreeStationPorts();
    MessageRecorder boxes;
    std::vector<std::string> opened;
    std::unique_ptr<TForm1> form;
};

// A station window started in a fresh program folder: the folder is the working folder and the
// program folder, message boxes and shell opens are recorded, the life-cycle flags start clear.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "station/lifecycle.h"
#include "station/net/udp_link.h"
#include "station/pending.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/logging.h"
#include "station/ui/main_form.h"
#include "station/ui/options_file.h"
#include "station/ui/port_library.h"
#include "tests/common/station_settings_reset.h"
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
        WorkRunning = 0;
        UdpThreadRun = 1;
        UdpThreadRun2 = 1;
        UdpLink1 = 0;
        UdpLink2 = 0;
        LifecycleBusy = 0;
        CloseRequested = 0;
        InFormClose = 0;
        CloseDone = 0;
        OptionsUnsaved = 0;
        // The load-time values that the first start works from.
        RestoreLoadTimeSettings();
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

    void Start() { form->FormCreate(); }

    void UseFakePortLibrary() const {
        std::filesystem::copy_file(FAKE_ICENTR_PATH, folder.Path() / "icentr.dll");
    }
    // The calls the fake library recorded, one per line.
    std::vector<std::string> PortCalls() const {
        std::vector<std::string> calls;
        const std::string text = folder.Read("icentr_calls.log");
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            calls.push_back(text.substr(start, end - start));
        return calls;
    }

    std::string ServerLog() const { return folder.Read(SrvLogFileName); }
    std::string ClientLog() const { return folder.Read(CliLogFileName); }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TempFolder folder;
    MessageRecorder boxes;
    std::vector<std::string> opened;
    std::unique_ptr<TForm1> form;
};

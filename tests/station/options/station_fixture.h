// A station folder for one test: the program folder and the working folder are a fresh temporary
// folder, the server log is a file in it, message boxes are recorded, and the settings start from
// their first-start values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/lang_loader.h"
#include "station/net/tcp_link.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/special_folders.h"
#include "tests/common/message_recorder.h"
#include "tests/common/temp_folder.h"
#include "tests/station/first_start_state.h"

class StationFolderTest : public ::testing::Test {
protected:
    StationFolderTest() : folder(true) {
        if (LangLoader == nullptr) LangLoader = new TLangLoader();
        MemoLogOn = 0;
        ProgramDir = folder.Dir();
        SrvLogFileName = folder.File("server.log");
        folder.Write("server.log", "");
        ResetToFirstStart();
    }

    std::string LogText() const { return folder.Read("server.log"); }
    bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    TempFolder folder;
    MessageRecorder boxes;
};

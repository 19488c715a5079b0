// Log lines: the file line and its on-screen mirror, the memo's trim, lines from worker threads.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <thread>

#include "platform/gui.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/ui/main_form.h"
#include "tests/common/temp_folder.h"
#include "tests/station/ui/ui_test_support.h"

namespace {

// Each test gets its own form, installed as the global Form1 whose memo the log routines fill.
// Memo logging is on and both log files are created empty in the temporary folder. Members are
// built in declaration order, so the folder and the box recorder exist before the form.
class LogLines : public ::testing::Test {
protected:
    LogLines() : form(std::make_unique<TForm1>()) {
        Form1 = form.get();
        MemoLogOn = 1;
        // The files start empty because the tests compare whole file contents against exact
        // strings, and one test depends on a missing file being reported rather than created.
        folder.Write("srv.log", "");
        folder.Write("cli.log", "");
        SrvLogFileName = folder.File("srv.log");
        CliLogFileName = folder.File("cli.log");
    }
    // MemoLogOn is global, so a test that turns it off would leave later tests silent without this
    // reset. Form1 is cleared once the form is destroyed, so it is not left pointing at it.
    ~LogLines() override {
        MemoLogOn = 1;
        form.reset();
        Form1 = nullptr;
    }

    void FillMemo(int lines) {
        QString text = QStringLiteral("LOG:");
        for (int i = 1; i < lines; ++i) text += QStringLiteral("\nline %1").arg(i);
        form->Memo1->setPlainText(text);
    }

    TempFolder folder;
    MessageRecorder boxes;
    std::unique_ptr<TForm1> form;
};

TEST_F(LogLines, FileLineAndMemoLineCarryTheSameDateTimeAndText) {
    // With the clock fixed, the stamp is known, so file and memo lines can be compared whole. The
    // file line ends in CR LF and the memo line carries no line end.
    FixedLocalClock clock({2024, 3, 5, 9, 7, 3, 0});
    struct Case {
        const char* name;
        int (*log)(const std::string&);
        const char* file;
        const char* other;
    };
    for (const Case& c : {Case{"server log", &SrvLog, "srv.log", "cli.log"},
                          Case{"client log", &CliLog, "cli.log", "srv.log"}}) {
        SCOPED_TRACE(c.name);
        // Both files are emptied for each case. Otherwise, in the second case the server file
        // would still hold the first case's line and the "other" check would fail.
        folder.Write("srv.log", "");
        folder.Write("cli.log", "");
        EXPECT_EQ(c.log("Opening SERVER"), 1);
        EXPECT_EQ(folder.Read(c.file), "05.03.2024 09:07:03: Opening SERVER\r\n");
        EXPECT_EQ(folder.Read(c.other), "") << "the line went to both logs";
        EXPECT_EQ(MemoLines(*form).back(), "05.03.2024 09:07:03: Opening SERVER");
    }
    // MemoLog reaches only the memo. The client file still holds the line from the last case
    // because nothing emptied it afterwards.
    MemoLog("Attempt to FinishWork");
    EXPECT_EQ(MemoLines(*form).back(), "05.03.2024 09:07:03: Attempt to FinishWork");
    EXPECT_EQ(folder.Read("srv.log"), "") << "MemoLog wrote a file";
    EXPECT_EQ(folder.Read("cli.log"), "05.03.2024 09:07:03: Opening SERVER\r\n") << "MemoLog wrote a file";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(LogLines, MemoLogOffKeepsTheMemoButStillWritesTheFile) {
    // With MemoLogOn at 0, neither SrvLog nor MemoLog adds a memo line, yet SrvLog still appends
    // its line to the file.
    MemoLogOn = 0;
    const size_t before = MemoLines(*form).size();
    SrvLog("quiet");
    MemoLog("quiet too");
    EXPECT_EQ(MemoLines(*form).size(), before);
    EXPECT_NE(folder.Read("srv.log").find(": quiet\r\n"), std::string::npos);
}

TEST_F(LogLines, DeletedLogFileShowsTheOpenErrorAndTheMemoStillGetsTheLine) {
    // The name points at a file that was never created. SrvLog still returns 1 and does not create
    // it, the memo still gets the line, and exactly one box shows the open-error text followed by
    // the path.
    SrvLogFileName = folder.File("gone.log");
    EXPECT_EQ(SrvLog("lost line"), 1);
    EXPECT_FALSE(folder.Exists("gone.log"));
    EXPECT_NE(MemoLines(*form).back().find(": lost line"), std::string::npos);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Ошибка открытия файла " + SrvLogFileName);
}

TEST_F(LogLines, MemoOfMoreThanFiftyLinesLosesLinesOneToElevenBeforeTheNewLine) {
    struct Case {
        int before;
        int after;
        const char* secondLine;
    };
    for (const Case& c : {Case{50, 51, "line 1"}, Case{51, 41, "line 12"}}) {
        SCOPED_TRACE(c.before);
        FillMemo(c.before);
        MemoLog("new");
        const auto lines = MemoLines(*form);
        ASSERT_EQ(static_cast<int>(lines.size()), c.after);
        EXPECT_EQ(lines.front(), "LOG:");
        EXPECT_EQ(lines[1], c.secondLine);
        EXPECT_EQ(lines[lines.size() - 2], "line " + std::to_string(c.before - 1));
        EXPECT_NE(lines.back().find(": new"), std::string::npos);
    }
}

TEST_F(LogLines, ManyLinesKeepTheMemoAtMostFiftyOneLinesWithLogOnTop) {
    FillMemo(1);
    // Starting from the "LOG:" line alone, the memo grows to 51 lines, is cut back to 41, and
    // grows again. The bound is checked after every call, not only at the end.
    for (int i = 0; i < 500; ++i) {
        MemoLog("line " + std::to_string(i));
        ASSERT_LE(MemoLines(*form).size(), 51u);
    }
    const auto lines = MemoLines(*form);
    EXPECT_EQ(lines.front(), "LOG:");
    EXPECT_NE(lines.back().find(": line 499"), std::string::npos);
}

// A worker writes its file line itself; its memo lines reach the memo on the GUI thread, in order.
TEST_F(LogLines, WorkerThreadLinesReachTheFileAtOnceAndTheMemoInOrder) {
    FillMemo(1);
    std::thread worker([] {
        for (int i = 0; i < 5; ++i) CliLog("worker " + std::to_string(i));
    });
    worker.join();
    const std::string file = folder.Read("cli.log");
    for (int i = 0; i < 5; ++i) EXPECT_NE(file.find(": worker " + std::to_string(i) + "\r\n"), std::string::npos);
    // Right after join, the memo still holds only its "LOG:" line, since the worker's memo lines
    // wait for the GUI thread.
    EXPECT_EQ(MemoLines(*form).size(), 1u) << "a worker touched the memo itself";
    // Events are pumped at most 20 times, so a lost line ends in the failed size check below
    // rather than a hang.
    for (int i = 0; i < 20 && MemoLines(*form).size() < 6; ++i) platform::ProcessMessages();
    const auto lines = MemoLines(*form);
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(lines[i + 1].find(": worker " + std::to_string(i)), std::string::npos) << lines[i + 1];
}

}  // namespace

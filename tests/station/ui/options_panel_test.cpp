// The options panel: what opening shows, what Apply stores, saves and restarts, what Cancel keeps,
// the window width around it, and the About panel's link.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <functional>

#include "common/lang_loader.h"
#include "common/text_file.h"
#include "platform/net/tcp_server.h"
#include "station/options/options_file.h"
#include "station/ui/options_panel.h"
#include "tests/station/ui/station_window.h"

namespace {

// Adds helpers to StationWindow: one reads and one sets slot passwords under AbonLock, taking a
// read guard to read and a write guard to set. Others read a cell of the password grid, read a
// language file's text, and tell whether a save happened. Grid rows 1 to 3 show slots 1 to 3 in
// column 1, and row 0 is the grid's title.
class OptionsPanelWindow : public StationWindow {
protected:
    std::string SlotPassword(int slot) const {
        platform::ReadGuard guard(AbonLock);
        return stABONS[slot].Password;
    }
    void SetSlotPasswords(const char* one, const char* two, const char* three) const {
        platform::WriteGuard guard(AbonLock);
        stABONS[1].Password = one;
        stABONS[2].Password = two;
        stABONS[3].Password = three;
    }
    // Column 1 holds the value of each row.
    std::string GridCell(int row) const { return form->OptStringGrid1->item(row, 1)->text().toStdString(); }
    // Text number n of a language file in the program folder, as the window shows it.
    std::string LangLine(const char* file, size_t n) const {
        // n counts from 1, so LangLine("KQ_en.txt", 4) is lines[3]. A number past the last line
        // gives an empty string.
        const auto lines = SplitTextLines(DecodeTextBytes(folder.Read(file)));
        return n <= lines.size() ? lines[n - 1] : std::string();
    }
    // Nothing was saved since the options file held these bytes.
    bool NothingSaved(const std::string& before) const {
        // A save shows in two ways: the options file's bytes change, or the backup KQ1.bao
        // appears, which Apply leaves holding the previous file.
        return folder.Read("KQ1.o") == before && !folder.Exists("KQ1.bao");
    }
};

// A field of the panel shows a number as its text padded with blanks; blanks are not part of it.
std::string Trim(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

TEST_F(OptionsPanelWindow, OpeningShowsEverySettingAndStopsAnnouncements) {
    Start();
    ASSERT_EQ(PlayAllowed, 1);
    // Every setting is given a known value before opening, so each check below ties one control to
    // one setting.
    ServerMode = 0;
    Port1 = 80;
    Port2 = 9001;
    ServerPort1 = 7;
    ServerPort2 = 9002;
    ClientPort2 = 9003;
    ServerIP = "10.0.0.7";
    SetSlotPasswords("alpha", "beta", "");
    AutoConnect = 1;
    StayServerOn = 0;
    MicBoost = 4.0f;
    VoxOnLevel = 1100;
    VoxOffLevel = 400;
    SilenceThreshold = 650;
    RecBufferEnabled = 1;
    JitterBuffers = 12;
    ComfortNoiseLevel = 70;
    AutoLevel = 0;
    LptBase = 632;
    LptRxThreshold = 64;
    RXMode = 4;
    TXMode = 3;
    FControlEnabled = 0;
    PttOffTime = 0.0012;
    StayOnTop = 1;
    LangLoader->Choosed = 3;
    OwnAdvInterval = 35;
    OwnAdvOn = 1;

    form->N8->trigger();
    EXPECT_TRUE(form->OptionsPanel->isVisible());
    EXPECT_TRUE(form->OptionsPanel->isEnabled());
    // The window is 987 wide while the panel is open; with the panel closed and the log hidden it
    // is 611.
    EXPECT_EQ(form->width(), 987);
    // Opening drops PlayAllowed to 0, and Cancel at the end must bring it back to 1.
    EXPECT_EQ(PlayAllowed, 0);

    // ServerMode 0 checks OptButton2 and leaves OptButton1 unchecked.
    EXPECT_TRUE(form->OptButton2->isChecked());
    EXPECT_FALSE(form->OptButton1->isChecked());
    // Port fields pad a number to five places with blanks, so 80 shows as "80   ". The checks
    // after this compare trimmed text.
    EXPECT_EQ(form->OptPort1Edit->displayText().toStdString(), "80   ");
    EXPECT_EQ(Trim(form->OptPort1Edit), "80");
    EXPECT_EQ(Trim(form->OptPort2Edit), "9001");
    EXPECT_EQ(Trim(form->OptPort3Edit), "7");
    EXPECT_EQ(Trim(form->OptPort4Edit), "9002");
    EXPECT_EQ(Trim(form->OptPort5Edit), "9003");
    EXPECT_EQ(GridCell(1), "alpha");
    EXPECT_EQ(GridCell(2), "beta");
    EXPECT_EQ(GridCell(3), "");
    EXPECT_EQ(form->Edit1->text().toStdString(), "10.0.0.7");
    // AutoConnect 1 checks OptCheckBox1, and StayServerOn 0 leaves OptCheckBox2 unchecked.
    EXPECT_TRUE(form->OptCheckBox1->isChecked());
    EXPECT_FALSE(form->OptCheckBox2->isChecked());

    EXPECT_EQ(form->TrackBar1->value(), 4);
    EXPECT_EQ(form->TrackBar3->value(), 1100);
    EXPECT_EQ(form->TrackBar4->value(), 400);
    EXPECT_EQ(form->TrackBar5->value(), 650);
    EXPECT_TRUE(form->OptRecBufBox->isChecked());
    EXPECT_EQ(form->TrackBar6->value(), 12);
    EXPECT_EQ(form->TrackBar7->value(), 70);
    EXPECT_FALSE(form->OptAutoLevelBox->isChecked());

    // The LPT base field shows "632" with no trailing blanks.
    EXPECT_EQ(form->OptLPTMaskEdit->displayText().toStdString(), "632");
    EXPECT_EQ(Trim(form->OptLPTOffsetMaskEdit), "64");
    EXPECT_TRUE(form->OptRXButton4->isChecked());
    EXPECT_TRUE(form->OptTXButton3->isChecked());
    EXPECT_FALSE(form->OptFControlBox->isChecked());
    // PttOffTime 0.0012 shows as position 2, the same value the next test traces.
    EXPECT_EQ(form->TrackBar8->value(), 2);

    // StayOnTop, language 3 and the announcement settings land on OptOverAllBox, OptLangButton3,
    // TrackBar9 and AdvBox.
    EXPECT_TRUE(form->OptOverAllBox->isChecked());
    EXPECT_TRUE(form->OptLangButton3->isChecked());
    EXPECT_EQ(form->TrackBar9->value(), 35);
    EXPECT_TRUE(form->AdvBox->isChecked());

    // Leave the station as it was: Cancel changes nothing that matters here.
    form->OptCANCELBitBtnClick();
    EXPECT_EQ(PlayAllowed, 1);
}

TEST_F(OptionsPanelWindow, OpeningTurnsThePttTimeIntoMinutesAndTheBoostIntoWholeSteps) {
    Start();
    struct Case {
        double pttOffTime;
        float micBoost;
        int timerPosition;
        int boostPosition;
    };
    const Case cases[] = {
        {0.0012, 1.01f, 2, 1},  // the first-start values
        {0.0006, 2.0f, 1, 2},
        {0.0009, 2.99f, 1, 2},  // both are truncated, not rounded
        {0.0042, 5.0f, 7, 5},
    };
    // Each case opens and cancels the panel, so every opening loads the values just set and
    // nothing is applied between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pttOffTime);
        PttOffTime = c.pttOffTime;
        MicBoost = c.micBoost;
        form->N8Click();
        EXPECT_EQ(form->TrackBar8->value(), c.timerPosition);
        EXPECT_EQ(form->TrackBar1->value(), c.boostPosition);
        form->OptCANCELBitBtnClick();
    }
    // Every time Apply can store comes back at its own position.
    for (int position = 1; position <= 10; ++position) {
        SCOPED_TRACE(position);
        // Storing position times SettingsMinute and opening again must land on the same position
        // for each of 1 to 10, so no stored time reads back one step low.
        PttOffTime = position * SettingsMinute;
        form->N8Click();
        EXPECT_EQ(form->TrackBar8->value(), position);
        form->OptCANCELBitBtnClick();
    }
}

TEST_F(OptionsPanelWindow, AnnouncementControlsAreEnabledOnlyWhileTheOwnAnnouncementExists) {
    Start();
    // The file is looked for at each opening: the sequence absent, present, absent shows the
    // controls follow it both ways. The first removal finds no file, and std::filesystem::remove
    // then just returns false.
    for (bool exists : {false, true, false}) {
        SCOPED_TRACE(exists);
        if (exists)
            folder.Write("adv.ad", std::string(64, '\x11'));
        else
            std::filesystem::remove(folder.Path() / "adv.ad");
        form->N8Click();
        EXPECT_EQ(form->AdvBox->isEnabled(), exists);
        EXPECT_EQ(form->AdvListenBtn->isEnabled(), exists);
        form->OptCANCELBitBtnClick();
    }
}

TEST_F(OptionsPanelWindow, DeviceListsStartAtTheStoredDevicesAndSelectingChangesOnlyThePendingOne) {
    Start();
    // Device 0 is listed, so index 0 is selected and both labels show its item text. PendingInDevN
    // starts from InDevN.
    InDevN = 0;
    OutDevN = 0;
    form->N8Click();
    ASSERT_GE(form->ComboBox1->count(), 1);
    ASSERT_GE(form->ComboBox2->count(), 1);
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(form->OptInputSelected->text(), form->ComboBox1->itemText(0));
    EXPECT_EQ(form->OptOutputSelected->text(), form->ComboBox2->itemText(0));
    EXPECT_EQ(PendingInDevN, 0);

    // A device number the list does not have: nothing is selected, the number stays pending.
    form->OptCANCELBitBtnClick();
    // 99 and 98 are not among the listed devices.
    InDevN = 99;
    OutDevN = 98;
    form->N8Click();
    EXPECT_EQ(PendingInDevN, 99);
    EXPECT_EQ(PendingOutDevN, 98);
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
    EXPECT_TRUE(form->OptInputSelected->text().isEmpty());
    // Opening again fills each list once, not twice.
    const int inputs = form->ComboBox1->count();
    // A second opening must not append the devices again.
    form->N8Click();
    EXPECT_EQ(form->ComboBox1->count(), inputs);

    form->ComboBox2->setCurrentIndex(0);
    // Selecting sets only PendingOutDevN and the label. OutDevN would change only on Apply, and
    // Cancel keeps 99 and 98.
    form->ComboBox2Select();
    EXPECT_EQ(PendingOutDevN, 0);
    EXPECT_EQ(form->OptOutputSelected->text(), form->ComboBox2->itemText(0));
    EXPECT_EQ(OutDevN, 98) << "selecting is not applying";
    form->OptCANCELBitBtnClick();
    EXPECT_EQ(InDevN, 99);
    EXPECT_EQ(OutDevN, 98);
}

TEST_F(OptionsPanelWindow, CancelTakesOnlyTheServerAddressAndSavesNothing) {
    Start();
    // The file's bytes are taken after Start, so NothingSaved compares against the file as the
    // station left it.
    const std::string saved = folder.Read("KQ1.o");
    struct Case {
        const char* name;
        bool logShown;
        int widthAfter;
    };
    // The cases run in order on one window. The second turns on the log panel, which stays on
    // through Cancel, so the width returns to 987 instead of 611.
    for (const Case& c : {Case{"log panel hidden", false, 611}, Case{"log panel shown", true, 987}}) {
        SCOPED_TRACE(c.name);
        if (c.logShown) form->Memo1MenuClick();
        form->N8->trigger();
        form->Edit1->setText("  10.9.8.7 ");
        form->OptButton1->setChecked(true);
        form->OptPort1Edit->setText("1234");
        form->TrackBar1->setValue(5);
        form->TrackBar8->setValue(9);
        form->OptLangButton1->setChecked(true);
        form->OptStringGrid1->item(1, 1)->setText("changed");
        // Choosing no input device and selecting must still leave InDevN at 0 after Cancel.
        form->ComboBox1->setCurrentIndex(-1);
        form->ComboBox1Select();
        form->OptCANCELBitBtn->click();

        EXPECT_EQ(ServerIP, "10.9.8.7");
        EXPECT_EQ(ServerMode, 0);
        EXPECT_EQ(Port1, ports.tcp);
        EXPECT_FLOAT_EQ(MicBoost, 1.01f);
        EXPECT_DOUBLE_EQ(PttOffTime, 0.0012);
        EXPECT_EQ(LangLoader->Choosed, 2);
        EXPECT_NE(SlotPassword(1), "changed");
        EXPECT_EQ(InDevN, 0);
        EXPECT_EQ(PlayAllowed, 1);
        EXPECT_FALSE(form->OptionsPanel->isVisible());
        EXPECT_FALSE(form->OptionsPanel->isEnabled());
        EXPECT_EQ(form->width(), c.widthAfter);
        EXPECT_TRUE(NothingSaved(saved));
        // No restart happened: the station keeps running and no FinishWork attempt reaches the
        // memo.
        EXPECT_EQ(WorkRunning, 1);
        EXPECT_FALSE(MemoHas(*form, "Attempt to FinishWork"));
    }
}

TEST_F(OptionsPanelWindow, ApplyStoresEveryControlSavesTheFileAndRestartsTheStation) {
    Start();
    ASSERT_EQ(WorkRunning, 1);
    const std::string previous = folder.Read("KQ1.o");
    // The new server listens on it: a free port that the 4-digit field takes.
    const int listenPort = FreePorts(PortKind::Tcp, 1, 10000)[0];
    // Only the output list gets a choice, so Apply keeps InDevN at 99 and sets OutDevN to 0.
    InDevN = 99;  // not among the listed devices
    OutDevN = 98;
    form->N8->trigger();
    ASSERT_EQ(form->ComboBox1->currentIndex(), -1);
    form->ComboBox2->setCurrentIndex(0);
    form->ComboBox2Select();

    form->OptButton1->setChecked(true);
    form->OptPort1Edit->setText(QString::number(listenPort));
    form->OptPort2Edit->setText("9565");
    form->OptPort3Edit->setText("5091");
    form->OptPort4Edit->setText("9566");
    form->OptPort5Edit->setText("9567");
    // The blanks around the first password are dropped on Apply, giving "pw-one", just as the
    // server address loses its blanks.
    form->OptStringGrid1->item(1, 1)->setText("  pw-one ");
    form->OptStringGrid1->item(2, 1)->setText("pw-two");
    form->OptStringGrid1->item(3, 1)->setText("");
    form->Edit1->setText(" 10.0.0.5  ");
    form->OptCheckBox1->setChecked(true);
    form->OptCheckBox2->setChecked(false);
    form->TrackBar1->setValue(3);
    form->TrackBar3->setValue(600);
    form->TrackBar4->setValue(200);
    form->TrackBar5->setValue(700);
    form->OptRecBufBox->setChecked(true);
    form->TrackBar6->setValue(9);
    form->TrackBar7->setValue(40);
    form->OptAutoLevelBox->setChecked(false);
    form->OptLPTMaskEdit->setText("632");
    form->OptLPTOffsetMaskEdit->setText("64");
    form->OptRXButton3->setChecked(true);
    form->OptTXButton1->setChecked(true);
    form->OptFControlBox->setChecked(false);
    ASSERT_EQ(form->TrackBar8->value(), 2);
    // Position 1 stores one SettingsMinute, which is 0.0006 in the checks below, and CliTimeOut is
    // then expected at 0.0009.
    form->TrackBar8->setValue(1);
    form->OptLangButton1->setChecked(true);
    form->TrackBar9->setValue(25);
    ASSERT_FALSE(folder.Exists("adv.ad"));
    // With no announcement file, the checked AdvBox still leaves OwnAdvOn at 0.
    form->AdvBox->setChecked(true);

    form->OptOKBitBtn->click();

    // The panel is gone and the station runs again, with the captions of the new language.
    EXPECT_FALSE(form->OptionsPanel->isVisible());
    EXPECT_FALSE(form->OptionsPanel->isEnabled());
    // The width is 611 because the log panel was not shown. The restart shows in the memo as
    // "Attempt to FinishWork", while WorkRunning is 1 again.
    EXPECT_EQ(form->width(), 611);
    EXPECT_FALSE(form->InfoPanel->isVisible());
    EXPECT_TRUE(MemoHas(*form, "Attempt to FinishWork"));
    EXPECT_EQ(WorkRunning, 1);
    EXPECT_EQ(PlayAllowed, 1);
    EXPECT_EQ(LangLoader->Choosed, 1);
    // The language switch changes captions at once: the caption read here must equal text 4 of the
    // English language file.
    EXPECT_EQ(form->N14->text().toStdString(), LangLine("KQ_en.txt", 4));

    // The same checks run twice: first on the settings in memory after Apply, then after they are
    // spoiled and read back from the file.
    const auto expectApplied = [&] {
        EXPECT_EQ(ServerMode, 1);
        EXPECT_EQ(Port1, listenPort);
        EXPECT_EQ(Port2, 9565);
        EXPECT_EQ(ServerPort1, 5091);
        EXPECT_EQ(ServerPort2, 9566);
        EXPECT_EQ(ClientPort2, 9567);
        EXPECT_EQ(SlotPassword(1), "pw-one");
        EXPECT_EQ(SlotPassword(2), "pw-two");
        EXPECT_EQ(SlotPassword(3), "");
        EXPECT_EQ(ServerIP, "10.0.0.5");
        EXPECT_EQ(AutoConnect, 1);
        EXPECT_EQ(StayServerOn, 0);
        EXPECT_EQ(InDevN, 99) << "a device not in the list is kept when no other is chosen";
        EXPECT_EQ(OutDevN, 0);
        EXPECT_FLOAT_EQ(MicBoost, 3.0f);
        EXPECT_EQ(VoxOnLevel, 600);
        EXPECT_EQ(VoxOffLevel, 200);
        EXPECT_EQ(SilenceThreshold, 700);
        EXPECT_EQ(RecBufferEnabled, 1);
        EXPECT_EQ(JitterBuffers, 9);
        EXPECT_EQ(ComfortNoiseLevel, 40);
        EXPECT_EQ(AutoLevel, 0);
        EXPECT_EQ(LptBase, 632);
        EXPECT_EQ(LptRxThreshold, 64);
        EXPECT_EQ(RXMode, 3);
        EXPECT_EQ(TXMode, 1);
        EXPECT_EQ(FControlEnabled, 0);
        EXPECT_NEAR(PttOffTime, 0.0006, 1e-12);
        EXPECT_NEAR(CliTimeOut, 0.0009, 1e-12);
        EXPECT_EQ(StayOnTop, 0);
        EXPECT_EQ(LangLoader->Choosed, 1);
        EXPECT_EQ(OwnAdvInterval, 25);
        EXPECT_EQ(OwnAdvOn, 0) << "checked, but there is no announcement to send";
    };
    {
        SCOPED_TRACE("after Apply");
        expectApplied();
    }

    // The saved file holds the same settings: spoil them and read it back.
    ASSERT_TRUE(folder.Exists("KQ1.o"));
    // The saved options file has a fixed size of 900 bytes, and the file from before Apply is kept
    // as KQ1.bao.
    EXPECT_EQ(std::filesystem::file_size(folder.Path() / "KQ1.o"), 900u);
    EXPECT_EQ(folder.Read("KQ1.bao"), previous) << "the previous file is kept";
    // Each setting gets a value different from the applied one, so any value ReadOptions did not
    // restore shows in the second run of the checks.
    ServerMode = 0;
    Port1 = 1;
    Port2 = 2;
    ServerPort1 = 3;
    ServerPort2 = 4;
    ClientPort2 = 5;
    SetSlotPasswords("x", "y", "z");
    ServerIP = "spoiled";
    AutoConnect = 0;
    StayServerOn = 1;
    InDevN = 5;
    OutDevN = 5;
    MicBoost = 5.0f;
    VoxOnLevel = 1;
    VoxOffLevel = 1;
    SilenceThreshold = 1;
    RecBufferEnabled = 0;
    JitterBuffers = 1;
    ComfortNoiseLevel = 1;
    AutoLevel = 1;
    LptBase = 1;
    LptRxThreshold = 1;
    RXMode = 5;
    TXMode = 3;
    FControlEnabled = 1;
    PttOffTime = 1;
    CliTimeOut = 1;
    LangLoader->Choosed = 3;
    OwnAdvInterval = 60;
    ASSERT_TRUE(ReadOptions());
    {
        SCOPED_TRACE("read back from the options file");
        expectApplied();
    }
}

TEST_F(OptionsPanelWindow, ApplyKeepsSettingsOfFieldsThatHoldNoNumberAndStillRestarts) {
    Start();
    // The log panel is opened first so the test can check that Apply leaves it shown.
    form->Memo1MenuClick();  // the log panel stays open through Apply
    MicBoost = 3.0f;
    InDevN = 99;
    form->N8->trigger();
    EXPECT_EQ(form->TrackBar1->value(), 3);
    form->TrackBar1->setValue(1);
    // Choosing index 0 on the input list replaces the unlisted 99 with 0.
    form->ComboBox1->setCurrentIndex(0);
    form->ComboBox1Select();

    struct Field {
        QLineEdit* edit;
        const char* text;
    };
    const Field fields[] = {{form->OptPort1Edit, ""}, {form->OptPort3Edit, "    "}, {form->OptLPTMaskEdit, " "}};
    // This guards the test itself: if an empty or blank text parsed as a number, the test would no
    // longer cover fields that hold no number.
    for (const Field& f : fields) {
        f.edit->setText(f.text);
        bool number = true;
        f.edit->text().trimmed().toLong(&number);
        ASSERT_FALSE(number) << f.edit->objectName().toStdString() << " holds a number: "
                             << f.edit->text().toStdString();
    }
    // One field keeps a valid number to show that the other fields' failures do not stop it being
    // applied.
    form->OptPort2Edit->setText("9575");

    form->OptOKBitBtnClick();

    // Port1 and ServerPort1 keep their earlier ports.tcp, and LptBase keeps its earlier 888.
    // TrackBar1 at position 1 stores 1.01.
    EXPECT_EQ(Port1, ports.tcp);
    EXPECT_EQ(ServerPort1, ports.tcp);
    EXPECT_EQ(LptBase, 888);
    EXPECT_EQ(Port2, 9575) << "the fields that hold numbers are still taken";
    EXPECT_FLOAT_EQ(MicBoost, 1.01f) << "position 1 is no boost";
    EXPECT_EQ(InDevN, 0) << "the chosen device replaces the unlisted one";
    EXPECT_EQ(WorkRunning, 1);
    EXPECT_EQ(PlayAllowed, 1);
    // The log panel stays, so the window is 987 wide and MsgPanel is visible.
    EXPECT_EQ(form->width(), 987) << "the log panel is still shown";
    EXPECT_TRUE(form->MsgPanel->isVisible());
    EXPECT_FALSE(form->OptionsPanel->isVisible());
    // A second "Opening SERVER" after the first shows the server was opened again by the restart.
    const std::string log = ServerLog();
    const size_t first = log.find("Opening SERVER");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Opening SERVER", first + 1), std::string::npos) << "the server was not opened again";
    ASSERT_TRUE(folder.Exists("KQ1.o"));
    // Reading the saved file back gives the kept port and the new boost, so the kept values were
    // saved too.
    ASSERT_TRUE(ReadOptions());
    EXPECT_EQ(Port1, ports.tcp);
    EXPECT_FLOAT_EQ(MicBoost, 1.01f);
}

TEST_F(OptionsPanelWindow, PortFieldsHoldFivePlacesAndKeepTheOldPortForOneOutsideTheRange) {
    StayServerOn = 0;  // a client without a server of its own: nothing listens on these ports
    Start();
    struct Port {
        QLineEdit* edit;
        const char* name;
        std::function<long()> setting;
    };
    // Each entry pairs a field with a getter of its setting. Port2, ServerPort2 and ClientPort2
    // are read with load(), the other two directly.
    const Port fields[] = {
        {form->OptPort1Edit, "OptPort1Edit", [] { return long(Port1); }},
        {form->OptPort2Edit, "OptPort2Edit", [] { return long(Port2.load()); }},
        {form->OptPort3Edit, "OptPort3Edit", [] { return long(ServerPort1); }},
        {form->OptPort4Edit, "OptPort4Edit", [] { return long(ServerPort2.load()); }},
        {form->OptPort5Edit, "OptPort5Edit", [] { return long(ClientPort2.load()); }},
    };
    Port1 = 42905;
    Port2 = 42906;
    ServerPort1 = 42907;
    ServerPort2 = 10000;
    // 65535 is the top of the range and 10000 fills all five places, so both must come through an
    // unchanged Apply.
    ClientPort2 = 65535;
    const long stored[] = {42905, 42906, 42907, 10000, 65535};

    // Open and Apply without touching a field: every port stays as it was.
    form->N8->trigger();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Trim(fields[i].edit), std::to_string(stored[i])) << fields[i].name;
    form->OptOKBitBtn->click();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fields[i].setting(), stored[i]) << fields[i].name;

    // Numbers that are no port: each field keeps its setting and says so in the server log.
    const char* outside[] = {"0", "65536", "99999", "00000", "70000"};
    // "00000" parses to 0, so its log line reads "= 0 is outside 1 to 65535, kept 10000". "65536"
    // is the first value past the top.
    form->N8->trigger();
    for (int i = 0; i < 5; ++i) fields[i].edit->setText(outside[i]);
    form->OptOKBitBtn->click();
    const std::string log = ServerLog();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(fields[i].setting(), stored[i]);
        // Each expected number is rebuilt through std::stol, so the log must show the parsed value
        // rather than the typed text.
        EXPECT_TRUE(Has(log, std::string("Options: ") + fields[i].name + " = " +
                                 std::to_string(std::stol(outside[i])) + " is outside 1 to 65535, kept " +
                                 std::to_string(stored[i])));
    }
    EXPECT_EQ(WorkRunning, 1);
}

TEST_F(OptionsPanelWindow, FailedSaveKeepsTheAppliedSettingsForTheRun) {
    StayServerOn = 0;
    Start();
    // The older file is written before any change, so reading back at the end must find its
    // values, such as JitterBuffers 4.
    ASSERT_TRUE(WriteOptions());  // an older file, which reading back would restore
    const int olderPort = Port1;
    int port = 0;
    {
        // The probe listens on port 0 so the system assigns a port, then closes when the block
        // ends, leaving that port for the station's server.
        platform::net::TcpServer probe;
        probe.SetPort(0);
        probe.Open();
        port = probe.BoundPort();
    }
    ASSERT_GT(port, 0);

    form->N8->trigger();
    form->OptCheckBox2->setChecked(true);  // the server is opened on port 1
    form->OptPort1Edit->setText(QString::number(port));
    form->TrackBar6->setValue(17);
    // Longer than the file's text area holds: the save fails.
    const std::string longPassword(260, 'p');
    form->OptStringGrid1->item(1, 1)->setText(QString::fromStdString(longPassword));
    // Earlier boxes are dropped, so the count below sees only what this Apply shows.
    boxes.Clear();
    form->OptOKBitBtn->click();

    // The failed save does not stop the restart: the server listens on the new port and every
    // applied setting holds for the run.
    EXPECT_EQ(WorkRunning, 1);
    EXPECT_EQ(Port1, port);
    EXPECT_EQ(form->Link->ServerSocket1->BoundPort(), port) << "the server listens where the settings say";
    EXPECT_EQ(JitterBuffers, 17);
    EXPECT_EQ(StayServerOn, 1);
    EXPECT_EQ(SlotPassword(1), longPassword);
    const auto shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    // There must be exactly one box; its text starts with "Options file write ERROR" and says "not
    // saved".
    EXPECT_EQ(shown[0].rfind("Options file write ERROR", 0), 0u) << shown[0];
    EXPECT_TRUE(Has(shown[0], "not saved")) << shown[0];

    // The file on disk still holds the older settings.
    ASSERT_TRUE(ReadOptions());
    EXPECT_EQ(JitterBuffers, 4);
    EXPECT_EQ(Port1, olderPort);
}

TEST_F(OptionsPanelWindow, ApplyIsRefusedWhileTheStartWaitsForItsServer) {
    Start();
    const std::string saved = folder.Read("KQ1.o");
    // The flag is raised only around the click, and the destructor lowers it even if the click
    // throws.
    struct WaitingFlag {
        WaitingFlag() { BeginWorkWaiting = 1; }
        ~WaitingFlag() { BeginWorkWaiting = 0; }
    };
    const uint8_t running = WorkRunning;
    form->N8Click();
    form->TrackBar1->setValue(5);
    form->Edit1->setText("10.1.1.1");
    form->OptButton1->setChecked(true);
    {
        WaitingFlag waiting;
        form->OptOKBitBtnClick();
    }
    // Apply was refused: every change is lost, the server address stays as Start left it, and
    // nothing is restarted or written. Cancel then closes the panel.
    EXPECT_FLOAT_EQ(MicBoost, 1.01f);
    EXPECT_EQ(ServerIP, "127.0.0.1");
    EXPECT_EQ(ServerMode, 0);
    EXPECT_EQ(WorkRunning, running);
    EXPECT_FALSE(MemoHas(*form, "Attempt to FinishWork"));
    EXPECT_TRUE(NothingSaved(saved));
    form->OptCANCELBitBtnClick();
}

TEST_F(OptionsPanelWindow, AboutLinkTurnsFuchsiaAndOpensTheWebPageOnAnyButton) {
    Start();
    form->N21Click();
    // A press of either button must record exactly one opened address starting with "http". opened
    // is cleared for each button, so each press is counted alone.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        SCOPED_TRACE(button);
        opened.clear();
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, form->Label27->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(form->Label27, &press);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].rfind("http", 0), 0u) << opened[0];
        // Polishing first applies any style set on the label, so its palette holds the colour the
        // press set.
        form->Label27->ensurePolished();
        EXPECT_EQ(form->Label27->palette().color(QPalette::WindowText), QColor(255, 0, 255));
    }
}

// What the screen shows of an admitted password is the same for any password of its length; the
// cell being edited shows it in clear, and what is typed there is what the panel takes.
TEST_F(OptionsPanelWindow, AdmittedPasswordsAreMaskedOnScreenAndClearWhileEdited) {
    Start();
    SetSlotPasswords("Xy7pQ2mA", "k#9 zz!Q", "0123456789abcde");
    form->N8Click();
    QTableWidget* grid = form->OptStringGrid1;
    // Whether the grid looks the same with another text of the same length in the cell.
    auto looksAlikeWith = [grid](int row, const char* other) {
        QTableWidgetItem* cell = grid->item(row, 1);
        const QString text = cell->text();
        const QImage before = grid->grab().toImage();
        cell->setText(QString::fromLatin1(other));
        const QImage after = grid->grab().toImage();
        cell->setText(text);
        return before == after;
    };
    // Row 0 must change in the image, which shows the comparison can see a difference at all.
    EXPECT_FALSE(looksAlikeWith(0, "Passwords allowed")) << "the grid's title is masked, or the check sees nothing";
    // Wide, narrow and long runs of letters all look the same as the admitted passwords of their
    // length.
    EXPECT_TRUE(looksAlikeWith(1, "MMMMMMMM"));
    EXPECT_TRUE(looksAlikeWith(2, "iiiiiiii"));
    EXPECT_TRUE(looksAlikeWith(3, "WWWWWWWWWWWWWWW"));

    grid->setCurrentCell(2, 1);
    grid->editItem(grid->item(2, 1));
    // The open editor is a QLineEdit inside the viewport, and it must show the stored text in
    // clear.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "no editor opened";
    EXPECT_EQ(editor->text().toStdString(), "k#9 zz!Q");
    EXPECT_EQ(editor->echoMode(), QLineEdit::Normal);
    editor->setText(QStringLiteral("Nw5#tY8u"));
    // Return commits the edit.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view takes the edit in a queued call
    EXPECT_EQ(GridCell(2), "Nw5#tY8u");
    EXPECT_TRUE(looksAlikeWith(2, "iiiiiiii")) << "the typed password stays in clear after the edit";
}

}  // namespace

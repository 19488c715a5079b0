// The window's captions from the language files: which text lands on which control, texts a short
// file lacks, and a chosen language that is not loaded.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/lang_loader.h"
#include "common/text_file.h"
#include "station/ui/lang_captions.h"
#include "station/options/options_file.h"
#include "station/special_folders.h"
#include "tests/station/ui/station_window.h"

namespace {

// One caption of the window and the text number it shows (0: a fixed text, not from the file).
struct Caption {
    // control only labels the trace output. number is the expected text number. shown reads the
    // control's current text. fixed is the expected text when number is 0.
    const char* control;
    int number;
    std::function<QString(const TForm1&)> shown;
    const char* fixed = nullptr;
};

// The table is rebuilt on each call. Some numbers are shared: Memo1Menu and Label24 use 8, N8 and
// OptionsLabel use 9, Label10 and Label11 use 38, and each RX and TX button pair uses 50 and 51.
std::vector<Caption> CaptionTable() {
    std::vector<Caption> rows = {
        {"N1", 3, [](const TForm1& f) { return f.N1->text(); }},
        {"N14", 4, [](const TForm1& f) { return f.N14->text(); }},
        {"N2", 5, [](const TForm1& f) { return f.N2->text(); }},
        {"N19", 6, [](const TForm1& f) { return f.N19->text(); }},
        {"N20", 7, [](const TForm1& f) { return f.N20->text(); }},
        {"Memo1Menu", 8, [](const TForm1& f) { return f.Memo1Menu->text(); }},
        {"Label24", 8, [](const TForm1& f) { return f.Label24->text(); }},
        {"N8", 9, [](const TForm1& f) { return f.N8->text(); }},
        {"N21", 10, [](const TForm1& f) { return f.N21->text(); }},
        {"ViewManual", 146, [](const TForm1& f) { return f.ViewManual->text(); }},
        {"REMOTEText", 12, [](const TForm1& f) { return f.REMOTEText->text(); }},
        {"THISText", 13, [](const TForm1& f) { return f.THISText->text(); }},
        {"MicGainLabel", 14, [](const TForm1& f) { return f.MicGainLabel->text(); }},
        {"MemoryFillLabel", 15, [](const TForm1& f) { return f.MemoryFillLabel->text(); }},
        {"MicBtn", 0, [](const TForm1& f) { return f.MicBtn->text(); }, " OUT  OFF"},
        {"ThisMicBtn", 0, [](const TForm1& f) { return f.ThisMicBtn->text(); }, " OUT  OFF"},
        {"N_Resetconnections", 18, [](const TForm1& f) { return f.N_Resetconnections->text(); }},
        {"N_Resetprogram", 19, [](const TForm1& f) { return f.N_Resetprogram->text(); }},
        {"OptionsLabel", 9, [](const TForm1& f) { return f.OptionsLabel->text(); }},
        {"tab 5", 157, [](const TForm1& f) { return f.OptionsPageControl->tabText(4); }},
        {"OptConGroup", 29, [](const TForm1& f) { return f.OptConGroup->title(); }},
        {"OptButton1", 30, [](const TForm1& f) { return f.OptButton1->text(); }},
        {"OptButton2", 31, [](const TForm1& f) { return f.OptButton2->text(); }},
        {"OptLabel1", 32, [](const TForm1& f) { return f.OptLabel1->text(); }},
        {"OptCheckBox1", 33, [](const TForm1& f) { return f.OptCheckBox1->text(); }},
        {"OptLabel7", 34, [](const TForm1& f) { return f.OptLabel7->text(); }},
        {"grid title", 35, [](const TForm1& f) { return f.OptStringGrid1->item(0, 1)->text(); }},
        {"Label8", 36, [](const TForm1& f) { return f.Label8->text(); }},
        {"Label9", 37, [](const TForm1& f) { return f.Label9->text(); }},
        {"Label10", 38, [](const TForm1& f) { return f.Label10->text(); }},
        {"Label11", 38, [](const TForm1& f) { return f.Label11->text(); }},
        {"Label12", 39, [](const TForm1& f) { return f.Label12->text(); }},
        {"Label13", 40, [](const TForm1& f) { return f.Label13->text(); }},
        {"Label14", 41, [](const TForm1& f) { return f.Label14->text(); }},
        {"Label15", 42, [](const TForm1& f) { return f.Label15->text(); }},
        {"Label16", 43, [](const TForm1& f) { return f.Label16->text(); }},
        {"Label17", 44, [](const TForm1& f) { return f.Label17->text(); }},
        {"Label18", 45, [](const TForm1& f) { return f.Label18->text(); }},
        {"OptAutoLevelBox", 46, [](const TForm1& f) { return f.OptAutoLevelBox->text(); }},
        {"OptRecBufBox", 47, [](const TForm1& f) { return f.OptRecBufBox->text(); }},
        {"OptRXGroup", 48, [](const TForm1& f) { return f.OptRXGroup->title(); }},
        {"OptTXGroup", 49, [](const TForm1& f) { return f.OptTXGroup->title(); }},
        {"OptRXButton1", 50, [](const TForm1& f) { return f.OptRXButton1->text(); }},
        {"OptRXButton2", 51, [](const TForm1& f) { return f.OptRXButton2->text(); }},
        {"OptRXButton3", 52, [](const TForm1& f) { return f.OptRXButton3->text(); }},
        {"OptRXButton4", 53, [](const TForm1& f) { return f.OptRXButton4->text(); }},
        {"OptRXButton5", 54, [](const TForm1& f) { return f.OptRXButton5->text(); }},
        {"OptTXButton1", 50, [](const TForm1& f) { return f.OptTXButton1->text(); }},
        {"OptTXButton2", 51, [](const TForm1& f) { return f.OptTXButton2->text(); }},
        {"OptTXButton3", 55, [](const TForm1& f) { return f.OptTXButton3->text(); }},
        {"OptFControlBox", 56, [](const TForm1& f) { return f.OptFControlBox->text(); }},
        {"Label22", 57, [](const TForm1& f) { return f.Label22->text(); }},
        {"OptOverAllBox", 58, [](const TForm1& f) { return f.OptOverAllBox->text(); }},
        {"OptLangGroup", 59, [](const TForm1& f) { return f.OptLangGroup->title(); }},
        {"OptOKBitBtn", 60, [](const TForm1& f) { return f.OptOKBitBtn->text(); }},
        {"OptCANCELBitBtn", 61, [](const TForm1& f) { return f.OptCANCELBitBtn->text(); }},
        {"OptCheckBox2", 62, [](const TForm1& f) { return f.OptCheckBox2->text(); }},
        {"Label29", 158, [](const TForm1& f) { return f.Label29->text(); }},
        {"Label30", 159, [](const TForm1& f) { return f.Label30->text(); }},
        {"AdvRecBtn", 160, [](const TForm1& f) { return f.AdvRecBtn->text(); }},
        {"AdvListenBtn", 161, [](const TForm1& f) { return f.AdvListenBtn->text(); }},
        {"AdvBox", 162, [](const TForm1& f) { return f.AdvBox->text(); }},
    };
    // The first four option tabs take texts 25 to 28, while the fifth tab, listed above, takes
    // 157.
    for (int page = 0; page < 4; ++page)
        rows.push_back({"tab", 25 + page, [page](const TForm1& f) { return f.OptionsPageControl->tabText(page); }});
    // Grid rows 1 to 3 of column 0 hold fixed, space-padded numbers. Entry 0 of numbers is never
    // used, because rows start at 1.
    for (int row = 1; row <= 3; ++row) {
        static const char* numbers[] = {"", " 1 ", " 2 ", " 3 "};
        rows.push_back({"grid row", 0, [row](const TForm1& f) { return f.OptStringGrid1->item(row, 0)->text(); },
                        numbers[row]});
    }
    return rows;
}

// Records every caption plus the three language buttons with their checked state. Comparing two
// snapshots therefore also catches a change of the checked language.
std::vector<std::string> Snapshot(const TForm1& form) {
    std::vector<std::string> texts;
    for (const Caption& row : CaptionTable()) texts.push_back(row.shown(form).toStdString());
    for (const QRadioButton* b : {form.OptLangButton1, form.OptLangButton2, form.OptLangButton3})
        texts.push_back(b->text().toStdString() + (b->isChecked() ? " (checked)" : ""));
    return texts;
}

class LangCaptionsWindow : public StationWindow {
protected:
    std::vector<std::string> LangLines(const char* file) const {
        // Index 0 of the result is the language's name, so text n sits at index n-1.
        return SplitTextLines(DecodeTextBytes(folder.Read(file)));
    }
    // A language file whose text n reads "<tag> n"; line 1 is the language's name.
    void WriteNumberedFile(const char* file, const std::string& name, const std::string& tag, int lines) const {
        std::string text = name + "\r\n";
        for (int n = 2; n <= lines; ++n) text += tag + " " + std::to_string(n) + "\r\n";
        folder.Write(file, text);
    }
    bool BoxShown(const std::string& text) const {
        // Only a whole-text match counts; a box that merely contains the text does not.
        for (const MessageRecorder::Box& box : boxes.Boxes())
            if (box.text == text) return true;
        return false;
    }
    // The server-log lines written since the given length of the log.
    std::string ServerLogSince(size_t length) const {
        const std::string log = ServerLog();
        // The guard returns an empty string when the log has not grown past length. substr would
        // throw for a start beyond the end.
        return length < log.size() ? log.substr(length) : std::string();
    }
};

// The first start chooses language 2. Each language button shows the first line of its own file,
// whatever language is chosen. LoadFiles reports 0, and no loader message box appears.
TEST_F(LangCaptionsWindow, FirstStartShowsTheChosenLanguageAndEachLanguageItsOwnName) {
    Start();
    ASSERT_EQ(LangLoader->Choosed, 2);
    const auto en = LangLines("KQ_en.txt");
    const auto ru = LangLines("KQ_ru.txt");
    const auto lo = LangLines("KQ_lo.txt");
    ASSERT_GE(ru.size(), 4u);
    // ru[3] is text 4, the number N14 has in the table.
    EXPECT_EQ(form->N14->text().toStdString(), ru[3]);
    EXPECT_EQ(form->OptLangButton1->text().toStdString(), en[0]);
    EXPECT_EQ(form->OptLangButton2->text().toStdString(), ru[0]);
    EXPECT_EQ(form->OptLangButton3->text().toStdString(), lo[0]);
    EXPECT_TRUE(form->OptLangButton2->isChecked());
    EXPECT_FALSE(form->OptLangButton1->isChecked());
    EXPECT_FALSE(form->OptLangButton3->isChecked());
    EXPECT_TRUE(Has(ServerLog(), ": LoadFiles: 0\r\n"));
    EXPECT_FALSE(Has(ServerLog(), "Loaded [Choosed] == false"));
    for (const MessageRecorder::Box& box : boxes.Boxes()) EXPECT_EQ(box.text.rfind("LoadFiles", 0), std::string::npos) << box.text;
}

TEST_F(LangCaptionsWindow, EveryCaptionShowsItsTextNumberAndAShortFileLeavesTheLaterOnesAsErrors) {
    Start();
    struct Case {
        const char* name;
        int lines;
    };
    // With 162 lines, every numbered caption reads "en n". With 100 lines, every text above 100,
    // such as 146 and 157 to 162, shows "GetWrd error" instead.
    for (const Case& c : {Case{"complete file", 162}, Case{"file of 100 lines", 100}}) {
        SCOPED_TRACE(c.name);
        WriteNumberedFile("KQ_en.txt", "Eng", "en", c.lines);
        WriteNumberedFile("KQ_lo.txt", "Loc", "lo", 162);
        LangLoader->Choosed = 1;
        // The mic buttons are changed first, so their fixed texts must be set again by
        // ApplyLangCaptions.
        form->MicBtn->setText("changed");
        form->ThisMicBtn->setText("changed");
        // 0 means the captions were applied.
        EXPECT_EQ(ApplyLangCaptions(), 0);
        for (const Caption& row : CaptionTable()) {
            SCOPED_TRACE(std::string(row.control) + " " + std::to_string(row.number));
            const std::string want = row.fixed != nullptr ? row.fixed
                                     : row.number <= c.lines ? "en " + std::to_string(row.number)
                                                             : "GetWrd error";
            EXPECT_EQ(row.shown(*form).toStdString(), want);
        }
        EXPECT_EQ(form->OptLangButton1->text().toStdString(), "Eng");
        // The Russian file is left untouched, so button 2 keeps that file's first line.
        EXPECT_EQ(form->OptLangButton2->text().toStdString(), LangLines("KQ_ru.txt")[0]);
        EXPECT_EQ(form->OptLangButton3->text().toStdString(), "Loc");
        EXPECT_TRUE(form->OptLangButton1->isChecked());
        // The transmit buttons repeat the receive buttons' words, whatever the file says.
        EXPECT_EQ(form->OptTXButton1->text(), form->OptRXButton1->text());
        EXPECT_EQ(form->OptTXButton2->text(), form->OptRXButton2->text());
    }
}

TEST_F(LangCaptionsWindow, FirstStartWithTheChosenLanguageMissingKeepsTheFormsOwnCaptions) {
    // An options file that chooses the local language, whose file is not installed.
    SaveFirstStartOptions([] { LangLoader->Choosed = 3; });
    std::filesystem::remove(folder.Path() / "KQ_lo.txt");

    Start();
    ASSERT_EQ(LangLoader->Choosed, 3);
    EXPECT_TRUE(BoxShown("LoadFiles: LO file not exists!"));
    const std::string log = ServerLog();
    // The "Loaded false" line is searched from the LoadFiles 200 line onward, so its order after
    // that result is checked too.
    const size_t result = log.find(": LoadFiles: 200\r\n");
    ASSERT_NE(result, std::string::npos);
    EXPECT_NE(log.find(": LoadFiles: Loaded [Choosed] == false\r\n", result), std::string::npos);

    struct Own {
        const char* control;
        QString shown;
        const char* want;
    };
    // The texts are read right after Start, so they must be the form's own built-in captions,
    // untouched by any language file.
    const Own own[] = {
        {"N14", form->N14->text(), "EXIT"},
        {"N19", form->N19->text(), "Connect"},
        {"Label24", form->Label24->text(), "System Log"},
        {"REMOTEText", form->REMOTEText->text(), "REMOTE"},
        {"OptLangButton2", form->OptLangButton2->text(), "Русски"},
        {"OptOKBitBtn", form->OptOKBitBtn->text(), "V - Save and Apply"},
        {"OptTXButton2", form->OptTXButton2->text(), "LPT"},
    };
    for (const Own& o : own) EXPECT_EQ(o.shown.toStdString(), o.want) << o.control;
    EXPECT_EQ(WorkRunning, 1) << "the start goes on without the captions";
}

TEST_F(LangCaptionsWindow, ALanguageThatIsNotLoadedLeavesTheCaptionsAsTheyWere) {
    Start();
    // The snapshot is taken after a normal start in language 2. Each case must leave it exactly as
    // it is.
    const std::vector<std::string> before = Snapshot(*form);
    ASSERT_EQ(form->N14->text().toStdString(), LangLines("KQ_ru.txt")[3]);

    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* loadResult;
        const char* box;  // the loader's message, if any
    };
    const Case cases[] = {
        {"local language chosen, its file missing",
         [&] {
             std::filesystem::remove(folder.Path() / "KQ_lo.txt");
             LangLoader->Choosed = 3;
         },
         ": LoadFiles: 200\r\n", "LoadFiles: LO file not exists!"},
        {"language 5 from a damaged options file",
         [&] {
             // This restores the local file that the first case removed; the cases run in order
             // and share the folder. After this, only the out-of-range language makes loading
             // fail.
             std::filesystem::copy_file(std::filesystem::path(STATION_PROGRAM_DIR) / "KQ_lo.txt",
                                        folder.Path() / "KQ_lo.txt");
             LangLoader->Choosed = 2;
             // The options are written with language 2. Then four bytes, 5 followed by three
             // zeros, are written over the file at offset 701 before it is read back.
             ASSERT_TRUE(WriteOptions());
             std::fstream file(folder.Path() / "KQ1.o", std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(701);
             const char five[4] = {5, 0, 0, 0};
             file.write(five, 4);
             file.close();
             ASSERT_TRUE(ReadOptions());
             // The reader puts a language out of range back to the default one; the captions
             // guard against such a value on their own as well.
             EXPECT_EQ(LangLoader->Choosed, 2);
             // 5 is set directly, bypassing the reader, so the captions' own guard is what gets
             // exercised. LoadFiles then reports 0 but still logs "Loaded false".
             LangLoader->Choosed = 5;
         },
         ": LoadFiles: 0\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // The log length and box count are taken first, so only this call's output is checked.
        const size_t logLength = ServerLog().size();
        const size_t boxCount = boxes.Boxes().size();
        // 1 means the captions were not applied.
        EXPECT_EQ(ApplyLangCaptions(), 1);
        const std::string log = ServerLogSince(logLength);
        const size_t result = log.find(c.loadResult);
        ASSERT_NE(result, std::string::npos) << log;
        EXPECT_NE(log.find(": LoadFiles: Loaded [Choosed] == false\r\n", result), std::string::npos) << log;
        const auto shown = boxes.Boxes();
        // Only the missing-file case raises a box; the out-of-range language adds none.
        if (c.box != nullptr) {
            ASSERT_EQ(shown.size(), boxCount + 1);
            EXPECT_EQ(shown.back().text, c.box);
        } else {
            EXPECT_EQ(shown.size(), boxCount);
        }
        EXPECT_EQ(Snapshot(*form), before);
    }
}

}  // namespace

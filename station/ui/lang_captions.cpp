/*
 * Reloads the three language files and, when the chosen language is loaded, writes its numbered
 * texts into the window's menu items, labels, tabs, grid cells, group boxes, radio buttons and
 * buttons. Some captions are not looked up but copied from a control that was just set, so those
 * pairs always match. The mic captions stay fixed whatever the language.
 */
#include "station/ui/lang_captions.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include "common/lang_loader.h"
#include "station/relay_globals.h"
#include "station/log.h"
#include "station/ui/main_form.h"

namespace {

// Looks up text number n in the currently chosen language.
QString Text(int n) { return QString::fromStdString(LangLoader->GetWrd(n, LangLoader->Choosed)); }

}  // namespace

int ApplyLangCaptions() {
    TLangLoader& lang = *LangLoader;
    // Slots 1 to 3 hold the language files; slot 0 is not set here.
    lang.FileName[1] = "KQ_en.txt";
    lang.FileName[2] = "KQ_ru.txt";
    lang.FileName[3] = "KQ_lo.txt";
    SrvLog("LoadFiles: " + std::to_string(lang.LoadFiles()));
    // A choice outside 1..3, or a language that failed to load, returns 1 before Form1 is touched,
    // so every caption keeps its previous text.
    if (lang.Choosed < 1 || lang.Choosed > 3 || !lang.Loaded[lang.Choosed]) {
        SrvLog("LoadFiles: Loaded [Choosed] == false");
        return 1;
    }
    TForm1& f = *Form1;
    f.N1->setText(Text(3));
    f.N14->setText(Text(4));
    f.N2->setText(Text(5));
    f.N19->setText(Text(6));
    f.N20->setText(Text(7));
    f.Memo1Menu->setText(Text(8));
    // Label24 copies Memo1Menu's caption, so both show text 8.
    f.Label24->setText(f.Memo1Menu->text());
    f.N8->setText(Text(9));
    f.N21->setText(Text(10));
    f.ViewManual->setText(Text(146));
    f.REMOTEText->setText(Text(12));
    f.THISText->setText(Text(13));
    f.MicGainLabel->setText(Text(14));
    f.MemoryFillLabel->setText(Text(15));
    f.MicBtn->setText(QStringLiteral(" OUT  OFF"));
    f.ThisMicBtn->setText(QStringLiteral(" OUT  OFF"));
    f.N_Resetconnections->setText(Text(18));
    f.N_Resetprogram->setText(Text(19));
    f.OptionsLabel->setText(Text(9));
    const int tabs[] = {25, 26, 27, 28, 157};
    // Tabs 0 to 4 take texts 25, 26, 27, 28 and 157, so tab 4 gets 157.
    for (int i = 0; i < 5; ++i) f.OptionsPageControl->setTabText(i, Text(tabs[i]));
    f.OptConGroup->setTitle(Text(29));
    f.OptButton1->setText(Text(30));
    f.OptButton2->setText(Text(31));
    f.OptLabel1->setText(Text(32));
    f.OptCheckBox1->setText(Text(33));
    f.OptLabel7->setText(Text(34));
    f.OptStringGrid1->item(0, 1)->setText(Text(35));
    // Column 0 of rows 1 to 3 shows the row numbers as " 1 ", " 2 " and " 3 ".
    for (int row = 1; row <= 3; ++row) f.OptStringGrid1->item(row, 0)->setText(QStringLiteral(" %1 ").arg(row));
    f.Label8->setText(Text(36));
    f.Label9->setText(Text(37));
    f.Label10->setText(Text(38));
    f.Label11->setText(f.Label10->text());
    QLabel* levelLabels[] = {f.Label12, f.Label13, f.Label14, f.Label15, f.Label16, f.Label17, f.Label18};
    // Label12 to Label18 take texts 39 to 45; for example, Label15 gets 42.
    for (int i = 0; i < 7; ++i) levelLabels[i]->setText(Text(39 + i));
    f.OptAutoLevelBox->setText(Text(46));
    f.OptRecBufBox->setText(Text(47));
    f.OptRXGroup->setTitle(Text(48));
    f.OptTXGroup->setTitle(Text(49));
    QRadioButton* rx[] = {f.OptRXButton1, f.OptRXButton2, f.OptRXButton3, f.OptRXButton4, f.OptRXButton5};
    // The RX buttons take texts 50 to 54. TX buttons 1 and 2 then copy RX buttons 1 and 2, and TX
    // button 3 takes text 55.
    for (int i = 0; i < 5; ++i) rx[i]->setText(Text(50 + i));
    f.OptTXButton1->setText(f.OptRXButton1->text());
    f.OptTXButton2->setText(f.OptRXButton2->text());
    f.OptTXButton3->setText(Text(55));
    f.OptFControlBox->setText(Text(56));
    f.Label22->setText(Text(57));
    f.OptOverAllBox->setText(Text(58));
    f.OptLangGroup->setTitle(Text(59));
    QRadioButton* languages[] = {f.OptLangButton1, f.OptLangButton2, f.OptLangButton3};
    // Each language button shows text 1 of its own language rather than of the chosen one.
    for (int i = 0; i < 3; ++i) languages[i]->setText(QString::fromStdString(lang.GetWrd(1, i + 1)));
    // Choosed is 1..3 here because of the check above, so the index is 0..2.
    languages[lang.Choosed - 1]->setChecked(true);
    f.OptOKBitBtn->setText(Text(60));
    f.OptCANCELBitBtn->setText(Text(61));
    f.OptCheckBox2->setText(Text(62));
    f.Label29->setText(Text(158));
    f.Label30->setText(Text(159));
    f.AdvRecBtn->setText(Text(160));
    f.AdvListenBtn->setText(Text(161));
    f.AdvBox->setText(Text(162));
    return 0;
}

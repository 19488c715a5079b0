/*
 * Builds the installer's window and drives its first steps. The constructor lays out the widgets
 * at fixed positions, with the language panel over the title. FormCreate loads the installer's
 * language files and labels the two choices, and BitBtn3Click applies the chosen language and
 * shows the licence. A click on the licence enables the agreement box, whose tick enables BitBtn1,
 * while InstallLog writes into the same memo.
 */
#include "installer/install_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

#include "common/text_file.h"
#include "installer/install_log.h"
#include "installer/installer_globals.h"
#include "installer/laid_down.h"
#include "platform/files.h"
#include "platform/message_box.h"

// While this is null, InstallLog writes nothing.
TForm1* Form1 = nullptr;

void NameInstallerApplication() { QApplication::setApplicationName(QStringLiteral("KQ_DEMO_install")); }

namespace {

// Shown in the memo when the agreement file cannot be read: never a text of another product.
const std::string LicenceUnreadable = "The licence agreement text cannot be read: ";

// The captions of the boxes' buttons in the installer's language files.
constexpr int OkButtonText = 71;
constexpr int CancelButtonText = 72;

// The design's text colour holds for the enabled state only: disabled, the control is greyed as
// the platform greys it, so a disabled GO or EXIT does not look live.
void Colour(QWidget* w, const QColor& colour, bool bold) {
    // An invalid colour, as passed for Label2, keeps the platform's text colour and sets only the
    // weight.
    if (colour.isValid()) w->setStyleSheet(QStringLiteral("*:enabled { color: %1; }").arg(colour.name()));
    QFont font = w->font();
    font.setBold(bold);
    w->setFont(font);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void InstallLog(const std::string& text) {
    if (Form1 == nullptr) return;
    Form1->Mebtor1->appendPlainText(Q(text));
    // The repaint shows the line at once rather than at the next pass of the event loop.
    Form1->Mebtor1->repaint();
}

TForm1::TForm1() {
    setWindowTitle(QStringLiteral("KQ_DEMO - installation"));
    setFixedSize(854, 515);
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    setWindowIcon(QIcon(DrawProductPicture(48)));
    // Centres the fixed 854 by 515 window on the primary screen's free area; with no screen it
    // stays where it was placed.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Image1 = new QLabel(this);
    Image1->setGeometry(8, 8, 48, 48);
    Image1->setPixmap(DrawProductPicture(48));
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setGeometry(96, 8, 473, 20);
    Colour(Label1, QColor(0, 0, 128), true);
    // The subtitle runs to the window's right edge: the longest one in the language files needs
    // more than the design's 565 pixels.
    Label2 = new QLabel(QStringLiteral("Label2"), this);
    // 854 - 96 - 8 gives 750 pixels, reaching to 8 pixels from the right edge.
    Label2->setGeometry(96, 34, 854 - 96 - 8, 20);
    Colour(Label2, QColor(), true);
    Mebtor1 = new QPlainTextEdit(this);
    Mebtor1->setGeometry(8, 65, 833, 369);
    Mebtor1->setReadOnly(true);
    Mebtor1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Mebtor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Mebtor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo's clicks arrive at its viewport, so the filter goes there, and eventFilter turns
    // each mouse release into Mebtor1Click.
    Mebtor1->viewport()->installEventFilter(this);
    Mebtor1->hide();
    Mebtor1->setEnabled(false);
    CheckBox1 = new QCheckBox(QStringLiteral("CheckBox1"), this);
    CheckBox1->setGeometry(8, 440, 833, 17);
    CheckBox1->hide();
    CheckBox1->setEnabled(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(8, 487, 225, 20);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    BitBtn1 = new QPushButton(QStringLiteral("BitBtn1"), this);
    BitBtn1->setGeometry(520, 474, 129, 33);
    Colour(BitBtn1, QColor(0, 128, 0), true);
    BitBtn1->hide();
    BitBtn1->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("X - EXIT"), this);
    BitBtn2->setGeometry(712, 472, 129, 33);
    Colour(BitBtn2, QColor(192, 0, 0), true);

    // The language choice lies over the title and the subtitle until a language is taken.
    LangPanel = new QWidget(this);
    LangPanel->setGeometry(64, 8, 753, 185);
    LangPanel->setAutoFillBackground(true);
    RadioGroup1 = new QGroupBox(QStringLiteral("Please change the language for installation"), LangPanel);
    RadioGroup1->setGeometry(112, 26, 525, 105);
    RadioButton1 = new QRadioButton(QStringLiteral("RadioButton1"), LangPanel);
    RadioButton1->setGeometry(128, 56, 433, 17);
    // RadioButton1 starts checked, so OK takes English when nothing is changed.
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("RadioButton2"), LangPanel);
    RadioButton2->setGeometry(128, 85, 469, 17);
    BitBtn3 = new QPushButton(QStringLiteral("OK"), LangPanel);
    BitBtn3->setGeometry(496, 152, 141, 25);
    Colour(BitBtn3, QColor(0, 128, 0), true);
    // The panel is kept above Label1 and Label2 until a language is taken.
    LangPanel->raise();

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    // toggled fires for ticking and unticking both, so BitBtn1 follows the box either way.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Mebtor1->viewport() && event->type() == QEvent::MouseButtonRelease) Mebtor1Click();
    // The event is passed on, so the memo still handles the click itself.
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate() {
    StartDir = platform::ProgramFolder();
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // These names replace the constructor's defaults and must be set before LoadFiles.
    LangLoader->FileName[1] = "KQI_en.txt";
    LangLoader->FileName[2] = "KQI_ru.txt";
    LangLoader->FileName[3] = "KQI_lo.txt";
    LangLoader->LoadFiles();
    if (LangLoader->Loaded[1] == 0 || LangLoader->Loaded[2] == 0) platform::ShowMessage("Error loading en / ru files!");
    // Text 1 is the language's own name; a language not loaded leaves its button disabled, so it
    // cannot be picked.
    if (LangLoader->Loaded[1] != 0) RadioButton1->setText(Q(LangLoader->GetWrd(1, 1)));
    else RadioButton1->setEnabled(false);
    if (LangLoader->Loaded[2] != 0) RadioButton2->setText(Q(LangLoader->GetWrd(1, 2)));
    else RadioButton2->setEnabled(false);
}

void SetInstallCaptions() {
    // Texts 2 to 6 of the chosen language fill the title, subtitle, agreement box and two buttons,
    // so Choosed must be set first.
    const int language = LangLoader->Choosed;
    Form1->Label1->setText(Q(LangLoader->GetWrd(2, language)));
    Form1->Label2->setText(Q(LangLoader->GetWrd(3, language)));
    Form1->CheckBox1->setText(Q(LangLoader->GetWrd(4, language)));
    Form1->BitBtn1->setText(Q(LangLoader->GetWrd(5, language)));
    Form1->BitBtn2->setText(Q(LangLoader->GetWrd(6, language)));
}

void TForm1::BitBtn3Click() {
    // The choice stays 1 unless RadioButton2 is both enabled and checked.
    LangLoader->Choosed = 1;
    if (RadioButton1->isEnabled() && RadioButton1->isChecked()) LangLoader->Choosed = 1;
    if (RadioButton2->isEnabled() && RadioButton2->isChecked()) LangLoader->Choosed = 2;
    SetInstallCaptions();
    platform::SetMessageBoxButtonTexts(LangLoader->GetWrd(OkButtonText, LangLoader->Choosed),
                                       LangLoader->GetWrd(CancelButtonText, LangLoader->Choosed));
    LangPanel->setEnabled(false);
    LangPanel->hide();
    Mebtor1->setEnabled(true);
    Mebtor1->show();
    CheckBox1->show();
    BitBtn1->show();
    // This lets Mebtor1Click enable the agreement box only once the licence is on screen.
    AgreementShown = true;
    // Any language but Russian gets the English licence.
    const std::string licence = LangLoader->Choosed == 2 ? "KQdemolic_ru.txt" : "KQdemolic_en.txt";
    std::string text;
    if (ReadTextFile(licence, text)) {
        // The memo holds the file's lines: a line break at the very end adds no empty line.
        QStringList lines;
        for (const std::string& line : SplitTextLines(text)) lines.append(Q(line));
        Mebtor1->setPlainText(lines.join(QLatin1Char('\n')));
    }
    else Mebtor1->setPlainText(Q(LicenceUnreadable + licence));
}

void TForm1::Mebtor1Click() {
    // Before the licence is shown, clicks do nothing; after that, a click enables the box, and GO
    // as well when the box is already ticked.
    if (!AgreementShown) return;
    CheckBox1->setEnabled(true);
    if (CheckBox1->isChecked()) BitBtn1->setEnabled(true);
}

void TForm1::CheckBox1Click() { BitBtn1->setEnabled(CheckBox1->isChecked()); }

void TForm1::BitBtn2Click() {
    // A failed installation is taken back: what this run laid down goes, nothing else.
    if (InstallFailed == 1) TakeBackLaidDown();
    close();
}

void TForm1::Advance() {
    // The value is clamped at the maximum of 100, so with a step of 10, 95 goes to 100 and stays
    // there.
    ProgressBar1->setValue(std::min(ProgressBar1->maximum(), ProgressBar1->value() + ProgressStep));
    ProgressBar1->repaint();
}

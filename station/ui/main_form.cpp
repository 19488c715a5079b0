#include "station/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "common/lang_loader.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "station/log.h"
#include "station/net/link.h"
#include "station/relay_globals.h"
#include "station/ui/lifecycle.h"
#include "station/settings.h"
#include "station/ui/press_button.h"
#include "station/special_folders.h"

TForm1* Form1 = nullptr;

namespace {

// F1 reaches the form before any control, as with a form that previews every key.
class FormKeyPreview : public QObject {
public:
    explicit FormKeyPreview(TForm1* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (key->key() == Qt::Key_F1 && !key->isAutoRepeat() && widget != nullptr &&
                widget->window() == form_) {
                form_->ViewManualClick();
                return true;
            }
        }
        return false;
    }

private:
    TForm1* form_;
};

// The window whose log receives the memo lines; the newest window takes them over.
TForm1* memoOwner = nullptr;

// A log view shows its latest line, also when the view opens or was scrolled up.
void ScrollToLatest(QPlainTextEdit* memo) {
    QScrollBar* bar = memo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The memo keeps at most 51 lines: a memo of more than 50 first loses lines 1 to 11, so the
// heading "LOG:" always stays on top.
void AppendMemoLine(QPlainTextEdit* memo, const std::string& line) {
    QTextDocument* doc = memo->document();
    if (doc->blockCount() > 50) {
        QTextCursor cursor(doc->findBlockByNumber(1));
        cursor.setPosition(doc->findBlockByNumber(12).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    memo->appendPlainText(QString::fromStdString(line));
    ScrollToLatest(memo);
}

}  // namespace

void NameApplication() { QApplication::setApplicationName(QStringLiteral("Olvix Relay DEMO")); }

TForm1::TForm1(QWidget* owner) : QMainWindow(owner) {
    // The playout queue's lock (OutLock) is a static object and needs no set-up here.
    BuildLayout();
    BuildMenu();
    BuildTimers();
    Link = new StationLink();
    BindEvents();
    qApp->installEventFilter(new FormKeyPreview(this));
    memoOwner = this;
    InstallRadioView();
    InstallLinkView();
    platform::AnswerMessageBoxesByDefault(false);
    SetMemoLogSink([memo = Memo1](const std::string& line) { AppendMemoLine(memo, line); });
    SetFormWidth(924);
    for (QTimer* timer : {InfoTimer1, Link->Timer1, Link->Timer2, Link->Timer4, Link->Timer5}) timer->start();
}

TForm1::~TForm1() {
    FormDestroy();
    if (Form1 == this) Form1 = nullptr;
    if (memoOwner == this) {
        memoOwner = nullptr;
        SetMemoLogSink(nullptr);
    }
    delete Link;
}

void TForm1::SetFormWidth(int width) {
    const int height = centralWidget()->height() + menuBar()->sizeHint().height() + statusBar()->height();
    setFixedSize(width, height);
}

void TForm1::DisablePeerControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{MicBtn, MicLabel, PTTBtn, F1Btn, F2Btn, F3Btn})
        w->setEnabled(false);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (CloseDone) {
        event->accept();
        return;
    }
    // Nobody may be there to answer a box (a signal, no display): every box of the station from
    // now on takes its default answer, so that the start or stop it stands in goes on to its end.
    platform::AnswerMessageBoxesByDefault(true);
    // While the station starts or stops, its waits still use the window; the close follows them.
    if (LifecycleBusy > 0 || InFormClose) {
        CloseRequested = 1;
        if (BeginWorkWaiting) InfoBtn1Click();
        event->ignore();
        return;
    }
    InFormClose = 1;
    FormClose();
    InFormClose = 0;
    CloseDone = 1;
    event->accept();
    QApplication::quit();
}

// The About menu item: shows the About panel with the version, the nick and the password masked.
void TForm1::N21Click() {
    AboutPanel->show();
    AboutPanel->setEnabled(true);
    AboutPanel->raise();
    Label25->setText(QString::fromStdString(VersionText));
    Label26->setText(QString::fromStdString("SN: " + std::string(StationPassword.size(), '*') +
                                            "   NIC: " + StationNIC));
}

// The About panel's OK button: hides the panel.
void TForm1::BitBtn1Click() {
    AboutPanel->hide();
    AboutPanel->setEnabled(false);
}

// The Log menu item: widens the window and shows the log panel.
void TForm1::Memo1MenuClick() {
    SetFormWidth(987);
    MsgPanel->show();
    MsgPanel->setEnabled(true);
    Memo1->show();
    ScrollToLatest(Memo1);
}

// The log panel's CANCEL button: hides the panel and narrows the window unless Options is open.
void TForm1::MsgOffBtnClick() {
    if (!OptionsPanel->isVisible()) SetFormWidth(611);
    MsgPanel->hide();
    MsgPanel->setEnabled(false);
}

// The ViewManual menu item: opens the manual, in the language in use where it has one.
void TForm1::ViewManualClick() {
    const char* page = LangLoader != nullptr && LangLoader->Choosed == 2 ? "\\MANUAL\\KQ1manual.html"
                                                                          : "\\MANUAL\\KQ1manual_en.html";
    const std::string path = ProgramDir + page;
    // Without its page (a folder copied without MANUAL) the desktop's opener would complain on
    // standard error only; the window says it instead.
    if (!platform::FileExists(path)) {
        const std::string text = "File open error   " + platform::NativePath(path);
        SrvLog(text);
        platform::ShowMessage(text);
        return;
    }
    platform::ShellOpen(path);
}

void TForm1::BindEvents() {
    connect(MsgOffBtn, &QPushButton::clicked, this, &TForm1::MsgOffBtnClick);
    connect(RepeatBtn, &QPushButton::clicked, this, &TForm1::RepeatBtnClick);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(PTTBtn, &PressButton::mouseDown, this, &TForm1::PTTBtnMouseDown);
    connect(PTTBtn, &PressButton::mouseUp, this, &TForm1::PTTBtnMouseUp);
    connect(F1Btn, &PressButton::mouseDown, this, &TForm1::F1BtnMouseDown);
    connect(F2Btn, &PressButton::mouseDown, this, &TForm1::F2BtnMouseDown);
    connect(F3Btn, &PressButton::mouseDown, this, &TForm1::F3BtnMouseDown);
    connect(MicBtn, &QPushButton::clicked, this, &TForm1::MicBtnClick);
    connect(CallBtn, &QPushButton::clicked, this, &TForm1::CallBtnClick);
    connect(ThisPTTBtn, &PressButton::mouseDown, this, &TForm1::ThisPTTBtnMouseDown);
    connect(ThisPTTBtn, &PressButton::mouseUp, this, &TForm1::ThisPTTBtnMouseUp);
    connect(ThisF1Btn, &PressButton::mouseDown, this, &TForm1::ThisF1BtnMouseDown);
    connect(ThisF2Btn, &PressButton::mouseDown, this, &TForm1::ThisF2BtnMouseDown);
    connect(ThisF3Btn, &PressButton::mouseDown, this, &TForm1::ThisF3BtnMouseDown);
    connect(ThisMicBtn, &QPushButton::clicked, this, &TForm1::ThisMicBtnClick);
    connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this, &TForm1::ComboBox1Select);
    connect(ComboBox2, QOverload<int>::of(&QComboBox::activated), this, &TForm1::ComboBox2Select);
    connect(AdvRecBtn, &PressButton::mouseDown, this, &TForm1::AdvRecBtnMouseDown);
    connect(AdvRecBtn, &PressButton::mouseUp, this, &TForm1::AdvRecBtnMouseUp);
    connect(AdvListenBtn, &QPushButton::clicked, this, &TForm1::AdvListenBtnClick);
    connect(OptOKBitBtn, &QPushButton::clicked, this, &TForm1::OptOKBitBtnClick);
    connect(OptCANCELBitBtn, &QPushButton::clicked, this, &TForm1::OptCANCELBitBtnClick);
    connect(Label27, &PressLabel::mouseDown, this, &TForm1::Label27MouseDown);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(InfoBtn1, &QPushButton::clicked, this, &TForm1::InfoBtn1Click);
    connect(InfoTimer1, &QTimer::timeout, this, &TForm1::InfoTimer1Timer);
    connect(N14, &QAction::triggered, this, &TForm1::N14Click);
    connect(N19, &QAction::triggered, this, &TForm1::N19Click);
    connect(N20, &QAction::triggered, this, &TForm1::N20Click);
    connect(N_Resetconnections, &QAction::triggered, this, &TForm1::N_ResetconnectionsClick);
    connect(N_Resetprogram, &QAction::triggered, this, &TForm1::N_ResetprogramClick);
    connect(Memo1Menu, &QAction::triggered, this, &TForm1::Memo1MenuClick);
    connect(N8, &QAction::triggered, this, &TForm1::N8Click);
    connect(N21, &QAction::triggered, this, &TForm1::N21Click);
    connect(ViewManual, &QAction::triggered, this, &TForm1::ViewManualClick);
}

// Builds the window's controls at their places, with the captions and states they have at start.
#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <string>

#include "station/net/tick_schedule.h"
#include "station/ui/artwork.h"
#include "station/ui/layout_helpers.h"
#include "station/ui/main_form.h"
#include "station/ui/press_button.h"

using namespace layout;

namespace {

// Where the controls of one radio panel lie. The REMOTE panel (the peer's radio) and the THIS
// panel (the local radio) have the same controls, named alike ("F1Btn", "ThisF1Btn").
struct RadioPanelPlan {
    // The object name of the panel's frame, as "Panel1" or "Panel2".
    const char* panelName;
    // The panel's place in the client area; every other rectangle and point in the plan is
    // relative to the panel.
    QRect panel;
    const char* title;        // the title strip's caption; the strip is named after it ("REMOTEText")
    // A style-sheet colour for the title strip's background.
    const char* titleBackground;
    const char* pictureName;
    QPixmap picture;          // under the controls, below the title strip
    const char* prefix;       // of the names of the controls
    QRect f1Button;           // F2 and F3 follow fStep lower down
    int fStep;
    int fLabelDrop;           // each "=" mark beside its F button, this much lower
    QRect micButton;
    QRect micLabel;
    // The top of the Ads badge; its left edge is always 100.
    int advTop;
    QRect pttButton;
    QPoint rxText;            // the TX text follows 34 lower down
};

// Each member is a reference to one of the form's pointer fields, so BuildRadioPanel fills those
// fields directly; the braces at each call must list them in this order.
struct RadioPanelControls {
    QFrame*& panel;
    QLabel*& title;
    QLabel*& picture;
    PressButton*& f1;
    PressButton*& f2;
    PressButton*& f3;
    QLabel*& f1Label;
    QLabel*& f2Label;
    QLabel*& f3Label;
    QPushButton*& mic;
    QLabel*& micLabel;
    QLabel*& adv;
    PressButton*& ptt;
    QLabel*& rx;
    QLabel*& tx;
};

void BuildRadioPanel(QWidget* client, const RadioPanelPlan& plan, const RadioPanelControls& controls) {
    // Control names join plan.prefix and a part: the empty REMOTE prefix gives "F1Btn", the prefix
    // "This" gives "ThisF1Btn".
    const auto name = [&plan](const std::string& part) { return plan.prefix + part; };
    const QRect& p = plan.panel;
    controls.panel = MakePanel(client, plan.panelName, p.x(), p.y(), p.width(), p.height());
    const std::string titleStyle =
        std::string("background: ") + plan.titleBackground + "; font-weight: bold; font-size: 15px;";
    // The title strip spans the panel less a 2-pixel border on each side (p.width() - 4) and is 22
    // high, so it ends at 24.
    controls.title = MakeStaticText(controls.panel, (std::string(plan.title) + "Text").c_str(), plan.title, 2, 2,
                                    p.width() - 4, 22, titleStyle.c_str());
    // The picture lies at (2, 24), right under the title strip; the plans size it to the panel
    // less 4 across and 26 down: 356 × 191 in the 360 × 217 REMOTE panel, 355 × 117 in the 359 ×
    // 143 THIS panel.
    controls.picture = MakePicture(controls.panel, plan.pictureName, plan.picture, 2, 24);
    PressButton** buttons[] = {&controls.f1, &controls.f2, &controls.f3};
    const QRect& f = plan.f1Button;
    // The F buttons stand fStep apart: the REMOTE plan (top 66, step 34) puts them at 66, 100 and
    // 134, the THIS plan (top 30, step 30) at 30, 60 and 90.
    for (int i = 0; i < 3; ++i) {
        const std::string caption = "F" + std::to_string(i + 1);
        *buttons[i] = MakeButton<PressButton>(controls.panel, name(caption + "Btn").c_str(), caption.c_str(), f.x(),
                                              f.y() + i * plan.fStep, f.width(), f.height(), "font-weight: bold;");
    }
    QLabel** labels[] = {&controls.f1Label, &controls.f2Label, &controls.f3Label};
    // The "=" marks sit at x 66, right of the 50-wide buttons at x 10, and fLabelDrop lower: 70,
    // 104 and 138 in the REMOTE panel.
    for (int i = 0; i < 3; ++i) {
        const std::string labelName = name("F" + std::to_string(i + 1) + "Label");
        *labels[i] = MakeLabel(controls.panel, labelName.c_str(), "=", 66, f.y() + i * plan.fStep + plan.fLabelDrop,
                               16, 20, kOlive);
    }
    const QRect& m = plan.micButton;
    controls.mic = MakeButton(controls.panel, name("MicBtn").c_str(), " OUT  OFF", m.x(), m.y(), m.width(), m.height(),
                              "font-size: 11px;");
    const QRect& ml = plan.micLabel;
    controls.micLabel = MakeLabel(controls.panel, name("MicLabel").c_str(), "~", ml.x(), ml.y(), ml.width(),
                                  ml.height(), "color: green; font-weight: bold;");
    controls.adv = MakeLabel(controls.panel, name("AdvLabel").c_str(), "Ads ON", 100, plan.advTop, 60, 20,
                             "color: red; background: #c0c0c0; font-weight: bold;");
    controls.adv->setAlignment(Qt::AlignCenter);
    const QRect& t = plan.pttButton;
    controls.ptt = MakeButton<PressButton>(controls.panel, name("PTTBtn").c_str(), "PTT", t.x(), t.y(), t.width(),
                                           t.height(), "color: red; font-weight: bold; font-size: 20px;");
    const QPoint& r = plan.rxText;
    // For the REMOTE plan RX stands at (290, 66) and TX at (290, 100).
    controls.rx = MakeStaticText(controls.panel, name("RXText").c_str(), "RX", r.x(), r.y(), 56, 26,
                                 "color: white; background: green; font-weight: bold;");
    controls.tx = MakeStaticText(controls.panel, name("TXText").c_str(), "TX", r.x(), r.y() + 34, 56, 26,
                                 "color: white; background: red; font-weight: bold;");
}

}  // namespace


// The window's font is set before any control is made, so every child takes Tahoma at 13 pixels
// unless its style sheet sets another size.
void TForm1::BuildLayout() {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Olvix  Relay  DEMO"));
    setWindowIcon(DrawWindowIcon());
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);
    setFont(tahoma);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    // The client area keeps a fixed 924 × 580; SetFormWidth adds the menu bar's and the status
    // bar's heights to this height when it sizes the window.
    client->setFixedSize(924, 580);
    setCentralWidget(client);

    // REMOTE panel: acts on the peer station and its radio.
    BuildRadioPanel(client,
                    {"Panel1", {8, 8, 360, 217}, "REMOTE", "#c0c8d8", "Image1", DrawRemoteArtwork(356, 191), "",
                     {10, 66, 50, 28}, 34, 4, {10, 180, 80, 22}, {96, 180, 20, 22}, 32, {110, 80, 110, 70}, {290, 66}},
                    {Panel1, REMOTEText, Image1, F1Btn, F2Btn, F3Btn, F1Label, F2Label, F3Label, MicBtn, MicLabel,
                     AdvLabel, PTTBtn, RXText, TXText});
    Image1->setCursor(Qt::PointingHandCursor);
    // CALL belongs to the REMOTE panel only, between the title strip, which ends at 24, and F1 at
    // 66.
    CallBtn = MakeButton(Panel1, "CallBtn", "CALL", 10, 32, 70, 25);
    // VolBar is REMOTE only too, on the row of the OUT button and its mark, which runs from 180 to
    // 202.
    VolBar = MakeBar(Panel1, "VolBar", 130, 184, 216, 16);

    // These three buttons sit on the client area in the gap between the REMOTE panel, which ends
    // at 225, and the THIS panel, which starts at 268.
    Button4 = MakeButton(client, "Button4", "PTT  START", 7, 230, 95, 25);
    Button5 = MakeButton(client, "Button5", "PTT  STOP", 108, 230, 93, 26);
    RepeatBtn = MakeButton(client, "RepeatBtn", "Repeat last", 269, 230, 98, 25);

    // THIS panel: the local radio.
    BuildRadioPanel(client,
                    {"Panel2", {8, 268, 359, 143}, "THIS", "#c8d8c0", "Image3", DrawThisArtwork(355, 117), "This",
                     {10, 30, 50, 26}, 30, 3, {10, 118, 80, 20}, {96, 117, 20, 22}, 30, {110, 56, 110, 56}, {240, 40}},
                    {Panel2, THISText, Image3, ThisF1Btn, ThisF2Btn, ThisF3Btn, ThisF1Label, ThisF2Label, ThisF3Label,
                     ThisMicBtn, ThisMicLabel, ThisAdvLabel, ThisPTTBtn, ThisRXText, ThisTXText});

    // Bars below the panels.
    MicGainLabel = MakeLabel(client, "MicGainLabel", "PC Audio Input  Level", 39, 426, 170, 18, kNavy);
    LevelBar = MakeBar(client, "LevelBar", 211, 426, 157, 20);
    StaticText11 = MakeStaticText(client, "StaticText11", "REC", 8, 448, 40, 26,
                                  "color: white; font-weight: bold;");
    MemoryFillLabel = MakeLabel(client, "MemoryFillLabel", "REC Memory Fill", 51, 448, 130, 18, kNavy);
    MemoryBar = MakeBar(client, "MemoryBar", 186, 452, 180, 20);
    // Both link pictures are made: Image2 (link up) at 505 is among the controls hidden at start,
    // so Image6 (no link) at 531 shows first.
    Image2 = MakePicture(client, "Image2", DrawLinkPicture(true, 64, 24), 8, 505);
    Image6 = MakePicture(client, "Image6", DrawLinkPicture(false, 64, 24), 8, 531);

    // Log and diagnostics panel.
    MsgPanel = MakePanel(client, "MsgPanel", 451, 8, 463, 522);
    Label24 = MakeLabel(MsgPanel, "Label24", "System Log", 8, 6, 200, 20, "font-weight: bold;");
    // Each counter is a caption with a white value field beside it; the name numbers do not line
    // up (Label5 goes with StaticText6, Label28 with StaticText5), so the pairs in the table are
    // the ones to change together.
    struct Counter {
        QLabel** label;
        const char* labelName;
        const char* caption;
        QLabel** value;
        const char* valueName;
    };
    const Counter counters[] = {
        {&Label1, "Label1", "Samples wrote", &StaticText1, "StaticText1"},
        {&Label2, "Label2", "In Buffers", &StaticText2, "StaticText2"},
        {&Label3, "Label3", "Allocated Buffers", &StaticText3, "StaticText3"},
        {&Label4, "Label4", "AvgVolume", &StaticText4, "StaticText4"},
        {&Label5, "Label5", "Out Allocated Buffers", &StaticText6, "StaticText6"},
        {&Label6, "Label6", "Out Free Buffers", &StaticText7, "StaticText7"},
        {&Label7, "Label7", "Out Buffers", &StaticText8, "StaticText8"},
        {&Label28, "Label28", "LPT RXdata", &StaticText5, "StaticText5"},
    };
    int row = 0;
    for (const Counter& c : counters) {
        // Rows 0 to 3 fill the left column at x 8, rows 4 to 7 the right one at 236, each at top
        // 32, 56, 80 or 104; the value field starts 142 further right, so the right column ends at
        // 452, inside the 463-wide panel.
        const int left = row < 4 ? 8 : 236;
        const int top = 32 + (row % 4) * 24;
        *c.label = MakeLabel(MsgPanel, c.labelName, c.caption, left, top, 140, 20);
        *c.value = MakeStaticText(MsgPanel, c.valueName, "0", left + 142, top, 74, 20, "background: white;");
        ++row;
    }
    // StaticText9 spans the panel's width below the counters, whose last row ends at 124.
    StaticText9 = MakeStaticText(MsgPanel, "StaticText9", "", 8, 130, 447, 20, "background: white;");
    // The memo runs from 156 down to 480, leaving room for MsgOffBtn at 488.
    Memo1 = Place(new QPlainTextEdit(MsgPanel), 8, 156, 447, 324);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    // Every line added and every line cut would otherwise stay in the undo history for good: a
    // peer that makes the station log fast could then grow its memory without bound.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // "LOG:" is block 0, which the memo trimming in logging.cpp never removes, since its cut
    // begins at block 1.
    Memo1->setPlainText(QStringLiteral("LOG:"));
    MsgOffBtn = MakeButton(MsgPanel, "MsgOffBtn", "Х  -  CANCEL", 8, 488, 130, 26, "color: red;");
    // Hidden and disabled until the Log menu item opens it; its CANCEL button returns it to this
    // state.
    MsgPanel->hide();
    MsgPanel->setEnabled(false);

    // The options panel is made before the About and Info panels; later siblings paint above
    // earlier ones, so those two cover it and the radio panels where they overlap.
    BuildOptionsPanel(client);

    // About panel, over the REMOTE panel.
    AboutPanel = MakePanel(client, "AboutPanel", 0, 39, 531, 312);
    Image4 = MakePicture(AboutPanel, "Image4", DrawLogo(1, 96, 96), 20, 20);
    Image5 = MakePicture(AboutPanel, "Image5", DrawLogo(2, 96, 96), 415, 20);
    Label25 = MakeLabel(AboutPanel, "Label25", "", 130, 40, 280, 28, "color: black; font-size: 20px;");
    Label25->setAlignment(Qt::AlignCenter);
    Label26 = MakeLabel(AboutPanel, "Label26", "", 130, 90, 280, 22);
    Label26->setAlignment(Qt::AlignCenter);
    // The link text is a PressLabel, whose mouseDown BindEvents ties to Label27MouseDown.
    Label27 = Place(new PressLabel(QStringLiteral("Visit the station's home page"), AboutPanel), 130, 150, 280, 22);
    Label27->setObjectName("Label27");
    Label27->setStyleSheet("color: blue; text-decoration: underline;");
    Label27->setAlignment(Qt::AlignCenter);
    Label27->setCursor(Qt::PointingHandCursor);
    BitBtn1 = MakeButton(AboutPanel, "BitBtn1", "   OK", 215, 250, 100, 30, "color: green;");
    // N21Click shows, enables and raises it and fills Label25 and Label26; BitBtn1 hides it again.
    AboutPanel->hide();
    AboutPanel->setEnabled(false);

    // Info panel: messages and waits.
    InfoPanel = MakePanel(client, "InfoPanel", 8, 7, 361, 258);
    InfoLabel1 = MakeLabel(InfoPanel, "InfoLabel1", "", 20, 14, 321, 30, "color: blue; font-size: 20px;");
    InfoLabel2 = MakeLabel(InfoPanel, "InfoLabel2", "", 20, 50, 321, 114);
    InfoLabel2->setWordWrap(true);
    InfoLabel2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressBar1 = MakeBar(InfoPanel, "ProgressBar1", 20, 172, 321, 18);
    // STOP runs InfoBtn1Click, which ends the panel's wait and, while InfoPanelPurpose is 1, also
    // stops the link's connection attempt.
    InfoBtn1 = MakeButton(InfoPanel, "InfoBtn1", "STOP", 130, 205, 100, 30, "color: red; font-weight: bold;");
    InfoPanel->hide();
    InfoPanel->setEnabled(false);

    // The states at start.
    for (QWidget* hidden : std::initializer_list<QWidget*>{StaticText11, Image2,
                            F1Label, F2Label,
                            F3Label, RXText,
                            TXText, ThisF1Label,
                            ThisF2Label, ThisF3Label,
                            ThisRXText, ThisTXText})
        hidden->hide();
    // The REMOTE F buttons and PTT start disabled, so nothing reaches the peer before the link's
    // view enables them.
    for (QWidget* disabled : std::initializer_list<QWidget*>{F1Btn, F2Btn,
                              F3Btn, PTTBtn})
        disabled->setEnabled(false);

    // Status bar: the mode panel and the connection panel are each as wide as the longest text
    // they can show, the widest address and port included, so that both fit side by side in the
    // narrow window; the third, always empty, takes what is left.
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    const QStringList longestTexts[2] = {
        {QStringLiteral("SERVER_MODE: 255.255.255.255 : 65535"), QStringLiteral("CLIENT_MODE: 255.255.255.255 : 65535")},
        {QStringLiteral("Connected: 255.255.255.255 : 65535"), QStringLiteral("DisConnected")},
    };
    for (int i = 0; i < 3; ++i) {
        // The panels are the bar's children; the first two get a fixed width and stretch 0, the
        // third stretch 1, so it takes the rest of the bar.
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        if (i < 2) {
            const QFontMetrics metrics = StatusPanels[i]->fontMetrics();
            int width = 0;
            // Of each pair the wider text sets the width, measured in the panel's own font.
            for (const QString& text : longestTexts[i]) width = std::max(width, metrics.horizontalAdvance(text));
            // A character's room after the text keeps the next panel's text apart from it.
            StatusPanels[i]->setFixedWidth(width + metrics.averageCharWidth());
        }
        bar->addWidget(StatusPanels[i], i < 2 ? 0 : 1);
    }
    // 19 pixels, or more where the font needs it: the underscores of "CLIENT_MODE:" lie below the
    // baseline and are lost in a panel lower than its text.
    StatusPanels[0]->setText(QStringLiteral("CLIENT_MODE:"));
    // The sample text is set only to measure the label's height and is cleared at once, so the
    // panels start empty.
    const int textHeight = StatusPanels[0]->sizeHint().height();
    StatusPanels[0]->clear();
    // All three panels take that height as their minimum, so none is lower than the mode text.
    for (QLabel* panel : StatusPanels) panel->setMinimumHeight(textHeight);
    bar->setFixedHeight(std::max(19, bar->sizeHint().height()));
}

void TForm1::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // The EXIT menu's and the Network menu's own actions are kept as N1 and N2.
    QMenu* exitMenu = bar->addMenu(QStringLiteral("EXIT     |"));
    N1 = exitMenu->menuAction();
    N14 = exitMenu->addAction(QStringLiteral("EXIT"));
    QMenu* network = bar->addMenu(QStringLiteral("|   Network"));
    N2 = network->menuAction();
    N19 = network->addAction(QStringLiteral("Connect"));
    N20 = network->addAction(QStringLiteral("DisConnect"));
    // Actions with empty text stand as blank rows between the items; no field keeps them.
    network->addAction(QString());
    N_Resetconnections = network->addAction(QStringLiteral("Reset connections"));
    network->addAction(QString());
    N_Resetprogram = network->addAction(QStringLiteral("Reset program"));
    // N3 is the separator's action, above the Log item.
    N3 = network->addSeparator();
    Memo1Menu = network->addAction(QStringLiteral("Log"));
    // Options, About and ViewManual are actions on the menu bar itself, with no drop-down, and
    // fire on a click.
    N8 = bar->addAction(QStringLiteral("Options"));
    N21 = bar->addAction(QStringLiteral("About"));
    ViewManual = bar->addAction(QStringLiteral("ViewManual"));
}

// Only the timer is made here; BindEvents connects it to InfoTimer1Timer and the constructor
// starts it with the link's timers once everything is built.
void TForm1::BuildTimers() { InfoTimer1 = NewTick(this, "InfoTimer1", 100); }

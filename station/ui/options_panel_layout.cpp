// The options panel's five pages with their controls, captions and ranges.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>

#include "station/ui/layout_helpers.h"
#include "station/ui/main_form.h"

using namespace layout;

namespace {

// The admitted passwords' cells show one '*' a character, so nobody at the screen reads them; the
// cell's text stays the password, and the editor of a cell being edited shows it in clear.
class MaskedPasswordCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Qt calls this to prepare each cell of the column it is set on before painting it. The base
    // class fills in the option first, so only the text shown is replaced and the model's text is
    // left as it is.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Row 0 is the grid's fixed header row and keeps its text; in rows 1 to 3 a password "abc"
        // is drawn as "***", one star for each character.
        if (index.row() > 0) option->text = QString(option->text.size(), QLatin1Char('*'));
    }
};

// Builds a digits-only field for ports and LPT numbers. TakeNumber in the options panel later
// reads it by its object name.
QLineEdit* MakeMaskEdit(QWidget* parent, const char* name, int digits, int left, int top) {
    // The width grows with the digit count, 14 + digits * 10: five digits give 64 px and three
    // give 44.
    auto* edit = Place(new QLineEdit(parent), left, top, 14 + digits * 10, 22);
    edit->setObjectName(name);
    // Optional digits, shown as blanks: the panel fills them padded with blanks.
    edit->setInputMask(QString(digits, QChar('0')) + QStringLiteral("; "));
    return edit;
}

// Builds a horizontal slider with ticks below it. The tick spacing is also the page step, so a
// click beside the handle moves the value by one tick.
QSlider* MakeTrackBar(QWidget* parent, const char* name, int minimum, int maximum, int tick, int left,
                      int top, int width) {
    auto* bar = Place(new QSlider(Qt::Horizontal, parent), left, top, width, 26);
    bar->setObjectName(name);
    bar->setRange(minimum, maximum);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(tick);
    // With the page step equal to the tick, a click on TrackBar3 (tick 50) moves it from 50 to
    // 100.
    bar->setPageStep(tick);
    return bar;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* box = Place(new QCheckBox(QString::fromUtf8(caption), parent), left, top, width, 22);
    box->setObjectName(name);
    return box;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                     int height) {
    auto* group = Place(new QGroupBox(QString::fromUtf8(caption), parent), left, top, width, height);
    group->setObjectName(name);
    return group;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* radio = Place(new QRadioButton(QString::fromUtf8(caption), parent), left, top, width, 22);
    radio->setObjectName(name);
    return radio;
}

// Adds an untitled page to the tab widget. BuildOptionsPanel sets the titles afterwards by index,
// so the pages must be added in the order the titles are listed.
QWidget* MakePage(QTabWidget* pages, const char* name) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, QString());
    return page;
}

}  // namespace

// Builds the hidden, disabled options panel and all of its controls. N8Click fills and shows the
// panel, and OptOKBitBtnClick reads the controls back into the settings.
void TForm1::BuildOptionsPanel(QWidget* client) {
    // The panel is 845 px wide, and N8Click widens the form to 987 px so the panel fits.
    OptionsPanel = MakePanel(client, "OptionsPanel", 0, 8, 845, 479);
    OptionsLabel = MakeLabel(OptionsPanel, "OptionsLabel", "Options", 12, 6, 300, 22,
                             "font-weight: bold; font-size: 15px;");
    OptionsPageControl = Place(new QTabWidget(OptionsPanel), 8, 32, 829, 398);
    OptionsPageControl->setObjectName("OptionsPageControl");
    TabSheet1 = MakePage(OptionsPageControl, "TabSheet1");
    TabSheet2 = MakePage(OptionsPageControl, "TabSheet2");
    TabSheet3 = MakePage(OptionsPageControl, "TabSheet3");
    TabSheet4 = MakePage(OptionsPageControl, "TabSheet4");
    TabSheet5 = MakePage(OptionsPageControl, "TabSheet5");
    const char* tabs[] = {"Connection", "Audio", "RX / TX control", "Screen / Language", "Advertisement"};
    // Tab index i is the page added in the i-th MakePage call above, so this title list must keep
    // the same order.
    for (int i = 0; i < 5; ++i) OptionsPageControl->setTabText(i, QString::fromUtf8(tabs[i]));

    // Page 1: connection role, ports, admitted passwords, server address.
    QWidget* p1 = TabSheet1;
    // OptButton1 checked means ServerMode 1, and OptButton2 means client mode (0).
    OptConGroup = MakeGroup(p1, "OptConGroup", "Connection Role", 12, 10, 220, 80);
    OptButton1 = MakeRadio(OptConGroup, "OptButton1", "Server", 12, 22, 190);
    OptButton2 = MakeRadio(OptConGroup, "OptButton2", "Client", 12, 48, 190);
    OptPort1Label = MakeLabel(p1, "OptPort1Label", "Port 1 (5080) :", 12, 104, 140, 22);
    OptPort1Edit = MakeMaskEdit(p1, "OptPort1Edit", 5, 160, 104);
    OptPort2Label = MakeLabel(p1, "OptPort2Label", "Port 2 (9555) :", 12, 134, 140, 22);
    OptPort2Edit = MakeMaskEdit(p1, "OptPort2Edit", 5, 160, 134);
    OptCheckBox2 = MakeCheckBox(p1, "OptCheckBox2", "Stay server ON", 12, 166, 220);
    OptLabel7 = MakeLabel(p1, "OptLabel7", "SerialNumbers allowed for connection", 12, 200, 300, 22);
    // Four rows and two columns: row 0 and column 0 only frame the grid, and rows 1 to 3 of column
    // 1 hold the passwords of slots 1 to 3.
    OptStringGrid1 = Place(new QTableWidget(4, 2, p1), 12, 224, 300, 110);
    OptStringGrid1->setObjectName("OptStringGrid1");
    OptStringGrid1->horizontalHeader()->hide();
    OptStringGrid1->verticalHeader()->hide();
    OptStringGrid1->setColumnWidth(0, 40);
    OptStringGrid1->horizontalHeader()->setStretchLastSection(true);
    // Only column 1 is drawn masked; column 0 keeps its plain text.
    OptStringGrid1->setItemDelegateForColumn(1, new MaskedPasswordCells(OptStringGrid1));
    for (int row = 0; row < 4; ++row) {
        OptStringGrid1->setRowHeight(row, 25);
        for (int col = 0; col < 2; ++col) {
            // Every cell gets an item, so the item(slot, 1) calls in N8Click and OptOKBitBtnClick
            // always find one.
            auto* cell = new QTableWidgetItem();
            // Row 0 and column 0 are enabled only, not selectable or editable, so only the three
            // password cells can be changed.
            if (row == 0 || col == 0) cell->setFlags(Qt::ItemIsEnabled);
            OptStringGrid1->setItem(row, col, cell);
        }
    }
    OptLabel1 = MakeLabel(p1, "OptLabel1", "IP or Host Name to connect", 400, 16, 300, 22);
    // The server address field, which is also the one field that Cancel keeps.
    Edit1 = Place(new QLineEdit(p1), 400, 40, 260, 22);
    Edit1->setObjectName("Edit1");
    OptPort3Label = MakeLabel(p1, "OptPort3Label", "Server Port 1 (5080) : ", 400, 74, 170, 22);
    OptPort3Edit = MakeMaskEdit(p1, "OptPort3Edit", 5, 580, 74);
    OptPort4Label = MakeLabel(p1, "OptPort4Label", "Server Port 2 (9555) : ", 400, 104, 170, 22);
    OptPort4Edit = MakeMaskEdit(p1, "OptPort4Edit", 5, 580, 104);
    OptPort5Label = MakeLabel(p1, "OptPort5Label", "Client Port 2 (9556) : ", 400, 134, 170, 22);
    OptPort5Edit = MakeMaskEdit(p1, "OptPort5Edit", 5, 580, 134);
    OptCheckBox1 = MakeCheckBox(p1, "OptCheckBox1", "Auto connect on program start", 400, 166, 360);

    // Page 2: devices and levels.
    QWidget* p2 = TabSheet2;
    Label8 = MakeLabel(p2, "Label8", "Input device:", 12, 10, 380, 22);
    // Filled by FillDeviceList when the panel opens. A choice in the list is held in PendingInDevN
    // until Apply.
    ComboBox1 = Place(new QComboBox(p2), 12, 32, 380, 24);
    ComboBox1->setObjectName("ComboBox1");
    Label10 = MakeLabel(p2, "Label10", "selected:", 12, 60, 70, 22);
    OptInputSelected = MakeLabel(p2, "OptInputSelected", "", 84, 60, 308, 22, kNavy);
    Label9 = MakeLabel(p2, "Label9", "Output device:", 420, 10, 390, 22);
    ComboBox2 = Place(new QComboBox(p2), 420, 32, 390, 24);
    ComboBox2->setObjectName("ComboBox2");
    Label11 = MakeLabel(p2, "Label11", "selected:", 420, 60, 70, 22);
    OptOutputSelected = MakeLabel(p2, "OptOutputSelected", "", 492, 60, 318, 22, kNavy);
    Label12 = MakeLabel(p2, "Label12", "Mic boost ratio (1)", 12, 92, 200, 22);
    // Values 1 to 5. On Apply a value of 1 becomes a MicBoost of 1.01, and the other values are
    // taken as they are.
    TrackBar1 = MakeTrackBar(p2, "TrackBar1", 1, 5, 1, 216, 90, 176);
    Label13 = MakeLabel(p2, "Label13", "VOX  ON  level", 12, 124, 200, 22);
    TrackBar3 = MakeTrackBar(p2, "TrackBar3", 50, 2000, 50, 216, 122, 176);
    Label14 = MakeLabel(p2, "Label14", "VOX  OFF  level", 12, 156, 200, 22);
    TrackBar4 = MakeTrackBar(p2, "TrackBar4", 50, 2000, 50, 216, 154, 176);
    // A disabled slider used as a level display. ShowMeters sets it from the meter reading while
    // the panel is visible.
    TrackBar2 = MakeTrackBar(p2, "TrackBar2", 0, 2000, 100, 216, 186, 176);
    TrackBar2->setEnabled(false);
    Label15 = MakeLabel(p2, "Label15", "Quality  /  Compression (500)", 12, 222, 200, 22);
    // Read on Apply into SilenceThreshold. The label under it marks the low end as quality and the
    // high end as compression.
    TrackBar5 = MakeTrackBar(p2, "TrackBar5", 50, 1000, 50, 216, 220, 176);
    Label16 = MakeLabel(p2, "Label16", "<- Quality  |  Compression ->", 200, 248, 208, 20);
    Label16->setAlignment(Qt::AlignCenter);  // the scale under TrackBar5
    OptRecBufBox = MakeCheckBox(p2, "OptRecBufBox", "Record Buffer Enable", 12, 280, 396);
    Label18 = MakeLabel(p2, "Label18", "Jitter  Buffers [2-30] (4)", 420, 92, 288, 22);
    // Jitter buffers, 2 to 30, taken as they are into JitterBuffers.
    TrackBar6 = MakeTrackBar(p2, "TrackBar6", 2, 30, 1, 710, 90, 105);
    Label17 = MakeLabel(p2, "Label17", "Comfort  NOISE level [10-300] (100)", 420, 124, 288, 22);
    TrackBar7 = MakeTrackBar(p2, "TrackBar7", 10, 300, 10, 710, 122, 105);
    OptAutoLevelBox = MakeCheckBox(p2, "OptAutoLevelBox", "Auto Level", 420, 160, 300);

    // Page 3: parallel port, receive and transmit control.
    QWidget* p3 = TabSheet3;
    OptLPTLabel = MakeLabel(p3, "OptLPTLabel", "LPT  BASE (888): ", 12, 14, 150, 22);
    // Three digits for the LPT base. TakeLptNumber accepts 0 to 999 and keeps the old value
    // otherwise.
    OptLPTMaskEdit = MakeMaskEdit(p3, "OptLPTMaskEdit", 3, 170, 14);
    OptLPTOffsetLabel = MakeLabel(p3, "OptLPTOffsetLabel", "LPT offset (128):", 12, 44, 150, 22);
    // Read on Apply into LptRxThreshold, also limited to 0 to 999.
    OptLPTOffsetMaskEdit = MakeMaskEdit(p3, "OptLPTOffsetMaskEdit", 3, 170, 44);
    OptRXGroup = MakeGroup(p3, "OptRXGroup", "RX control", 12, 80, 240, 160);
    const char* rx[] = {"VOX", "LPT port", "Manual", "Mouse Right Button", "F11 key"};
    // Addresses of the form's fields, so the loop both builds each button and stores it in its
    // member. The button's position i + 1 is the RXMode value it stands for.
    QRadioButton** rxButtons[] = {&OptRXButton1, &OptRXButton2, &OptRXButton3, &OptRXButton4, &OptRXButton5};
    for (int i = 0; i < 5; ++i)
        *rxButtons[i] = MakeRadio(OptRXGroup, QStringLiteral("OptRXButton%1").arg(i + 1).toUtf8().constData(),
                                  rx[i], 12, 22 + i * 26, 210);
    OptTXGroup = MakeGroup(p3, "OptTXGroup", "TX Control", 280, 80, 240, 110);
    const char* tx[] = {"VOX", "LPT", "SCROLL"};
    // The order here gives TXMode 1 to 3, which N8Click and OptOKBitBtnClick look up by index.
    QRadioButton** txButtons[] = {&OptTXButton1, &OptTXButton2, &OptTXButton3};
    for (int i = 0; i < 3; ++i)
        *txButtons[i] = MakeRadio(OptTXGroup, QStringLiteral("OptTXButton%1").arg(i + 1).toUtf8().constData(),
                                  tx[i], 12, 22 + i * 26, 210);
    // Read into FControlEnabled. ShowLinkState enables the REMOTE F1 to F3 buttons only while
    // linked and this box is set.
    OptFControlBox = MakeCheckBox(p3, "OptFControlBox", "F1 - F3 control enabled", 280, 204, 240);
    OptPttOffLabel = MakeLabel(p3, "OptPttOffLabel", "PTT  OFF  Timer [minutes] (1)", 12, 260, 240, 22);
    // Minutes, 1 to 10. Apply takes value * SettingsMinute as PttOffTime, and N8Click turns
    // PttOffTime back into a slider position.
    TrackBar8 = MakeTrackBar(p3, "TrackBar8", 1, 10, 1, 260, 258, 260);

    // Page 4: window and language.
    QWidget* p4 = TabSheet4;
    Label22 = MakeLabel(p4, "Label22", "Screen position: ", 12, 14, 150, 22);
    // Read into StayOnTop.
    OptOverAllBox = MakeCheckBox(p4, "OptOverAllBox", "Over all windows", 170, 14, 250);
    // The button order gives LangLoader->Choosed 1 to 3.
    OptLangGroup = MakeGroup(p4, "OptLangGroup", "Language", 12, 50, 240, 110);
    OptLangButton1 = MakeRadio(OptLangGroup, "OptLangButton1", "English", 12, 22, 210);
    OptLangButton2 = MakeRadio(OptLangGroup, "OptLangButton2", "Русски", 12, 48, 210);
    OptLangButton3 = MakeRadio(OptLangGroup, "OptLangButton3", "Loc", 12, 74, 210);

    // Page 5: the own announcement.
    QWidget* p5 = TabSheet5;
    Label29 = MakeLabel(p5, "Label29", "Advertisement", 12, 10, 300, 22, "font-weight: bold;");
    AdvRecBtn = MakeButton<PressButton>(p5, "AdvRecBtn", "REC", 12, 44, 160, 28, "color: red;");
    // N8Click enables this only when the file named by OwnAdvName exists, and does the same for
    // AdvBox.
    AdvListenBtn = MakeButton(p5, "AdvListenBtn", "Listen", 182, 44, 160, 28);
    Label31 = MakeLabel(p5, "Label31", "[ RECORDING ]", 12, 78, 160, 22, "color: red;");
    Label31->setEnabled(false);
    Label32 = MakeLabel(p5, "Label32", "[ PLAYING ]", 182, 78, 160, 22, "color: green;");
    Label32->setEnabled(false);
    // Another disabled level display that ShowMeters sets together with TrackBar2.
    TrackBar10 = MakeTrackBar(p5, "TrackBar10", 0, 2000, 100, 12, 106, 330);
    TrackBar10->setEnabled(false);
    // On Apply, OwnAdvOn is set only if this box is checked and the file still exists.
    AdvBox = MakeCheckBox(p5, "AdvBox", "Send to the peer", 12, 144, 300);
    Label30 = MakeLabel(p5, "Label30", "Interval, minutes [5-60]:", 12, 176, 200, 22);
    // Interval from 5 to 60 in steps of 5, stored in the 8-bit OwnAdvInterval.
    TrackBar9 = MakeTrackBar(p5, "TrackBar9", 5, 60, 5, 210, 174, 240);

    OptOKBitBtn = MakeButton(OptionsPanel, "OptOKBitBtn", "V - Save and Apply", 500, 440, 210, 28, "color: green;");
    OptCANCELBitBtn = MakeButton(OptionsPanel, "OptCANCELBitBtn", "X  -  CANCEL", 716, 440, 120, 28, "color: red;");
    // The panel stays hidden and disabled until N8Click shows it, and CloseOptionsPanel returns it
    // to this state.
    OptionsPanel->hide();
    OptionsPanel->setEnabled(false);
}

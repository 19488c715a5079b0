// The options panel: opening fills it from the settings, Apply stops the station, takes the
// controls into the settings, saves them and starts again; Cancel keeps only the server address.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>


#include "common/lang_loader.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/audio/wave_devices.h"
#include "station/ui/lifecycle.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/info_panel.h"
#include "station/log.h"
#include "station/text_helpers.h"
#include "station/ui/main_form.h"
#include "station/options/options_file.h"
#include "station/ui/options_panel.h"

int32_t PendingInDevN = 0;
int32_t PendingOutDevN = 0;

namespace {

// The page the About panel's link opens.
constexpr const char* MakerWebPage = "https://www.example.org/";

std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

// Ports are 1 to 65535; LPT fields take what their three digits hold.
constexpr long LowestPort = 1;
constexpr long HighestPort = 65535;
constexpr int PortDigits = 5;

// A field that holds no number, or one outside lowest..highest, keeps the setting it had, so the
// station always starts again and never moves to a port nobody chose.
template <typename T>
void TakeNumber(const QLineEdit* edit, T& setting, long lowest, long highest) {
    bool ok = false;
    const long value = edit->text().trimmed().toLong(&ok);
    const std::string field = "Options: " + edit->objectName().toStdString();
    const std::string kept = ", kept " + std::to_string(static_cast<long>(setting));
    if (!ok)
        SrvLog(field + " is not a number" + kept);
    else if (value < lowest || value > highest)
        SrvLog(field + " = " + std::to_string(value) + " is outside " + std::to_string(lowest) + " to " +
               std::to_string(highest) + kept);
    else
        setting = static_cast<T>(value);
}

template <typename T>
void TakeNumber(const QLineEdit* edit, std::atomic<T>& setting, long lowest, long highest) {
    T value = setting;
    TakeNumber(edit, value, lowest, highest);
    setting = value;
}

template <typename T>
void TakePort(const QLineEdit* edit, T& setting) {
    TakeNumber(edit, setting, LowestPort, HighestPort);
}

// The LPT fields take whatever their three digits hold.
template <typename T>
void TakeLptNumber(const QLineEdit* edit, T& setting) {
    TakeNumber(edit, setting, 0, 999);
}

QString Padded(long value, uint16_t width) {
    return QString::fromStdString(PadMaskText(std::to_string(value), width));
}

void FillDeviceList(QComboBox* list, QLabel* selected, const std::vector<std::string>& names, int chosen) {
    list->clear();
    for (const std::string& name : names) list->addItem(QString::fromStdString(name));
    if (chosen >= 0 && chosen < static_cast<int>(names.size())) {
        list->setCurrentIndex(chosen);
        selected->setText(QString::fromStdString(names[static_cast<size_t>(chosen)]));
    } else {
        list->setCurrentIndex(-1);
        selected->clear();
    }
}

void CloseOptionsPanel(TForm1* form) {
    if (!form->MsgPanel->isVisible()) form->SetFormWidth(611);
    form->OptionsPanel->setEnabled(false);
    form->OptionsPanel->hide();
}

}  // namespace

// The Options menu item: shows the options panel filled from the settings; no playback starts meanwhile.
void TForm1::N8Click() {
    SetFormWidth(987);
    OptionsPanel->setEnabled(true);
    OptionsPanel->show();
    OptionsPanel->raise();
    PlayAllowed = 0;

    (ServerMode ? OptButton1 : OptButton2)->setChecked(true);
    OptPort1Edit->setText(Padded(Port1, PortDigits));
    OptPort2Edit->setText(Padded(Port2, PortDigits));
    {
        platform::ReadGuard guard(AbonLock);
        for (int slot = 1; slot <= 3; ++slot)
            OptStringGrid1->item(slot, 1)->setText(QString::fromStdString(stABONS[slot].Password));
    }
    Edit1->setText(QString::fromStdString(ServerIP));
    OptPort3Edit->setText(Padded(ServerPort1, PortDigits));
    OptPort4Edit->setText(Padded(ServerPort2, PortDigits));
    OptPort5Edit->setText(Padded(ClientPort2, PortDigits));
    OptCheckBox1->setChecked(AutoConnect != 0);
    OptCheckBox2->setChecked(StayServerOn != 0);

    TrackBar1->setValue(static_cast<int>(MicBoost.load()));
    TrackBar3->setValue(VoxOnLevel);
    TrackBar4->setValue(VoxOffLevel);
    TrackBar5->setValue(SilenceThreshold);
    OptRecBufBox->setChecked(RecBufferEnabled != 0);
    TrackBar6->setValue(JitterBuffers);
    TrackBar7->setValue(ComfortNoiseLevel);
    OptAutoLevelBox->setChecked(AutoLevel != 0);

    OptLPTMaskEdit->setText(Padded(LptBase, 3));
    OptLPTOffsetMaskEdit->setText(Padded(LptRxThreshold, 3));
    QRadioButton* rx[] = {OptRXButton1, OptRXButton2, OptRXButton3, OptRXButton4, OptRXButton5};
    if (RXMode >= 1 && RXMode <= 5) rx[RXMode - 1]->setChecked(true);
    QRadioButton* tx[] = {OptTXButton1, OptTXButton2, OptTXButton3};
    if (TXMode >= 1 && TXMode <= 3) tx[TXMode - 1]->setChecked(true);
    OptFControlBox->setChecked(FControlEnabled != 0);
    TrackBar8->setValue(static_cast<int>(PttOffTime * 1666.6666666666667));

    OptOverAllBox->setChecked(StayOnTop != 0);
    QRadioButton* lang[] = {OptLangButton1, OptLangButton2, OptLangButton3};
    if (LangLoader->Choosed >= 1 && LangLoader->Choosed <= 3) lang[LangLoader->Choosed - 1]->setChecked(true);

    TrackBar9->setValue(OwnAdvInterval);
    AdvBox->setChecked(OwnAdvOn != 0);

    PendingInDevN = InDevN;
    PendingOutDevN = OutDevN;
    FillDeviceList(ComboBox1, OptInputSelected, platform::WaveInDeviceNames(), InDevN);
    FillDeviceList(ComboBox2, OptOutputSelected, platform::WaveOutDeviceNames(), OutDevN);

    const bool ownAdvExists = platform::FileExists(OwnAdvName);
    AdvListenBtn->setEnabled(ownAdvExists);
    AdvBox->setEnabled(ownAdvExists);
}

// A choice in the input device list: kept until OK.
void TForm1::ComboBox1Select() {
    PendingInDevN = ComboBox1->currentIndex();
    OptInputSelected->setText(ComboBox1->currentText());
}

// A choice in the output device list: kept until OK.
void TForm1::ComboBox2Select() {
    PendingOutDevN = ComboBox2->currentIndex();
    OptOutputSelected->setText(ComboBox2->currentText());
}

// The options panel's OK button: stops the work, takes the panel's settings, saves them, starts again.
void TForm1::OptOKBitBtnClick() {
    // A second start must not run underneath the first one's wait for its server.
    if (BeginWorkWaiting || LifecycleBusy > 0) {
        MemoLog("Options: Apply refused while the station starts or stops");
        return;
    }
    LifecycleScope busy;
    CloseOptionsPanel(this);
    ShowInfoPanel(LangLoader->GetWrd(23, LangLoader->Choosed), LangLoader->GetWrd(22, LangLoader->Choosed),
                  false, false);
    if (WorkRunning) FinishWork();

    ServerMode = OptButton1->isChecked() ? 1 : 0;
    TakePort(OptPort1Edit, Port1);
    TakePort(OptPort2Edit, Port2);
    {
        platform::WriteGuard guard(AbonLock);
        for (int slot = 1; slot <= 3; ++slot) stABONS[slot].Password = Trimmed(OptStringGrid1->item(slot, 1)->text());
    }
    ServerIP = Trimmed(Edit1->text());
    TakePort(OptPort3Edit, ServerPort1);
    TakePort(OptPort4Edit, ServerPort2);
    TakePort(OptPort5Edit, ClientPort2);
    AutoConnect = OptCheckBox1->isChecked() ? 1 : 0;
    StayServerOn = OptCheckBox2->isChecked() ? 1 : 0;

    InDevN = PendingInDevN;
    MicBoost = TrackBar1->value() == 1 ? 1.01f : static_cast<float>(TrackBar1->value());
    VoxOnLevel = static_cast<int16_t>(TrackBar3->value());
    VoxOffLevel = static_cast<int16_t>(TrackBar4->value());
    SilenceThreshold = static_cast<int16_t>(TrackBar5->value());
    RecBufferEnabled = OptRecBufBox->isChecked() ? 1 : 0;
    OutDevN = PendingOutDevN;
    JitterBuffers = TrackBar6->value();
    ComfortNoiseLevel = static_cast<int16_t>(TrackBar7->value());
    AutoLevel = OptAutoLevelBox->isChecked() ? 1 : 0;

    TakeLptNumber(OptLPTMaskEdit, LptBase);
    TakeLptNumber(OptLPTOffsetMaskEdit, LptRxThreshold);
    const QRadioButton* rx[] = {OptRXButton1, OptRXButton2, OptRXButton3, OptRXButton4, OptRXButton5};
    for (int i = 0; i < 5; ++i)
        if (rx[i]->isChecked()) RXMode = i + 1;
    const QRadioButton* tx[] = {OptTXButton1, OptTXButton2, OptTXButton3};
    for (int i = 0; i < 3; ++i)
        if (tx[i]->isChecked()) TXMode = i + 1;
    FControlEnabled = OptFControlBox->isChecked() ? 1 : 0;
    PttOffTime = TrackBar8->value() * SettingsMinute;
    CliTimeOut = PttOffTime + 0.0003;

    StayOnTop = OptOverAllBox->isChecked() ? 1 : 0;
    const QRadioButton* lang[] = {OptLangButton1, OptLangButton2, OptLangButton3};
    for (int i = 0; i < 3; ++i)
        if (lang[i]->isChecked()) LangLoader->Choosed = i + 1;

    OwnAdvInterval = static_cast<uint8_t>(TrackBar9->value());
    OwnAdvOn = AdvBox->isChecked() && platform::FileExists(OwnAdvName) ? 1 : 0;

    WriteOptions();
    BeginWork();
    HideInfoPanel();
    PlayAllowed = 1;
}

// The options panel's CANCEL button: closes the panel; of its fields only the server address is kept.
void TForm1::OptCANCELBitBtnClick() {
    CloseOptionsPanel(this);
    ServerIP = Trimmed(Edit1->text());
    PlayAllowed = 1;
}

// A press on the About panel's link: marks it visited and opens the maker's web page.
void TForm1::Label27MouseDown() {
    Label27->setStyleSheet("color: rgb(255, 0, 255); text-decoration: underline;");
    platform::ShellOpenUrl(MakerWebPage);
}

#include "station/ui/info_panel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/ui/lifecycle.h"
#include "station/ui/main_form.h"

std::atomic<uint8_t> InfoStopped{1};
int32_t InfoStep = 10;
std::atomic<int32_t> InfoPanelPurpose{0};

namespace {

constexpr uint32_t ErrorShownMs = 2000;   // how long an error report stays on the panel
constexpr uint32_t ErrorWaitStepMs = 50;  // how soon a close cuts it short

void ShowPanelControls(const std::string& title, const std::string& text, bool showStop, bool showBar) {
    if (Form1 == nullptr) return;
    Form1->ProgressBar1->setRange(0, 100);
    Form1->InfoPanel->setEnabled(true);
    Form1->InfoPanel->show();
    Form1->InfoPanel->raise();
    Form1->InfoLabel1->setText(QString::fromStdString(title));
    Form1->InfoLabel2->setText(QString::fromStdString(text));
    Form1->InfoBtn1->setEnabled(showStop);
    Form1->InfoBtn1->setVisible(showStop);
    Form1->ProgressBar1->setEnabled(showBar);
    Form1->ProgressBar1->setVisible(showBar);
}

void HidePanelControls() {
    if (Form1 == nullptr) return;
    Form1->InfoPanel->setEnabled(false);
    Form1->InfoPanel->hide();
    Form1->unsetCursor();
}

void SetMenuEnabled(bool enabled) {
    if (Form1 == nullptr) return;
    for (QAction* item : {Form1->N1, Form1->N2, Form1->N8, Form1->N21}) item->setEnabled(enabled);
}

// Runs fn on the GUI thread: at once there, handed over from a worker.
template <typename Fn>
void OnGui(Fn fn) {
    if (platform::IsGuiThread()) fn();
    else platform::RunOnGui(std::move(fn));
}

}  // namespace

void ReportError(const std::string& text) {
    if (ShowErrors) {
        InfoPanelPurpose = 3;
        CliLog("Error :" + text);
        ShowInfoPanel("ERROR:", text, false, true);
        platform::Beep();
        // Once a close is asked for nobody needs to read the panel: the stop does not wait it out,
        // and the error stays in the log.
        for (uint32_t shown = 0; shown < ErrorShownMs && !CloseRequested && !InFormClose && !CloseDone;
             shown += ErrorWaitStepMs)
            DelayMs(ErrorWaitStepMs);
        HideInfoPanel();
    }
    // Ending the program goes through the window's close, so that the radio is unkeyed on the way.
    if (TerminateOnError) OnGui([] { if (Form1 != nullptr) Form1->close(); });
}

void ShowInfoPanel(const std::string& title, const std::string& text, bool animate, bool showStop) {
    InfoStopped = 0;
    if (!platform::IsGuiThread()) {
        platform::RunOnGui([=] { ShowPanelControls(title, text, showStop, false); });
        return;
    }
    ShowPanelControls(title, text, showStop, animate);
    if (!animate) return;
    QProgressBar* bar = Form1->ProgressBar1;
    while (InfoStopped == 0) {
        if (bar->value() < bar->maximum() / 10) InfoStep = 10;
        bar->setValue(std::clamp(bar->value() + InfoStep, bar->minimum(), bar->maximum()));
        DelayMs(100);
        if (bar->value() > bar->maximum() * 9 / 10) InfoStep = -10;
        platform::SleepMs(20);
    }
}

void HideInfoPanel() {
    InfoStopped = 1;
    OnGui([] { HidePanelControls(); });
}

void DisableMainMenu() {
    OnGui([] { SetMenuEnabled(false); });
}

void EnableMainMenu() {
    OnGui([] { SetMenuEnabled(true); });
}

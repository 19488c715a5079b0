/*
 * Hands the link's changes of the window to the GUI thread: the link picture, the REMOTE panel's
 * controls and the peer's ads label. Every call is posted with RunOnGui, even from the GUI thread,
 * and a call that runs after Form1 is gone changes nothing.
 */
#include "station/ui/link_controls.h"

#include <QLabel>
#include <QPushButton>

#include "platform/gui.h"
#include "station/settings.h"
#include "station/ui/main_form.h"
#include "station/ui/press_button.h"

namespace {

// The settings are read when the call is made, on the calling thread, as the link-up reads them.
template <typename Fn>
void OnGui(Fn fn) {
    platform::RunOnGui([fn] {
        if (Form1 != nullptr) fn(*Form1);
    });
}

}  // namespace

void ShowUdpLinkPicture() {
    OnGui([](TForm1& form) {
        form.Image6->hide();
        form.Image2->show();
    });
}

void EnablePeerControls() {
    const int32_t rxMode = RXMode;
    // Example: RXMode 3 gives manualPtt true, so PTTBtn, Button4 and Button5 are enabled; RXMode 2
    // enables only the mic controls, plus the F buttons when FControlEnabled is set.
    const bool manualPtt = rxMode == 1 || rxMode == 3;
    const bool fLines = FControlEnabled != 0;
    OnGui([manualPtt, fLines](TForm1& form) {
        form.MicBtn->setEnabled(true);
        form.MicLabel->setEnabled(true);
        if (manualPtt) {
            form.PTTBtn->setEnabled(true);
            form.Button4->setEnabled(true);
            form.Button5->setEnabled(true);
        }
        if (fLines) {
            form.F1Btn->setEnabled(true);
            form.F2Btn->setEnabled(true);
            form.F3Btn->setEnabled(true);
        }
    });
}

void ShowPeerAdvLabel(bool visible) {
    OnGui([visible](TForm1& form) { form.ThisAdvLabel->setVisible(visible); });
}

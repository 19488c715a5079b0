// The window as the link changes it: the connection menu, the link picture, the REMOTE panel's
// marks and controls, ThisPTTBtn, the status bar and the info panel.
#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "platform/gui.h"
#include "station/net/link_view.h"
#include "station/settings.h"
#include "station/ui/info_panel.h"
#include "station/ui/main_form.h"
#include "station/ui/mute_marks.h"
#include "station/ui/press_button.h"

namespace {

// Turns each link notification into changes of TForm1's widgets. Now runs at once on the GUI
// thread, in the link's order, and Queued always posts. Each lambda captures its values by copy,
// so that a posted change still holds them after the call returns.
class FormLinkView final : public LinkView {
public:
    void LoginShown(bool loggedIn) override {
        Now([loggedIn](TForm1& form) {
            form.N20->setEnabled(loggedIn);
            form.N19->setEnabled(!loggedIn);
        });
    }
    void PeerControlsDisabled() override {
        Now([](TForm1& form) { form.DisablePeerControls(); });
    }
    void LinkDownPictureShown() override {
        Now([](TForm1& form) {
            form.Image6->show();
            form.Image2->hide();
        });
    }
    void StatusShown(const std::string& mode, const std::string& link) override {
        Now([mode, link](TForm1& form) {
            form.StatusPanels[0]->setText(QString::fromStdString(mode));
            form.StatusPanels[1]->setText(QString::fromStdString(link));
        });
    }
    void AdvTimeShown(const std::string& text) override {
        Now([text](TForm1& form) { form.StaticText9->setText(QString::fromStdString(text)); });
    }

    void PeerKeyedShown(bool keyed) override {
        Now([keyed](TForm1& form) { form.TXText->setVisible(keyed); });
    }
    void PeerReceivingShown(bool receiving) override {
        Now([receiving](TForm1& form) { form.RXText->setVisible(receiving); });
    }
    void PeerFLineShown(int line) override {
        Now([line](TForm1& form) {
            QLabel* const labels[] = {form.F1Label, form.F2Label, form.F3Label};
            for (int i = 0; i < 3; ++i) labels[i]->setVisible(i == line - 1);
        });
    }
    void PeerMuteShown(bool muted, const char* caption) override {
        // The caption is copied into a std::string, so the text stays valid when the lambda runs
        // later on the GUI thread.
        Now([muted, caption = std::string(caption)](TForm1& form) {
            ShowMuteMark(*form.MicBtn, *form.MicLabel, muted, caption.c_str());
        });
    }
    void PeerAdvPlayingShown(bool playing) override {
        Now([playing](TForm1& form) {
            form.AdvLabel->setEnabled(playing);
            // Playing shows the label and locks the main menu. Not playing only gives the menu
            // back: the label stays visible, but it is disabled.
            if (playing) {
                form.AdvLabel->show();
                DisableMainMenu();
            } else {
                EnableMainMenu();
            }
        });
    }
    void ThisPttEnabled() override {
        Now([](TForm1& form) { form.ThisPTTBtn->setEnabled(true); });
    }

    // The info panel hands its own changes over.
    void InfoShown(const std::string& title, const std::string& text, bool animate, bool showStop) override {
        // These call the info panel's functions directly, because those pick the GUI thread
        // themselves.
        ShowInfoPanel(title, text, animate, showStop);
    }
    void InfoHidden() override { HideInfoPanel(); }
    void ErrorReported(const std::string& text) override { ReportError(text); }
    // Only sets purpose 1, a client connection attempt, so no widget is touched and no thread hop
    // is needed.
    void ConnectionAttemptShown() override { InfoPanelPurpose = 1; }
    void WaitCursorShown() override {
        Now([](TForm1& form) { form.setCursor(Qt::WaitCursor); });
    }

    void UdpLinkPictureShown() override {
        Queued([](TForm1& form) {
            form.Image6->hide();
            form.Image2->show();
        });
    }
    // The settings are read when the call is made, on the calling thread, as the link-up reads them.
    void PeerControlsEnabled() override {
        const int32_t rxMode = RXMode;
        // RXMode is read once, so the posted lambda uses the mode as it was at the call. Modes 1
        // and 3 also enable the PTT buttons. This only enables controls; it never disables them.
        const bool manualPtt = rxMode == 1 || rxMode == 3;
        const bool fLines = FControlEnabled != 0;
        Queued([manualPtt, fLines](TForm1& form) {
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
    void PeerAdvOffered(bool offered) override {
        Queued([offered](TForm1& form) { form.ThisAdvLabel->setVisible(offered); });
    }

private:
    // On the GUI thread at once, in the link's order; from a worker handed over.
    template <typename Fn>
    static void Now(Fn fn) {
        // From a worker thread, Now falls back to Queued, so its change runs later and not at
        // once.
        if (!platform::IsGuiThread()) {
            Queued(std::move(fn));
            return;
        }
        if (Form1 != nullptr) fn(*Form1);
    }
    template <typename Fn>
    static void Queued(Fn fn) {
        // Form1 is checked when the posted closure runs, not when it is posted, so a window
        // destroyed in between is skipped.
        platform::RunOnGui([fn] {
            if (Form1 != nullptr) fn(*Form1);
        });
    }
};

}  // namespace

void InstallLinkView() {
    // The static view lives for the whole program, so the pointer given to SetLinkView stays
    // valid. Repeated calls install the same object.
    static FormLinkView view;
    SetLinkView(&view);
}

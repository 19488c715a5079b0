// The peer's reports of its own radio and audio, shown on the REMOTE panel.
#include <QLabel>
#include <QPushButton>

#include "station/net/dispatch_side.h"
#include "station/ui/info_panel.h"
#include "station/ui/main_form.h"
#include "station/ui/mute_marks.h"

namespace {

// The one F line the peer pulsed last is marked; n is 1 to 3.
void MarkPeerFLine(int n) {
    if (Form1 == nullptr) return;
    QLabel* const labels[] = {Form1->F1Label, Form1->F2Label, Form1->F3Label};
    for (int i = 0; i < 3; ++i) labels[i]->setVisible(i == n - 1);
}

}  // namespace

void PeerKeyedOn(const DispatchSide&, const Payload&) {
    if (Form1 != nullptr) Form1->TXText->show();
}

void PeerKeyedOff(const DispatchSide&, const Payload&) {
    if (Form1 != nullptr) Form1->TXText->hide();
}

void PeerReceives(const DispatchSide&, const Payload&) {
    if (Form1 != nullptr) Form1->RXText->show();
}

void PeerF1Done(const DispatchSide&, const Payload&) { MarkPeerFLine(1); }
void PeerF2Done(const DispatchSide&, const Payload&) { MarkPeerFLine(2); }
void PeerF3Done(const DispatchSide&, const Payload&) { MarkPeerFLine(3); }

void PeerAudioOpen(const DispatchSide&, const Payload&) {
    if (Form1 != nullptr) ShowMuteMark(*Form1->MicBtn, *Form1->MicLabel, false, " OUT  OFF");
}

void PeerAudioMuted(const DispatchSide& side, const Payload&) {
    if (Form1 != nullptr) ShowMuteMark(*Form1->MicBtn, *Form1->MicLabel, true, side.OutOnCaption);
}

// The peer plays our announcement over its radio: the menu stays locked meanwhile.
void PeerAdvPlayOn(const DispatchSide&, const Payload&) {
    if (Form1 == nullptr) return;
    Form1->AdvLabel->setEnabled(true);
    Form1->AdvLabel->show();
    DisableMainMenu();
}

// The label stays visible, greyed.
void PeerAdvPlayOff(const DispatchSide&, const Payload&) {
    if (Form1 == nullptr) return;
    Form1->AdvLabel->setEnabled(false);
    EnableMainMenu();
}

// The window's handlers of the replay button and of the announcement page: recording the own
// announcement while AdvRecBtn is held, and listening to it.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/audio/announcements.h"
#include "station/audio/replay.h"
#include "station/audio/rfile_player.h"
#include "station/audio/transmission.h"
#include "station/audio/vox.h"
#include "station/radio/ptt.h"
#include "station/file_helpers.h"
#include "station/log.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/main_form.h"

namespace {

// A recording above this size is warned about; it stays on disk and can be played locally.
constexpr int64_t AdvWarnSize = 114500;

}  // namespace

// The "Repeat last" button: plays the last reception again.
void TForm1::RepeatBtnClick() {
    RepeatBtn->setEnabled(false);
    PlayRecBuffer();
    RepeatBtn->setEnabled(true);
}

// A left press on the announcement record button: records the own announcement while held.
void TForm1::AdvRecBtnMouseDown(Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    RFileWriteOn = 1;
    // Nothing goes to the peer live, and VOX does not end the recording.
    SavedVoxOn = VoxOn.load();
    VoxOn = 0;
    SavedAudioSend = AudioSendEnabled;
    AudioSendEnabled = 0;
    Label31->setEnabled(true);
    // A recording is possible before any UDP link has come up.
    SavedNoUdpLink = NoUdpLink;
    SavedUdpLinkUps = UdpLinkUps;
    NoUdpLink = 0;
    StartACMRec();
}

// The release of the record button: closes the recording and warns when it is too long to send.
void TForm1::AdvRecBtnMouseUp(Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    NoUdpLink = SavedNoUdpLink;
    // A link that came up during the recording is not marked down again. Counted before the link
    // clears NoUdpLink, so a link-up that races this restore still leaves it clear.
    if (UdpLinkUps != SavedUdpLinkUps) NoUdpLink = 0;
    Recording = 0;
    FinishWriting();
    RFileWriteOn = 0;
    Label31->setEnabled(false);
    DelayMs(30);
    AudioSendEnabled = SavedAudioSend;
    VoxOn = SavedVoxOn.load();

    const bool recorded = platform::FileExists(OwnAdvName);
    if (recorded) {
        const int64_t size = FileSizeOf(OwnAdvName);
        SrvLog("Adv file recorded: " + OwnAdvName + ". Len = " + std::to_string(size));
        if (size > AdvWarnSize)
            platform::ShowMessage(" Too long adv. file to transfer! Len (> 114500) =" + std::to_string(size));
    }
    AdvListenBtn->setEnabled(recorded);
    AdvBox->setEnabled(recorded);
}

// The announcement listen button: plays the own announcement here.
void TForm1::AdvListenBtnClick() {
    AdvListenBtn->setEnabled(false);
    // The file plays without OwnAdvLock held, so no recording may start into it meanwhile.
    AdvRecBtn->setEnabled(false);
    if (platform::FileExists(OwnAdvName)) {
        // The peer's announcement cannot start meanwhile.
        const uint8_t savedPeerAdvOn = PeerAdvOn;
        PeerAdvOn = 0;
        // The options panel, where the button sits, keeps the player stopped otherwise; it is
        // stopped again afterwards, so no announcement plays while the panel stays open.
        const uint8_t savedPlayAllowed = PlayAllowed;
        PlayAllowed = 1;
        Label32->setEnabled(true);
        PlayRFile(OwnAdvName, &OwnAdvLock);
        AdvListenBtn->setEnabled(true);
        PlayAllowed = savedPlayAllowed;
        PeerAdvOn = savedPeerAdvOn;
    }
    Label32->setEnabled(false);
    AdvRecBtn->setEnabled(true);
}

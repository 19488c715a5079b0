// What the link shows on the window: the connection menu, the link picture, the REMOTE panel's
// marks and controls, ThisPTTBtn, the status lines and the info panel. The window installs the
// view when it is built. A change asked for on the GUI thread is made at once, in the order the
// link asks for it; one asked for on a worker thread is handed to the GUI thread without waiting.
#pragma once

#include <string>

class LinkView {
public:
    virtual ~LinkView() = default;

    // Connect (N19) is offered while the client is not logged in, DisConnect (N20) once it is.
    virtual void LoginShown(bool loggedIn) = 0;
    // The link is down: MicBtn, MicLabel, PTTBtn and F1Btn to F3Btn are disabled.
    virtual void PeerControlsDisabled() = 0;
    // The no-link picture Image6 shown, the link picture Image2 hidden.
    virtual void LinkDownPictureShown() = 0;
    // The mode and connection panels of the status bar.
    virtual void StatusShown(const std::string& mode, const std::string& link) = 0;
    // StaticText9: the time since the peer's announcement was last played, "h:mm:ss".
    virtual void AdvTimeShown(const std::string& text) = 0;

    // The peer's reports on the REMOTE panel: TXText, RXText, the label of its F line 1 to 3
    // (the other two hidden), the mark of its outgoing audio on MicBtn and MicLabel, and AdvLabel
    // while it plays this station's announcement, with the main menu locked meanwhile.
    virtual void PeerKeyedShown(bool keyed) = 0;
    virtual void PeerReceivingShown(bool receiving) = 0;
    virtual void PeerFLineShown(int line) = 0;
    virtual void PeerMuteShown(bool muted, const char* caption) = 0;
    virtual void PeerAdvPlayingShown(bool playing) = 0;
    // ThisPTTBtn enabled again after the peer released this station's radio.
    virtual void ThisPttEnabled() = 0;

    // The info panel: a message, with the swinging bar it returns only when stopped (GUI thread
    // alone); the central error report; the next panel belongs to a connection attempt, whose
    // STOP ends the attempt; the wait cursor, which the panel's hiding takes away.
    virtual void InfoShown(const std::string& title, const std::string& text, bool animate, bool showStop) = 0;
    virtual void InfoHidden() = 0;
    virtual void ErrorReported(const std::string& text) = 0;
    virtual void ConnectionAttemptShown() = 0;
    virtual void WaitCursorShown() = 0;

    // Called from the UDP threads: always handed to the GUI thread, also from the GUI thread.
    // The link picture Image2 shown, the no-link picture Image6 hidden.
    virtual void UdpLinkPictureShown() = 0;
    // The REMOTE panel's controls that act on the peer: MicBtn and MicLabel always; PTTBtn, Button4
    // and Button5 in receive-control modes 1 and 3; F1Btn to F3Btn when the F lines are driven.
    virtual void PeerControlsEnabled() = 0;
    // ThisAdvLabel: the peer offers its announcement.
    virtual void PeerAdvOffered(bool offered) = 0;
};

// nullptr: nothing is shown (a link without a window).
void SetLinkView(LinkView* view);
LinkView* CurrentLinkView();

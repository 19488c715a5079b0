// The window's reaction to the UDP link, callable from the receive threads: each change is handed
// to the GUI thread and the call returns at once.
#pragma once

// The link picture Image2 shown, the no-link picture Image6 hidden.
void ShowUdpLinkPicture();
// The REMOTE panel's controls that act on the peer: MicBtn and MicLabel always; PTTBtn, Button4
// and Button5 in receive-control modes 1 and 3; F1Btn to F3Btn when the F lines are driven.
void EnablePeerControls();
// ThisAdvLabel: the peer offers its announcement.
void ShowPeerAdvLabel(bool visible);

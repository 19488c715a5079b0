// The window's handlers of the Network menu's link items and of the info panel's STOP: the link
// does the work.
#include "platform/gui.h"
#include "station/net/link.h"
#include "station/ui/info_panel.h"
#include "station/ui/main_form.h"

// The Connect menu item: the listener of a station that stays server opens, a client starts its
// connection attempt.
void TForm1::N19Click() { Link->Connect(); }

// The DisConnect menu item: the client connection and the listener close.
void TForm1::N20Click() { Link->Disconnect(); }

// The Reset connections menu item: the server drops every peer, a client reconnects.
void TForm1::N_ResetconnectionsClick() { Link->ResetConnections(); }

// The info panel's STOP button: the panel's wait ends, and with it a client's connection attempt.
void TForm1::InfoBtn1Click() {
    InfoStopped = 1;
    DelayMs(30);
    HideInfoPanel();
    if (InfoPanelPurpose == 1) Link->StopConnecting();
}

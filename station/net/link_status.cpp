// The status bar's mode and connection panels, built by the start of work and by every status tick.
#include <string>

#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "station/net/link.h"
#include "station/net/link_view.h"
#include "station/net/tcp_link.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"


bool FillStatusBar() {
    // Without a link nothing is shown and the station counts as not linked.
    if (TheLink == nullptr) return false;
    std::string mode;
    std::string link;
    bool linked = false;
    // A client that stays server fills the server texts first; the client branch below then
    // overwrites mode, link and linked.
    if (ServerMode || StayServerOn) {
        platform::net::TcpServer& server = *TheLink->ServerSocket1;
        mode = "SERVER_MODE: " + LocalAddrText + " : " + std::to_string(server.BoundPort());
        link = "DisConnected";
        // Connected needs an active listener, at least one accepted connection and UdpLink1; only
        // the first connection is shown.
        if (server.Active() && server.ActiveConnections() > 0 && UdpLink1) {
            try {
                const auto first = server.Connections(0);
                link = "Connected: " + first->RemoteAddress() + " : " + std::to_string(first->RemotePort());
                linked = true;
            } catch (const std::out_of_range&) {
            }
        }
    }
    if (!ServerMode) {
        const auto connection = TheLink->ClientSocket1->Socket();
        mode = "CLIENT_MODE: " + connection->LocalAddress() + " : " + std::to_string(connection->LocalPort());
        // The client counts as linked only while its socket is active and UdpLink2 is set.
        linked = TheLink->ClientSocket1->Active() && UdpLink2;
        link = linked ? "Connected: " + connection->RemoteAddress() + " : " + std::to_string(connection->RemotePort())
                      : "DisConnected";
    }
    // StatusText keeps the mode text even when no view is installed.
    StatusText = mode;
    if (LinkView* view = CurrentLinkView()) view->StatusShown(mode, link);
    return linked;
}

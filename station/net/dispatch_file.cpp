// R_FILE on either side: the peer's announcement arrives in one frame and replaces "adv.adv".
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/gui.h"
#include "platform/locks.h"
#include "station/audio/announcements.h"
#include "station/log.h"
#include "station/net/commands.h"
#include "station/net/dispatch_side.h"
#include "station/relay_globals.h"
#include "station/settings.h"

namespace {

constexpr unsigned AnnouncementFileMode = 0644;

// No announcement starts while a file comes in; the earlier permission returns on every path.
class PlayAllowedHold {
public:
    PlayAllowedHold() : saved_(PlayAllowed.exchange(0)) {}
    ~PlayAllowedHold() { PlayAllowed = saved_; }
    PlayAllowedHold(const PlayAllowedHold&) = delete;
    PlayAllowedHold& operator=(const PlayAllowedHold&) = delete;

private:
    const uint8_t saved_;
};

std::string Prefixed(const char* prefix, const std::string& text) { return std::string(prefix) + text; }

// The new file goes in under a temporary name beside the old one and is then renamed over it, so
// a failed write leaves the old file whole. The player holds PeerAdvLock too, but a reception
// nested in its playback (both on the GUI thread) would enter it again: the flag refuses it.
void StorePeerAnnouncement(const DispatchSide& side, const std::vector<uint8_t>& data) {
    DelayMs(50);
    bool stored = false;
    {
        platform::CriticalSectionGuard guard(PeerAdvLock);
        stored = PeerAdvPlaying == 0 &&
                 platform::SaveFileReplacing(PeerAdvName, std::string(data.begin(), data.end()),
                                             AnnouncementFileMode) == platform::SaveResult::Saved;
    }
    if (!stored) CliLog(Prefixed(side.FilePrefix, ": Adv file download error - file in use!"));
    DelayMs(30);
}

}  // namespace

// The frame is [N: int32][L][name, L bytes][data, N - L - 1 bytes]. N is read with the side's read
// and must fit this command's own buffer of FileFrameMaxLength bytes and hold the name; a frame
// that does not is logged and its connection dropped, as no station of this system sends one.
void ReceiveFile(const DispatchSide& side, const Payload&) {
    const PlayAllowedHold hold;
    uint8_t field[4] = {};
    // A short field: the side's read has logged it and closed the connection.
    if (side.Read(field, 4) != 4) return;
    const int32_t sent = RFileLengthValue(field);
    CliLog(Prefixed(side.FrameLogPrefix, ": ReceiveBuf: " + std::to_string(sent)));
    const std::optional<int32_t> length = ParseRFileLength(field, sizeof field);
    if (!length) {
        side.Log(Prefixed(side.ReadPrefix, ": R_FILE length out of range: " + std::to_string(sent)));
        side.Drop();
        return;
    }
    const int32_t n = *length;
    std::vector<uint8_t> frame(static_cast<size_t>(n));
    const int received = std::max(0, side.Read(frame.data(), n));
    CliLog(Prefixed(side.FrameLogPrefix, ": Received: " + std::to_string(received)));

    const int nameLength = received > 0 ? frame[0] : 0;
    const std::optional<RFileContent> content = ParseRFileBody(frame.data(), size_t(received));
    const std::string name = content ? LogSafe(content->Name) : std::string();
    const int dataLength = n - nameLength - 1;
    CliLog(Prefixed(side.FilePrefix, ": File downloading: " + name + ": " + std::to_string(nameLength) + " ^ " +
                                         std::to_string(dataLength)));
    if (received != n) {
        // The side's read has closed the connection.
        side.Log(Prefixed(side.FilePrefix, ": ERROR File downloaded: " + name + " : " + std::to_string(received) +
                                               " / " + std::to_string(n)));
        return;
    }
    if (!content) {
        side.Log(Prefixed(side.ReadPrefix, ": R_FILE name longer than its frame: " + std::to_string(nameLength) +
                                               " / " + std::to_string(n)));
        side.Drop();
        return;
    }
    if (content->Name == OwnAdvName) StorePeerAnnouncement(side, content->Data);
}

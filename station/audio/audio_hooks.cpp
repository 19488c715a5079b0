/*
 * Keeps the error reporter, the transmit link and the player surroundings that start-up installs,
 * and gives them to the voice path. The reporter is copied out under its mutex and called outside
 * it, with the client log as fallback.
 */
#include "station/audio/audio_hooks.h"

#include <atomic>
#include <mutex>

#include "station/log.h"
#include "station/settings.h"

namespace {

std::mutex ReporterMutex;
ErrorReporter Reporter;
// These are atomic so the capture thread can read a pointer the GUI thread sets without taking a
// lock. The objects they point to are neither created nor deleted here.
std::atomic<TransmitLink*> Link{nullptr};
std::atomic<PlayerSurroundings*> Surroundings{nullptr};

}  // namespace

void SetAudioErrorReporter(ErrorReporter reporter) {
    std::lock_guard<std::mutex> guard(ReporterMutex);
    Reporter = std::move(reporter);
}

void AudioReportError(const std::string& text) {
    ErrorReporter reporter;
    {
        std::lock_guard<std::mutex> guard(ReporterMutex);
        reporter = Reporter;
    }
    if (reporter) reporter(text);
    else CliLog("Error :" + text);
}

void SetTransmitLink(TransmitLink* link) { Link = link; }
TransmitLink* CurrentTransmitLink() { return Link; }

void LinkLostAfterFailure(TransmitLink& link, const std::string& routine) {
    if (ServerMode) {
        MemoLog(routine + ": Srv Connection Lost  ");
        link.ServerReset();
    } else {
        MemoLog(routine + ": Cli Connection Lost  ");
        link.ClientReconnect();
    }
}

void SetPlayerSurroundings(PlayerSurroundings* surroundings) { Surroundings = surroundings; }
PlayerSurroundings* CurrentPlayerSurroundings() { return Surroundings; }

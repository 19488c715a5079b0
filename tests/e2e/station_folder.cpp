/*
 * Prepares a temporary folder for one run of the station program and reads back what the run
 * leaves there. InstallStationProgram copies in the program, its "KQ_*.txt" files and any "MANUAL"
 * tree. WriteStationFiles writes the options file built by OptionsFileBytes and the identity file
 * from a LinkSettings. StationLogText later returns a log from "LOG". The program's source path is
 * file-local state that UseStationProgram sets and InstallStationProgram reads, so it must be set
 * before the install it should affect.
 */
#include "tests/e2e/station_folder.h"

#include <filesystem>
#include <system_error>

#include "tests/station/options/options_image.h"

namespace fs = std::filesystem;

// The client-side TCP and server UDP ports equal the station's own, so the station's client would
// connect to itself.
void LinkSettings::UsePorts(const StationPorts& ports) {
    port1 = serverPort1 = ports.tcp;
    port2 = serverPort2 = ports.serverUdp;
    clientPort2 = ports.clientUdp;
}

std::string OptionsFileBytes(const LinkSettings& s) {
    OptionsImage image(0);
    // Each call writes at an OptionsImage offset constant; only the values taken from s vary, and
    // the rest are written the same for every settings object.
    image.Chars(OptionsImage::Version, "KQ v 1.11")
        .U8(OptionsImage::ServerModeAt, s.serverMode ? 1 : 0)
        .I32(OptionsImage::Port1At, s.port1)
        .I16(OptionsImage::Port2At, static_cast<int16_t>(s.port2))
        .I32(OptionsImage::ServerPort1At, s.serverPort1)
        .I16(OptionsImage::ServerPort2At, static_cast<int16_t>(s.serverPort2))
        .I16(OptionsImage::ClientPort2At, static_cast<int16_t>(s.clientPort2))
        .U8(OptionsImage::AutoConnectAt, s.autoConnect ? 1 : 0)
        .U8(OptionsImage::StayServerOnAt, s.stayServerOn ? 1 : 0)
        .Texts({s.serverIp, s.passwords.at(0), s.passwords.at(1), s.passwords.at(2)})
        .I32(OptionsImage::InDevNAt, 0)
        .I32(OptionsImage::OutDevNAt, 0)
        .F32(OptionsImage::MicBoostAt, 1.01f)
        .I16(OptionsImage::VoxOnLevelAt, 1500)
        .I16(OptionsImage::VoxOffLevelAt, 1000)
        .I16(OptionsImage::SilenceThresholdAt, 300)
        .I32(OptionsImage::JitterBuffersAt, 4)
        .I16(OptionsImage::ComfortNoiseLevelAt, 10)
        .I32(OptionsImage::LptBaseAt, 888)
        .I32(OptionsImage::LptRxThresholdAt, s.lptRxThreshold)
        .I32(OptionsImage::RXModeAt, s.rxMode)
        .I32(OptionsImage::TXModeAt, s.txMode)
        .F64(OptionsImage::PttOffTimeAt, 0.0006)
        .F64(OptionsImage::CliTimeOutAt, s.cliTimeOut)
        .I32(OptionsImage::LanguageAt, 1)
        .U8(OptionsImage::OwnAdvIntervalAt, 1)
        .U8(OptionsImage::PeerAdvIntervalAt, 1);
    return image.Bytes();
}

namespace {
// Empty means InstallStationProgram falls back to STATION_PROGRAM_PATH.
std::string OtherProgram;  // UseStationProgram's
}  // namespace

void UseStationProgram(const std::string& path) { OtherProgram = path; }

std::string InstallStationProgram(const TempFolder& folder) {
    const fs::path program = OtherProgram.empty() ? fs::path(STATION_PROGRAM_PATH) : fs::path(OtherProgram);
    // With the default copy options copy_file throws when the target already exists, so each
    // folder takes one install.
    fs::copy_file(program, folder.Path() / program.filename());
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
        const std::string name = entry.path().filename().string();
        // rfind(..., 0) == 0 is a prefix test and is case-sensitive: "KQ_A.txt" is copied, but
        // "kq_A.txt" and "KQ_A.TXT" are not.
        if (name.rfind("KQ_", 0) == 0 && entry.path().extension() == ".txt")
            fs::copy_file(entry.path(), folder.Path() / name);
    }
    // The manual, as the installer lays it beside the program: a window test's stray click on
    // "Manual (F1)" then opens it, and no box about a missing page holds the window.
    const fs::path manual = program.parent_path() / "MANUAL";
    if (fs::is_directory(manual)) fs::copy(manual, folder.Path() / "MANUAL", fs::copy_options::recursive);
    // The copy, not the source, so the program runs beside the copied text files.
    return (folder.Path() / program.filename()).string();
}

void WriteStationFiles(const TempFolder& folder, const LinkSettings& settings) {
    folder.Write("KQ1.o", OptionsFileBytes(settings));
    // With the default settings this is "NIC=007\nPassword=PASSWRD2\n".
    folder.Write("KQ1.id", "NIC=" + settings.nick + "\nPassword=" + settings.password + "\n");
}

std::string StationLogText(const TempFolder& folder, const std::string& prefix) {
    std::error_code ec;
    // The error_code overload makes a missing "LOG" folder an empty loop instead of an exception.
    // The first name with the prefix is returned, in directory order.
    for (const auto& entry : fs::directory_iterator(folder.Path() / "LOG", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) return folder.Read("LOG/" + name);
    }
    return std::string();
}

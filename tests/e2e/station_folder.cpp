#include "tests/e2e/station_folder.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string InstallStationProgram(const TempFolder& folder) {
    const fs::path program = STATION_PROGRAM_PATH;
    fs::copy_file(program, folder.Path() / program.filename());
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("KQ_", 0) == 0 && entry.path().extension() == ".txt")
            fs::copy_file(entry.path(), folder.Path() / name);
    }
    return (folder.Path() / program.filename()).string();
}

std::string StationLogText(const TempFolder& folder, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.Path() / "LOG", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) return folder.Read("LOG/" + name);
    }
    return std::string();
}

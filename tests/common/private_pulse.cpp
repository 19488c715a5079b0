#include "tests/common/private_pulse.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {
constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr const char* kProgram = "pulseaudio";
}  // namespace

PrivatePulse::PrivatePulse(const std::vector<std::string>& sinks) {
    const std::string dir = folder_.Path().string();
    std::filesystem::create_directories(folder_.Path() / "run");
    std::filesystem::create_directories(folder_.Path() / "state");
    server_ = "unix:" + dir + "/native";
    // The socket last: once it accepts, every sink is there.
    std::string script;
    for (const std::string& sink : sinks) script += "load-module module-null-sink sink_name=" + sink + "\n";
    script += "load-module module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1\n";
    folder_.Write("server.pa", script);

    // Its own home, runtime and state folders: nothing of the user's own server is touched.
    std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir + "/run",
                                    "PULSE_RUNTIME_PATH=" + dir + "/run", "PULSE_STATE_PATH=" + dir + "/state",
                                    "XDG_CONFIG_HOME=" + dir, "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    std::vector<std::string> args = {kProgram,
                                     "-n",
                                     "-F",
                                     dir + "/server.pa",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--log-level=notice",
                                     "--log-target=file:" + dir + "/pulse.log"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, kProgram, nullptr, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        error_ = std::string("the sound server could not be started: ") + kProgram + ": " + std::strerror(spawned) +
                 " (Debian package pulseaudio)";
        return;
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!Accepts()) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            error_ = "the sound server ended at its start (status " + std::to_string(status) + "): " + Log();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "the sound server did not open its socket in time: " + Log();
            Stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    setenv("PULSE_SERVER", server_.c_str(), 1);
}

PrivatePulse::~PrivatePulse() {
    if (Started()) unsetenv("PULSE_SERVER");
    Stop();
}

std::vector<std::string> PrivatePulse::Environment() const { return {"PULSE_SERVER=" + server_}; }

bool PrivatePulse::Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = server_.substr(5);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

void PrivatePulse::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
}

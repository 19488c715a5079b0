/*
 * Runs a private pulseaudio for a test. Start writes a startup script that loads the sinks first
 * and the socket module last, spawns the server with an environment of its own, and polls the
 * socket until it accepts. It then sets PULSE_SERVER in this process. The desktop-sink constructor
 * also checks the log for timer scheduling and treats its absence as a failed start. The
 * destructor unsets PULSE_SERVER only after a successful start, and always stops the server.
 */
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

// One null sink per name. An empty list gives a server with only its socket.
PrivatePulse::PrivatePulse(const std::vector<std::string>& nullSinks) {
    std::string script;
    for (const std::string& sink : nullSinks) script += "load-module module-null-sink sink_name=" + sink + "\n";
    Start(script, {});
}

PrivatePulse::PrivatePulse(const DesktopSink& sink) {
    folder_.Write("asound.conf", sink.alsaConfig);
    // The card's own rate and layout, so that the server mixes the station's audio unchanged.
    const std::string script = "load-module module-alsa-sink device=relay_card sink_name=" + sink.name +
                               " tsched=1 mmap=1 format=s16le rate=8000 alternate_rate=8000 channels=1\n";
    // The ALSA configuration file and the preload library reach only the server, through its
    // environment.
    Start(script, {"ALSA_CONFIG_PATH=" + folder_.File("asound.conf"), "LD_PRELOAD=" + sink.preload});
    if (!Started()) return;
    // Without timer scheduling the server drives the card by its periods, as no desktop does.
    if (Log().find("Successfully enabled timer-based scheduling mode") == std::string::npos) {
        error_ = "the sound server drives the card without timer scheduling: " + Log();
        Stop();
        unsetenv("PULSE_SERVER");
    }
}

// The child's environment is exactly `env` plus the variables added below; of this process's own
// environment only PATH is passed on.
void PrivatePulse::Start(const std::string& sinkScript, std::vector<std::string> env) {
    const std::string dir = folder_.Path().string();
    std::filesystem::create_directories(folder_.Path() / "run");
    std::filesystem::create_directories(folder_.Path() / "state");
    // Set before the spawn because Accepts reads the socket path from it.
    server_ = "unix:" + dir + "/native";
    // The socket last: once it accepts, every sink is there.
    folder_.Write("server.pa", sinkScript + "load-module module-native-protocol-unix socket=" + dir +
                                   "/native auth-anonymous=1\n");

    // Its own home, runtime and state folders: nothing of the user's own server is touched.
    const char* path = std::getenv("PATH");
    env.insert(env.end(), {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_RUNTIME_PATH=" + dir + "/run",
                           "PULSE_STATE_PATH=" + dir + "/state", "XDG_CONFIG_HOME=" + dir,
                           "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")});
    // -n skips the default script and -F loads this one. Logging goes to pulse.log, which Log and
    // PlaybackStreamsCreated read.
    std::vector<std::string> args = {kProgram,
                                     "-n",
                                     "-F",
                                     dir + "/server.pa",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--log-level=info",
                                     "--log-time=1",
                                     "--log-target=file:" + dir + "/pulse.log"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up on PATH. The error comes back as the return value, not in errno, which
    // is why strerror takes `spawned`.
    const int spawned = posix_spawnp(&pid, kProgram, nullptr, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        error_ = std::string("the sound server could not be started: ") + kProgram + ": " + std::strerror(spawned) +
                 " (Debian package pulseaudio)";
        return;
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Polls every 20 ms. A server that exits is already reaped, so pid_ is cleared and Stop does
    // nothing. A server still running at the deadline is stopped.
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

// Counts each "Created input " in the log; resuming at at + 1 counts every occurrence.
int PrivatePulse::PlaybackStreamsCreated() const {
    const std::string log = Log();
    int count = 0;
    for (size_t at = log.find("Created input "); at != std::string::npos; at = log.find("Created input ", at + 1))
        ++count;
    return count;
}

bool PrivatePulse::Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Drops the leading "unix:" to get the socket path.
    const std::string path = server_.substr(5);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Does nothing when no server runs. Otherwise it sends SIGTERM, polls every 10 ms for up to
// kStopLimit, and then sends SIGKILL. Clearing pid_ makes a second call do nothing.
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

/*
 * Runs a private PipeWire stack for a test. It writes its configuration into a temporary folder,
 * then starts dbus-daemon, pipewire, wireplumber and pipewire-pulse in that order. After each step
 * it waits for that step's socket, and at the end for the session manager to report the sink as
 * the default. Every started pid goes into pids_. Any failure leaves the reason in error_ and
 * stops whatever had started. Only after full success are the client variables exported into this
 * process; the destructor removes them and stops the children in reverse order.
 */
#include "tests/common/private_pipewire.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
// One budget for the whole start: the deadline is set once, before the first wait, and shared by
// all the waits.
constexpr auto kStartLimit = std::chrono::seconds(15);
// How long each child gets after SIGTERM before it is killed.
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr const char* kSystemAlsaConfig = "/usr/share/alsa/alsa.conf";
constexpr const char* kSystemSpaPlugins = "/usr/lib/x86_64-linux-gnu/spa-0.2";

// The stream copy is taken byte for byte, so line ends and encodings are kept as they are.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The library folder of the unpacked packages (usr/lib/<multiarch>), or empty.
std::string LibDir(const std::string& root) {
    // With the error code, a missing usr/lib gives an empty result instead of an exception. The
    // first subfolder holding pipewire-0.3 wins.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/usr/lib", ec))
        if (std::filesystem::exists(entry.path() / "pipewire-0.3")) return entry.path().string();
    return {};
}

// A server is taken to be up once a connect to its socket succeeds; the socket is closed again
// right away.
bool Accepts(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size - 1 bytes are copied, so the path always ends in a
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Replaces every occurrence. The search resumes after the inserted text, so a `to` that contains
// `from` cannot loop. With an empty `to`, "a log.level = 0 b" becomes "a  b".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The server's own configuration: the graph's clock at 48 kHz with a quantum of 1024 and its data
// thread raised where the system lets it (module-rt), as a desktop runs it, and one sink over the
// card at the card's own rate, never paused or suspended when idle, so that the card's record runs
// on its clock from the first stream on.
std::string ServerConfig(const std::string& sinkName) {
    return "context.properties = {\n"
           "  core.daemon = true\n  core.name = pipewire-0\n"
           "  default.clock.rate = 48000\n  default.clock.quantum = 1024\n"
           "  default.clock.min-quantum = 1024\n  default.clock.max-quantum = 1024\n"
           "}\n"
           "context.spa-libs = {\n"
           "  audio.convert.* = audioconvert/libspa-audioconvert\n"
           "  api.alsa.* = alsa/libspa-alsa\n  support.* = support/libspa-support\n}\n"
           "context.modules = [\n"
           "  { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }\n"
           "  { name = libpipewire-module-protocol-native }\n  { name = libpipewire-module-metadata }\n"
           "  { name = libpipewire-module-spa-device-factory }\n  { name = libpipewire-module-spa-node-factory }\n"
           "  { name = libpipewire-module-client-node }\n  { name = libpipewire-module-client-device }\n"
           "  { name = libpipewire-module-access }\n  { name = libpipewire-module-adapter }\n"
           "  { name = libpipewire-module-link-factory }\n  { name = libpipewire-module-session-manager }\n"
           "]\n"
           "context.objects = [\n"
           "  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver\n"
           "      node.group = pipewire.dummy priority.driver = 20000 } }\n"
           "  { factory = adapter args = {\n"
           "      factory.name = api.alsa.pcm.sink\n      node.name = " + sinkName + "\n"
           "      node.description = " + sinkName + "\n      media.class = Audio/Sink\n"
           "      api.alsa.path = relay_card\n      audio.rate = 8000\n      audio.channels = 1\n"
           "      audio.format = S16LE\n      priority.session = 2000\n      priority.driver = 2000\n"
           "      session.suspend-timeout-seconds = 0\n      node.pause-on-idle = false\n  } }\n"
           "]\n";
}
}  // namespace

// Returns the first missing prerequisite in the order checked: the two programs, the module
// folder, the system plugins, dbus-daemon. An empty result means everything was found.
std::string PrivatePipeWire::Missing(const std::string& root) {
    if (!std::filesystem::exists(root + "/usr/bin/pipewire") || !std::filesystem::exists(root + "/usr/bin/wireplumber"))
        return "PipeWire is not unpacked in " + root + " (scripts/fetch_pipewire.sh downloads it from the Debian mirrors)";
    if (LibDir(root).empty()) return "PipeWire's modules are not in " + root + "/usr/lib";
    if (!std::filesystem::exists(kSystemSpaPlugins))
        return std::string("PipeWire's plugins are not installed (") + kSystemSpaPlugins + ", package libspa-0.2-modules)";
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is not installed (package dbus-daemon)";
    return {};
}

// libDir_ is worked out before Missing runs. When something is missing, the constructor returns
// with error_ set and nothing is spawned.
PrivatePipeWire::PrivatePipeWire(const std::string& root, const std::string& sinkName, const std::string& cardConfig)
    : root_(root), libDir_(LibDir(root)) {
    error_ = Missing(root);
    if (!error_.empty()) return;
    const std::string dir = folder_.Path().string();
    for (const char* sub : {"run", "conf", "config", "state"}) std::filesystem::create_directories(folder_.Path() / sub);
    const std::string shipped = root + "/usr/share/pipewire/";
    folder_.Write("conf/pipewire.conf", ServerConfig(sinkName));
    // The shipped pulse configuration names a relative socket. Replacing it with this absolute
    // address puts the socket at <folder>/native, which is where the wait below looks for it.
    pulseServer_ = "unix:" + dir + "/native";
    folder_.Write("conf/pipewire-pulse.conf",
                  Replace(ReadFile(shipped + "pipewire-pulse.conf"), "\"unix:native\"", "\"" + pulseServer_ + "\""));
    // Copied unchanged, so clients of this folder find their usual configuration there.
    folder_.Write("conf/client.conf", ReadFile(shipped + "client.conf"));
    // Without its `log.level = 0` PIPEWIRE_DEBUG reaches the ALSA plugin's own messages.
    folder_.Write("conf/client-rt.conf", Replace(ReadFile(shipped + "client-rt.conf"), "log.level = 0", ""));
    // Read only by the server: it is appended to the server's ALSA_CONFIG_PATH below.
    folder_.Write("card.conf", cardConfig);

    const char* path = std::getenv("PATH");
    // Passed to every child, and after a full start also set in this process so its clients find
    // the same server.
    clientEnv_ = {{"PIPEWIRE_RUNTIME_DIR", dir + "/run"},
                  {"PIPEWIRE_CONFIG_DIR", dir + "/conf"},
                  {"PIPEWIRE_MODULE_DIR", libDir_ + "/pipewire-0.3"},
                  {"SPA_PLUGIN_DIR", kSystemSpaPlugins}};
    // HOME, the XDG folders and the bus address all point into the folder, so none of the user's
    // own session files or servers are used.
    std::vector<std::string> env = {"HOME=" + dir,
                                    "XDG_RUNTIME_DIR=" + dir + "/run",
                                    "XDG_CONFIG_HOME=" + dir + "/config",
                                    "XDG_STATE_HOME=" + dir + "/state",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/run/bus",
                                    "LD_LIBRARY_PATH=" + libDir_,
                                    "WIREPLUMBER_DATA_DIR=" + root + "/usr/share/wireplumber",
                                    "WIREPLUMBER_CONFIG_DIR=" + root + "/usr/share/wireplumber",
                                    "WIREPLUMBER_MODULE_DIR=" + libDir_ + "/wireplumber-0.4",
                                    "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")};
    for (const auto& [name, value] : clientEnv_) env.push_back(name + "=" + value);

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Polls every 20 ms until `ready` holds. Between polls it checks each child with WNOHANG, and
    // a child that is reaped there means a program ended during start-up. The first failure sets
    // error_ and ends the wait.
    auto waitFor = [&](const std::string& what, const std::function<bool()>& ready) {
        while (!ready()) {
            for (int pid : pids_) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    error_ = what + ": a program ended at its start (status " + std::to_string(status) + "): " + Log();
                    return false;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error_ = what + " did not come in time: " + Log();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    // Spawn returns a pid or a negated error number, so -pid gives strerror its errno value.
    auto ok = [&](int pid, const std::string& program) {
        if (pid > 0) return true;
        error_ = program + " could not be started: " + std::strerror(-pid);
        return false;
    };
    // The message bus starts first, and must accept connections before anything else starts,
    // because every later program's environment names its socket.
    if (!ok(Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir + "/run/bus"},
                  "dbus.log", env),
            "dbus-daemon") ||
        !waitFor("the message bus", [&] { return Accepts(dir + "/run/bus"); })) {
        Stop();
        return;
    }
    // Only the server itself gets the card configuration, after the system's own file.
    std::vector<std::string> serverEnv = env;
    serverEnv.push_back("ALSA_CONFIG_PATH=" + std::string(kSystemAlsaConfig) + ":" + folder_.File("card.conf"));
    // The chain short-circuits at the first failure. pipewire's socket must accept before
    // wireplumber and the pulse server start, and the last wait lasts until wireplumber has chosen
    // the sink.
    if (!ok(Spawn({root + "/usr/bin/pipewire"}, "pipewire.log", serverEnv), "pipewire") ||
        !waitFor("the server's socket", [&] { return Accepts(dir + "/run/pipewire-0"); }) ||
        !ok(Spawn({root + "/usr/bin/wireplumber"}, "wireplumber.log", env), "wireplumber") ||
        !ok(Spawn({root + "/usr/bin/pipewire", "-c", "pipewire-pulse.conf"}, "pipewire-pulse.log", env), "pipewire-pulse") ||
        !waitFor("the pulse server's socket", [&] { return Accepts(dir + "/native"); }) ||
        !waitFor("the session manager's default sink", [&] { return SessionReady(env, sinkName); })) {
        Stop();
        return;
    }
    // Overwrites any values already set. This runs only after every wait has succeeded.
    for (const auto& [name, value] : clientEnv_) setenv(name.c_str(), value.c_str(), 1);
    setenv("PULSE_SERVER", pulseServer_.c_str(), 1);
}

// Started() is true exactly when the constructor reached the setenv calls, so variables are only
// removed after they were set. After a failed start, Stop finds pids_ already empty.
PrivatePipeWire::~PrivatePipeWire() {
    if (Started()) {
        for (const auto& [name, value] : clientEnv_) unsetenv(name.c_str());
        unsetenv("PULSE_SERVER");
    }
    Stop();
}

// Removing the conf.d path keeps the system configuration from loading those files. The plugin's
// PCM type comes before `extra`, so `extra` can define PCMs of type pipewire.
std::string PrivatePipeWire::ClientAlsaConfig(const std::string& extra) const {
    return Replace(ReadFile(kSystemAlsaConfig), "\"/etc/alsa/conf.d\"", "") + "\npcm_type.pipewire { lib \"" + libDir_ +
           "/alsa-lib/libasound_module_pcm_pipewire.so\" }\n" + extra;
}

// The bus log is left out; only the three sound programs' logs are joined.
std::string PrivatePipeWire::Log() const {
    std::string text;
    for (const char* name : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log"})
        text += std::string("--- ") + name + ":\n" + folder_.Read(name);
    return text;
}

// The strings are copied, and env is taken by value, because posix_spawn wants non-const char
// pointers.
int PrivatePipeWire::Spawn(const std::vector<std::string>& args, const std::string& logName,
                           std::vector<std::string> env) {
    std::vector<std::string> a = args;
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = folder_.File(logName);
    // stdout is opened in append mode on the log, and stderr is duplicated onto it, so both
    // streams of the child land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a full path. Each argument list here
    // starts with one.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -spawned;
    pids_.push_back(pid);
    return pid;
}

// The session manager has taken the sink as the default: streams are linked to it from now on.
bool PrivatePipeWire::SessionReady(std::vector<std::string> env, const std::string& sinkName) {
    const std::string out = folder_.File("metadata.txt");
    // Removed first, so a spawn that fails cannot leave the previous poll's output to be read
    // again.
    std::filesystem::remove(out);
    std::vector<std::string> args = {root_ + "/usr/bin/pw-metadata", "0", "default.audio.sink"};
    std::vector<char*> argv, envp;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn just reports not ready, and the next poll tries again.
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Matches the `"name":"<sink>"` pair in the value printed for default.audio.sink.
    return ReadFile(out).find("\"name\":\"" + sinkName + "\"") != std::string::npos;
}

// Stops the children newest first, so the bus goes last. Each child gets SIGTERM and is polled
// every 10 ms; after kStopLimit it gets SIGKILL and a blocking wait. Clearing pids_ makes a second
// call do nothing.
void PrivatePipeWire::Stop() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        const int pid = *it;
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pids_.clear();
}

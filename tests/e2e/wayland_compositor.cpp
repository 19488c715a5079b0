/*
 * Runs a private weston for one test. Start makes a fresh runtime folder under /tmp, then forks
 * weston on its headless back end with the kiosk shell, a socket named after the test process, and
 * its log in that folder. Its environment has XDG_RUNTIME_DIR replaced and any inherited
 * WAYLAND_DISPLAY and DISPLAY removed. Start then polls the socket until a connection succeeds,
 * the child exits, or the bound passes, and records why in Failure(). The destructor terminates
 * and reaps the child and deletes the folder.
 */
#include "tests/e2e/wayland_compositor.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// True when something accepts a connection on the Unix socket at path.
bool Accepts(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that cannot fit sun_path with its terminator counts as not accepting. Each probe
    // connects a socket of its own and closes it at once.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

WaylandCompositor::~WaylandCompositor() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // The wait is retried on EINTR, so an interrupting signal cannot leave the child unreaped.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ec;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
}

bool WaylandCompositor::Start(int boundMs) {
    // The runtime folder must be the user's own, mode 0700, or clients refuse it.
    char folder[] = "/tmp/relay-wayland-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        failure_ = std::string("no runtime folder: ") + std::strerror(errno);
        return false;
    }
    runtime_ = folder;
    ::chmod(folder, 0700);
    // The name carries the test process's pid, so concurrent test processes get distinct sockets.
    // It is relative, so weston creates it inside XDG_RUNTIME_DIR, which is where Start probes.
    socket_ = "relay-" + std::to_string(::getpid());
    const std::string socketArgument = "--socket=" + socket_;
    const std::string log = runtime_ + "/weston.log";
    const std::string logArgument = "--log=" + log;
    // Built before the fork, as the environment is: after it only exec-safe calls are made.
    const char* argv[] = {"weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so", "--idle-time=0",
                          socketArgument.c_str(), logArgument.c_str(), nullptr};
    std::vector<std::string> variables = {"XDG_RUNTIME_DIR=" + runtime_};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "XDG_RUNTIME_DIR" && name != "WAYLAND_DISPLAY" && name != "DISPLAY") variables.push_back(variable);
    }
    // envp points into the strings held by variables, which is not resized afterwards, so the
    // pointers stay valid through execvpe.
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        failure_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // Exit code 127 marks a failed exec, which the parent reports as weston not being installed.
    if (child == 0) {
        ::execvpe(argv[0], const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    pid_ = child;
    const std::string path = runtime_ + "/" + socket_;
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (Clock::now() < end) {
        if (Accepts(path)) return true;
        int status = 0;
        // WNOHANG reaps an early exit without blocking. pid_ is then cleared so the destructor
        // does not signal a reaped process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            failure_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                           ? "weston cannot be started (is the package installed?)"
                           : "weston ended at its start; its log:\n" + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout pid_ stays set, so the destructor still ends and reaps the running weston.
    failure_ = "weston accepts no connection on " + path + "; its log:\n" + Log();
    return false;
}

std::string WaylandCompositor::Log() const {
    std::ifstream in(runtime_ + "/weston.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

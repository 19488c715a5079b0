// The parallel-port library: Inp32 and Out32 over Linux ppdev. Base 888 is /dev/parport0, 632
// /dev/parport1 and 956 /dev/parport2; the data port is the base, the status port base + 1.
// It never faults: a port it cannot reach is refused once (on stderr, and kept for LastRefusal),
// reads give 0 and writes are dropped. A claimed port is released and closed when the library is
// unloaded, so that the next load can claim it again. Out32AtOnce is the write of a program that
// is ending, maybe from a signal handler: it takes no lock.
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct PortDevice {
    uint16_t base;
    const char* path;
    std::atomic<int> fd = -1;  // written under portMutex, read by Out32AtOnce without it
    bool refused = false;
};

std::mutex portMutex;
PortDevice devices[] = {{888, "/dev/parport0"}, {632, "/dev/parport1"}, {956, "/dev/parport2"}};
char lastRefusal[256] = "";  // the text of the latest refusal, empty while there was none

void Refuse(PortDevice& device, const char* why, int error) {
    if (device.refused) return;
    device.refused = true;
    std::snprintf(lastRefusal, sizeof lastRefusal, "port %u (%s) refused: %s (%s)",
                  static_cast<unsigned>(device.base), device.path, why, std::strerror(error));
    std::fprintf(stderr, "icentr: %s\n", lastRefusal);
}

// The device of the base that port belongs to, claimed; nullptr when it cannot be had.
PortDevice* Claim(uint16_t port, bool& statusPort) {
    for (PortDevice& device : devices) {
        if (port != device.base && port != device.base + 1) continue;
        statusPort = port == device.base + 1;
        if (device.fd >= 0) return &device;
        if (device.refused) return nullptr;
        const int fd = ::open(device.path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            Refuse(device, "cannot open the device", errno);
            return nullptr;
        }
        if (::ioctl(fd, PPCLAIM) != 0) {
            const int error = errno;
            ::close(fd);
            Refuse(device, "cannot claim the port", error);
            return nullptr;
        }
        device.fd = fd;
        return &device;
    }
    return nullptr;
}

// Runs when the library is unloaded (and at process exit): an open descriptor would keep the
// claim alive, and the next load's claim would wait for it forever.
__attribute__((destructor)) void ReleaseAll() {
    std::lock_guard lock(portMutex);
    for (PortDevice& device : devices) {
        // Taken out first: Out32AtOnce never writes to a descriptor being closed.
        const int fd = device.fd.exchange(-1);
        if (fd < 0) continue;
        ::ioctl(fd, PPRELEASE);
        ::close(fd);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int16_t Inp32(uint16_t port) {
    std::lock_guard lock(portMutex);
    bool statusPort = false;
    PortDevice* device = Claim(port, statusPort);
    if (device == nullptr) return 0;
    unsigned char value = 0;
    if (::ioctl(device->fd, statusPort ? PPRSTATUS : PPRDATA, &value) != 0) return 0;
    return value;
}

__attribute__((visibility("default"))) void Out32(uint16_t port, uint16_t value) {
    std::lock_guard lock(portMutex);
    bool statusPort = false;
    PortDevice* device = Claim(port, statusPort);
    if (device == nullptr || statusPort) return;
    unsigned char data = static_cast<unsigned char>(value);
    ::ioctl(device->fd, PPWDATA, &data);
}

// Async-signal-safe: the data port of a device already claimed is written; anything else is
// dropped. No lock: the end may have come on a thread that holds portMutex inside this library.
__attribute__((visibility("default"))) void Out32AtOnce(uint16_t port, uint16_t value) {
    for (PortDevice& device : devices) {
        if (port != device.base) continue;
        const int fd = device.fd.load();
        if (fd < 0) return;
        unsigned char data = static_cast<unsigned char>(value);
        const int savedErrno = errno;
        ::ioctl(fd, PPWDATA, &data);
        errno = savedErrno;
        return;
    }
}

// The text of the latest refused port since the library was loaded; empty when none was refused.
// The text stays valid until the next refusal or the unload.
__attribute__((visibility("default"))) const char* LastRefusal() {
    std::lock_guard lock(portMutex);
    return lastRefusal;
}

}  // extern "C"

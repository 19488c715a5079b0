// The parallel-port library: Inp32 and Out32 over Linux ppdev. Base 888 is /dev/parport0, 632
// /dev/parport1 and 956 /dev/parport2; the data port is the base, the status port base + 1.
// It never faults: a port it cannot reach is refused once on stderr, reads give 0 and writes are
// dropped.
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

struct PortDevice {
    uint16_t base;
    const char* path;
    int fd = -1;
    bool refused = false;
};

std::mutex portMutex;
PortDevice devices[] = {{888, "/dev/parport0"}, {632, "/dev/parport1"}, {956, "/dev/parport2"}};

void Refuse(PortDevice& device, const char* why) {
    if (!device.refused)
        std::fprintf(stderr, "icentr: port %u (%s) refused: %s\n", device.base, device.path, why);
    device.refused = true;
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
            Refuse(device, "cannot open the device");
            return nullptr;
        }
        if (::ioctl(fd, PPCLAIM) != 0) {
            ::close(fd);
            Refuse(device, "cannot claim the port");
            return nullptr;
        }
        device.fd = fd;
        return &device;
    }
    return nullptr;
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

}  // extern "C"

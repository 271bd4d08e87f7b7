// Loads the packet driver as the programs do and says what it found, for driver-loading.sh:
//   "driver: PATH | VERSION" and one "adapter: NAME | DESCRIPTION" line per adapter, or "no
//   driver".
#include "capture/PacketDriver.h"

#include <cstdio>

int main() {
    if (!murmel::LoadPacketDriver()) {
        std::printf("no driver\n");
        return 0;
    }
    const murmel::TPcapEntryPoints& pcap = *murmel::PacketDriver();
    std::printf("driver: %s | %s\n", murmel::PacketDriverLibraryName().c_str(),
                pcap.pcap_lib_version != nullptr ? pcap.pcap_lib_version() : "?");
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap.pcap_findalldevs == nullptr || pcap.pcap_findalldevs(&devices, errbuf) != 0) {
        std::printf("no adapters: %s\n", errbuf);
        return 0;
    }
    for (const pcap_if_t* device = devices; device != nullptr; device = device->next)
        std::printf("adapter: %s | %s\n", device->name,
                    device->description ? device->description : "");
    pcap.pcap_freealldevs(devices);
    return 0;
}

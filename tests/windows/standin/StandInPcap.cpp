// A stand-in for the packet driver's wpcap.dll in the Windows tests, written against the public
// libpcap API only (Debian's pcap/pcap.h): it lists one adapter. Installed as
// System32\Npcap\wpcap.dll in a test's own wine prefix, it is what the program's loading rule
// finds there; a copy with another name in its version (MURMEL_STANDIN_NAME) is the decoy planted
// where the program must never look.
#include <pcap/pcap.h>

#include <winsock2.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kAdapterName = "\\Device\\NPF_{6D7572ED-0000-4000-8000-000000000001}";
constexpr const char* kAdapterDescription = "Murmel stand-in adapter";

char* Copy(const char* text) {
    const std::size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}

} // namespace

extern "C" {

const char* pcap_lib_version() {
    return "Murmel " MURMEL_STANDIN_NAME " (libpcap API)";
}

int pcap_init(unsigned int options, char* errbuf) {
    if (options != PCAP_CHAR_ENC_LOCAL && options != PCAP_CHAR_ENC_UTF_8) {
        std::strcpy(errbuf, "unknown options");
        return PCAP_ERROR;
    }
    return 0;
}

int pcap_findalldevs(pcap_if_t** devices, char* errbuf) {
    auto* device = static_cast<pcap_if_t*>(std::calloc(1, sizeof(pcap_if_t)));
    auto* address = static_cast<pcap_addr_t*>(std::calloc(1, sizeof(pcap_addr_t)));
    auto* in = static_cast<sockaddr_in*>(std::calloc(1, sizeof(sockaddr_in)));
    if (device == nullptr || address == nullptr || in == nullptr) {
        std::free(device);
        std::free(address);
        std::free(in);
        std::strcpy(errbuf, "out of memory");
        return PCAP_ERROR;
    }
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(0x7F000001);
    address->addr = reinterpret_cast<sockaddr*>(in);
    device->name = Copy(kAdapterName);
    device->description = Copy(kAdapterDescription);
    device->addresses = address;
    device->flags = PCAP_IF_LOOPBACK | PCAP_IF_UP | PCAP_IF_RUNNING;
    *devices = device;
    return 0;
}

void pcap_freealldevs(pcap_if_t* devices) {
    while (devices != nullptr) {
        pcap_if_t* next = devices->next;
        for (pcap_addr_t* address = devices->addresses; address != nullptr;) {
            pcap_addr_t* nextAddress = address->next;
            std::free(address->addr);
            std::free(address);
            address = nextAddress;
        }
        std::free(devices->name);
        std::free(devices->description);
        std::free(devices);
        devices = next;
    }
}

} // extern "C"

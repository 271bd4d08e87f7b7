// A stand-in for the packet driver's wpcap.dll in the Windows tests, written against the public
// libpcap API only (Debian's pcap/pcap.h): it lists one adapter and reads capture files (pcap
// and pcapng, as libpcap reads them: microsecond times, LINKTYPE_ values as DLT_ values, the
// first interface's link type). Installed as
// System32\Npcap\wpcap.dll in a test's own wine prefix, it is what the program's loading rule
// finds there; a copy with another name in its version (MURMEL_STANDIN_NAME) is the decoy planted
// where the program must never look.
#include <pcap/pcap.h>

#include <winsock2.h>

#include <iphlpapi.h>

#include <algorithm>
#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libpcap's handle, opaque to its users.
struct pcap {
    std::FILE* File = nullptr;
    bool Swapped = false;
    bool Ng = false;
    bool Nanoseconds = false; // pcap: the time stamps' fraction
    int LinkType = -1;        // DLT_
    int Snapshot = 262144;
    // pcapng: each interface's units per second and offset in seconds.
    struct TInterface {
        std::uint64_t UnitsPerSecond = 1000000;
        std::int64_t OffsetSeconds = 0;
    };
    std::vector<TInterface> Interfaces;
    std::vector<u_char> Data;
    pcap_pkthdr Header{};
    bool Break = false;
    char Error[PCAP_ERRBUF_SIZE] = {};
};

namespace {

void SetError(char* errbuf, const char* text) {
    std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s", text);
}

std::uint16_t Swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>(v >> 8 | v << 8);
}

std::uint32_t Swap32(std::uint32_t v) {
    return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

std::uint32_t Get32(const pcap* p, const u_char* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return p->Swapped ? Swap32(v) : v;
}

std::uint16_t Get16(const pcap* p, const u_char* at) {
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return p->Swapped ? Swap16(v) : v;
}

// The few LINKTYPE_ values whose DLT_ differs (libpcap's table, as on Linux and Windows).
int DltOf(std::uint32_t linkType) {
    switch (linkType & 0x03FFFFFF) {
    case 100:
        return 11; // ATM_RFC1483
    case 101:
        return 12; // RAW
    case 102:
        return 15; // SLIP_BSDOS
    case 103:
        return 16; // PPP_BSDOS
    default:
        return static_cast<int>(linkType & 0x03FFFFFF);
    }
}

bool ReadExactly(pcap* p, void* into, std::size_t size) {
    return std::fread(into, 1, size, p->File) == size;
}

// A pcapng block: its type and body (without the type, the lengths). False at the end of the
// file; error set when the block is damaged.
bool ReadBlock(pcap* p, std::uint32_t& type, std::vector<u_char>& body, bool& damaged) {
    damaged = false;
    u_char head[8];
    const std::size_t got = std::fread(head, 1, 8, p->File);
    if (got == 0)
        return false;
    if (got != 8) {
        std::snprintf(p->Error, sizeof p->Error,
                      "truncated pcapng dump file; tried to read 8 bytes, only got %zu", got);
        damaged = true;
        return false;
    }
    type = Get32(p, head);
    const std::uint32_t length = Get32(p, head + 4);
    if (length < 12 || length % 4 != 0 || length > 16 * 1024 * 1024) {
        std::snprintf(p->Error, sizeof p->Error, "block in pcapng dump file has a length of %u",
                      length);
        damaged = true;
        return false;
    }
    body.resize(length - 8);
    if (!ReadExactly(p, body.data(), body.size())) {
        std::snprintf(p->Error, sizeof p->Error, "truncated pcapng dump file");
        damaged = true;
        return false;
    }
    body.resize(length - 12); // the trailing length
    return true;
}

void ReadInterface(pcap* p, const std::vector<u_char>& body) {
    pcap::TInterface entry;
    if (p->Interfaces.empty()) {
        p->LinkType = DltOf(Get16(p, body.data()));
        const std::uint32_t snap = Get32(p, body.data() + 4);
        p->Snapshot = snap == 0 || snap > 262144 ? 262144 : static_cast<int>(snap);
    }
    for (std::size_t at = 8; at + 4 <= body.size();) {
        const std::uint16_t code = Get16(p, body.data() + at);
        const std::uint16_t length = Get16(p, body.data() + at + 2);
        at += 4;
        if (code == 0 || at + length > body.size())
            break;
        if (code == 9 && length == 1) { // if_tsresol
            const u_char resolution = body[at];
            const unsigned exponent = resolution & 0x7F;
            std::uint64_t units = 1;
            for (unsigned k = 0; k < exponent && k < 19; ++k)
                units *= (resolution & 0x80) != 0 ? 2 : 10;
            entry.UnitsPerSecond = units;
        } else if (code == 14 && length == 8) { // if_tsoffset
            std::int64_t offset;
            std::memcpy(&offset, body.data() + at, 8);
            entry.OffsetSeconds = offset;
        }
        at += (length + 3u) & ~3u;
    }
    p->Interfaces.push_back(entry);
}

// The next frame of a pcapng file: 1, 0 at the end, -1 damaged.
int NextNg(pcap* p) {
    std::uint32_t type = 0;
    std::vector<u_char> body;
    for (;;) {
        bool damaged = false;
        if (!ReadBlock(p, type, body, damaged))
            return damaged ? -1 : 0;
        std::uint32_t interfaceId = 0, high = 0, low = 0, caplen = 0, len = 0;
        std::size_t dataAt = 0;
        if (type == 1) {
            if (body.size() < 8) {
                SetError(p->Error, "interface description block too short");
                return -1;
            }
            ReadInterface(p, body);
            continue;
        } else if (type == 6 && body.size() >= 20) { // enhanced packet
            interfaceId = Get32(p, body.data());
            high = Get32(p, body.data() + 4);
            low = Get32(p, body.data() + 8);
            caplen = Get32(p, body.data() + 12);
            len = Get32(p, body.data() + 16);
            dataAt = 20;
        } else if (type == 3 && body.size() >= 4) { // simple packet
            len = Get32(p, body.data());
            caplen = std::min<std::uint32_t>(len, static_cast<std::uint32_t>(body.size() - 4));
            dataAt = 4;
        } else if (type == 2 && body.size() >= 20) { // packet (obsolete)
            interfaceId = Get16(p, body.data());
            high = Get32(p, body.data() + 4);
            low = Get32(p, body.data() + 8);
            caplen = Get32(p, body.data() + 12);
            len = Get32(p, body.data() + 16);
            dataAt = 20;
        } else if (type == 0x0A0D0D0A) {
            p->Interfaces.clear();
            continue;
        } else {
            continue; // statistics, name resolution, anything else
        }
        if (interfaceId >= p->Interfaces.size() || caplen > body.size() - dataAt) {
            SetError(p->Error, "a packet block names no interface or is longer than its block");
            return -1;
        }
        const pcap::TInterface& entry = p->Interfaces[interfaceId];
        const std::uint64_t stamp = std::uint64_t{high} << 32 | low;
        const std::uint64_t seconds = stamp / entry.UnitsPerSecond;
        const std::uint64_t fraction = stamp % entry.UnitsPerSecond;
        p->Header.ts.tv_sec = static_cast<long>(seconds + entry.OffsetSeconds);
        p->Header.ts.tv_usec = static_cast<long>(fraction * 1000000 / entry.UnitsPerSecond);
        p->Header.caplen = std::min<std::uint32_t>(caplen, static_cast<std::uint32_t>(p->Snapshot));
        p->Header.len = len;
        p->Data.assign(body.begin() + static_cast<long>(dataAt),
                       body.begin() + static_cast<long>(dataAt + p->Header.caplen));
        return 1;
    }
}

// The next frame of a pcap file: 1, 0 at the end, -1 damaged.
int NextPcap(pcap* p) {
    u_char head[16];
    const std::size_t got = std::fread(head, 1, 16, p->File);
    if (got == 0)
        return 0;
    if (got != 16) {
        std::snprintf(p->Error, sizeof p->Error,
                      "truncated dump file; tried to read 16 header bytes, only got %zu", got);
        return -1;
    }
    const std::uint32_t caplen = Get32(p, head + 8);
    if (caplen > 262144) {
        std::snprintf(p->Error, sizeof p->Error,
                      "invalid packet capture length %u, bigger than maximum of %u", caplen,
                      262144u);
        return -1;
    }
    p->Data.resize(caplen);
    if (!ReadExactly(p, p->Data.data(), caplen)) {
        std::snprintf(p->Error, sizeof p->Error,
                      "truncated dump file; tried to read %u captured bytes", caplen);
        return -1;
    }
    const std::uint32_t fraction = Get32(p, head + 4);
    p->Header.ts.tv_sec = static_cast<long>(Get32(p, head));
    p->Header.ts.tv_usec = static_cast<long>(p->Nanoseconds ? fraction / 1000 : fraction);
    p->Header.caplen = std::min<std::uint32_t>(caplen, static_cast<std::uint32_t>(p->Snapshot));
    p->Header.len = Get32(p, head + 12);
    p->Data.resize(p->Header.caplen);
    return 1;
}

int Next(pcap* p) {
    return p->Ng ? NextNg(p) : NextPcap(p);
}

constexpr const char* kDevicePrefix = "\\Device\\NPF_";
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

pcap_t* pcap_open_offline(const char* name, char* errbuf) {
    // UTF-8 names (pcap_init), which the C runtime takes as they are under the programs' UTF-8
    // code page.
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s", name, std::strerror(errno));
        return nullptr;
    }
    // A large buffer, as the Linux build gives libpcap: one read per 64 KiB, not per 4 KiB.
    std::setvbuf(file, nullptr, _IOFBF, 64 << 10);
    auto* p = new pcap;
    p->File = file;
    u_char head[24];
    const std::size_t got = std::fread(head, 1, 24, file);
    std::uint32_t magic = 0;
    if (got >= 4)
        std::memcpy(&magic, head, 4);
    const auto fail = [&](const char* text) -> pcap_t* {
        SetError(errbuf, text);
        std::fclose(file);
        delete p;
        return nullptr;
    };
    if (magic == 0x0A0D0D0A) {
        if (got < 12)
            return fail("truncated pcapng dump file");
        std::uint32_t order;
        std::memcpy(&order, head + 8, 4);
        if (order != 0x1A2B3C4D && order != 0x4D3C2B1A)
            return fail("unknown byte order in pcapng section header");
        p->Ng = true;
        p->Swapped = order == 0x4D3C2B1A;
        const std::uint32_t length = Get32(p, head + 4);
        if (length < 28 || length % 4 != 0)
            return fail("bad pcapng section header length");
        // The rest of the section header, then blocks up to the first interface.
        if (std::fseek(file, static_cast<long>(length), SEEK_SET) != 0)
            return fail("truncated pcapng dump file");
        std::uint32_t type = 0;
        std::vector<u_char> body;
        for (;;) {
            bool damaged = false;
            if (!ReadBlock(p, type, body, damaged))
                return fail(damaged ? p->Error : "the capture file has no interface");
            if (type == 1) {
                if (body.size() < 8)
                    return fail("interface description block too short");
                ReadInterface(p, body);
                break;
            }
        }
        return p;
    }
    if (got != 24)
        return fail("truncated dump file; tried to read 24 file header bytes");
    if (magic == 0xA1B2C3D4 || magic == 0xA1B23C4D) {
        p->Nanoseconds = magic == 0xA1B23C4D;
    } else if (magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1) {
        p->Swapped = true;
        p->Nanoseconds = magic == 0x4D3CB2A1;
    } else {
        return fail("unknown file format");
    }
    const std::uint32_t snap = Get32(p, head + 16);
    p->Snapshot = snap == 0 || snap > 262144 ? 262144 : static_cast<int>(snap);
    p->LinkType = DltOf(Get32(p, head + 20));
    return p;
}

int pcap_next_ex(pcap_t* p, pcap_pkthdr** header, const u_char** data) {
    const int result = Next(p);
    if (result != 1)
        return result == 0 ? PCAP_ERROR_BREAK : PCAP_ERROR;
    *header = &p->Header;
    *data = p->Data.data();
    return 1;
}

int pcap_dispatch(pcap_t* p, int count, pcap_handler callback, u_char* user) {
    int delivered = 0;
    while (count <= 0 || delivered < count) {
        if (p->Break) {
            p->Break = false;
            return delivered > 0 ? delivered : PCAP_ERROR_BREAK;
        }
        const int result = Next(p);
        if (result == 0)
            break;
        if (result < 0)
            return PCAP_ERROR;
        callback(user, &p->Header, p->Data.data());
        ++delivered;
    }
    return delivered;
}

void pcap_breakloop(pcap_t* p) {
    p->Break = true;
}

int pcap_datalink(pcap_t* p) {
    return p->LinkType;
}

int pcap_snapshot(pcap_t* p) {
    return p->Snapshot;
}

char* pcap_geterr(pcap_t* p) {
    return p->Error;
}

void pcap_close(pcap_t* p) {
    if (p == nullptr)
        return;
    if (p->File != nullptr)
        std::fclose(p->File);
    delete p;
}

// One adapter, as the driver names it: the system's loopback adapter (else its first one), by its
// system name ("\Device\NPF_{GUID}").
int pcap_findalldevs(pcap_if_t** devices, char* errbuf) {
    *devices = nullptr;
    ULONG size = 64 * 1024;
    std::vector<unsigned char> list(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data());
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size) != ERROR_SUCCESS) {
        std::strcpy(errbuf, "GetAdaptersAddresses failed");
        return PCAP_ERROR;
    }
    const IP_ADAPTER_ADDRESSES* chosen = adapters;
    for (const IP_ADAPTER_ADDRESSES* a = adapters; a != nullptr; a = a->Next)
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            chosen = a;
            break;
        }
    if (chosen == nullptr || chosen->AdapterName == nullptr)
        return 0;
    auto* device = static_cast<pcap_if_t*>(std::calloc(1, sizeof(pcap_if_t)));
    auto* address = static_cast<pcap_addr_t*>(std::calloc(1, sizeof(pcap_addr_t)));
    auto* in = static_cast<sockaddr_in*>(std::calloc(1, sizeof(sockaddr_in)));
    const std::string name = std::string(kDevicePrefix) + chosen->AdapterName;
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
    device->name = Copy(name.c_str());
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

// A stand-in for the packet driver's wpcap.dll in the Windows tests, written against the public
// libpcap API only (Debian's pcap/pcap.h): it lists one adapter and reads capture files (pcap
// and pcapng, as libpcap reads them: microsecond times, LINKTYPE_ values as DLT_ values, the
// first interface's link type).
//
// Its adapter captures live: the frames of the capture file MURMEL_STANDIN_FRAMES names, handed
// out at their recorded pace (MURMEL_STANDIN_SPEED times faster, 1 when unset), after which it
// stays silent as an idle adapter does until it is closed. MURMEL_STANDIN_REFUSE makes
// activation fail with PCAP_ERROR_PERM_DENIED and that text as its detail; MURMEL_STANDIN_DROPS
// is the kernel's drop count pcap_stats gives. What the program asked for is written, a line
// each, to the file MURMEL_STANDIN_LOG: the settings at activation, each filter expression set
// (recorded, not applied: nothing here compiles a filter), the end of the frames and the close.
//
// Installed as
// System32\Npcap\wpcap.dll in a test's own wine prefix, it is what the program's loading rule
// finds there; a copy with another name in its version (MURMEL_STANDIN_NAME) is the decoy planted
// where the program must never look.
#include <pcap/pcap.h>

#include <winsock2.h>

#include <iphlpapi.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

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
    std::atomic<bool> Break{false};
    char Error[PCAP_ERRBUF_SIZE] = {};

    // A live capture of the adapter (pcap_create), else a file.
    bool Live = false;
    std::string Source; // the adapter's name a live capture was made for
    bool Activated = false;
    bool Promiscuous = false;
    int TimeoutMs = 0;
    int BufferBytes = 0;
    double Speed = 1;
    HANDLE Wake = nullptr; // set by pcap_breakloop: a waiting read returns at once
    bool HasFrame = false; // Header and Data hold the next frame, not delivered yet
    bool FramesEnded = false;
    std::int64_t FirstStampUs = 0;
    std::chrono::steady_clock::time_point StartedAt;
    std::uint64_t Delivered = 0;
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

// Opens a capture file into p: its header read, the first frame not yet. False with the reason in
// errbuf.
bool OpenFile(pcap* p, const char* name, char* errbuf) {
    // UTF-8 names (pcap_init), which the C runtime takes as they are under the programs' UTF-8
    // code page.
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s", name, std::strerror(errno));
        return false;
    }
    // A large buffer, as the Linux build gives libpcap: one read per 64 KiB, not per 4 KiB.
    std::setvbuf(file, nullptr, _IOFBF, 64 << 10);
    p->File = file;
    u_char head[24];
    const std::size_t got = std::fread(head, 1, 24, file);
    std::uint32_t magic = 0;
    if (got >= 4)
        std::memcpy(&magic, head, 4);
    const auto fail = [&](const char* text) {
        SetError(errbuf, text);
        std::fclose(file);
        p->File = nullptr;
        return false;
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
        return true;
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
    return true;
}

// The adapter the stand-in lists: the system's loopback adapter, else its first one; null when
// the system lists none. list holds what the result points into.
const IP_ADAPTER_ADDRESSES* ChosenAdapter(std::vector<unsigned char>& list) {
    ULONG size = 64 * 1024;
    list.assign(size, 0);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data());
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size) != ERROR_SUCCESS)
        return nullptr;
    for (const IP_ADAPTER_ADDRESSES* a = adapters; a != nullptr; a = a->Next)
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            return a;
    return adapters->AdapterName != nullptr ? adapters : nullptr;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One line to the test's log, written whole and closed again, so a reader never sees half a line.
void Log(const std::string& line) {
    const std::string path = Environment("MURMEL_STANDIN_LOG");
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        const std::string text = line + "\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

std::int64_t StampUs(const pcap_pkthdr& header) {
    return static_cast<std::int64_t>(header.ts.tv_sec) * 1000000 + header.ts.tv_usec;
}

// Reads the next frame of the live capture's file into Header and Data; at the end the adapter
// falls silent. False when the file is damaged (Error set).
bool ReadAhead(pcap* p) {
    const int result = Next(p);
    p->HasFrame = result == 1;
    if (result == 0 && !p->FramesEnded) {
        p->FramesEnded = true;
        Log("frames ended " + std::to_string(p->Delivered));
    }
    return result >= 0;
}

// When the frame in Header is due: the first at once, each later one after the recorded time
// since the first, divided by the speed.
std::chrono::steady_clock::time_point DueAt(const pcap* p) {
    const double us = static_cast<double>(StampUs(p->Header) - p->FirstStampUs) / p->Speed;
    return p->StartedAt + std::chrono::microseconds(static_cast<std::int64_t>(us < 0 ? 0 : us));
}

// A live read: the frames due now (up to count when count > 0); when none is due, waits for the
// next up to the read timeout; 0 when the timeout passed with nothing, PCAP_ERROR_BREAK when
// pcap_breakloop came first.
int DispatchLive(pcap* p, int count, pcap_handler callback, u_char* user) {
    using TClock = std::chrono::steady_clock;
    const TClock::time_point deadline =
        TClock::now() + std::chrono::milliseconds(p->TimeoutMs > 0 ? p->TimeoutMs : 1000);
    int delivered = 0;
    while (count <= 0 || delivered < count) {
        if (p->Break.exchange(false))
            return delivered > 0 ? delivered : PCAP_ERROR_BREAK;
        const TClock::time_point now = TClock::now();
        if (p->HasFrame && DueAt(p) <= now) {
            callback(user, &p->Header, p->Data.data());
            ++p->Delivered;
            ++delivered;
            if (!ReadAhead(p))
                return PCAP_ERROR;
            continue;
        }
        if (delivered > 0 || now >= deadline)
            return delivered;
        const TClock::time_point until = p->HasFrame ? std::min(DueAt(p), deadline) : deadline;
        const auto waitMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        WaitForSingleObject(p->Wake, static_cast<DWORD>(waitMs));
    }
    return delivered;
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
    auto* p = new pcap;
    if (!OpenFile(p, name, errbuf)) {
        delete p;
        return nullptr;
    }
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
    if (p->Live)
        return p->Activated ? DispatchLive(p, count, callback, user) : PCAP_ERROR_NOT_ACTIVATED;
    int delivered = 0;
    while (count <= 0 || delivered < count) {
        if (p->Break.exchange(false)) {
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

// Any thread: a waiting live read returns at once.
void pcap_breakloop(pcap_t* p) {
    p->Break = true;
    if (p->Wake != nullptr)
        SetEvent(p->Wake);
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
    if (p->Live)
        Log("close " + std::to_string(p->Delivered));
    if (p->File != nullptr)
        std::fclose(p->File);
    if (p->Wake != nullptr)
        CloseHandle(p->Wake);
    delete p;
}

pcap_t* pcap_create(const char* source, char* errbuf) {
    if (source == nullptr) {
        SetError(errbuf, "no adapter named");
        return nullptr;
    }
    auto* p = new pcap;
    p->Live = true;
    p->Wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p->Source = source; // checked at activation, as libpcap does
    return p;
}

int pcap_set_snaplen(pcap_t* p, int snaplen) {
    if (p->Activated)
        return PCAP_ERROR_ACTIVATED;
    p->Snapshot = snaplen;
    return 0;
}

int pcap_set_promisc(pcap_t* p, int promisc) {
    if (p->Activated)
        return PCAP_ERROR_ACTIVATED;
    p->Promiscuous = promisc != 0;
    return 0;
}

int pcap_set_timeout(pcap_t* p, int timeoutMs) {
    if (p->Activated)
        return PCAP_ERROR_ACTIVATED;
    p->TimeoutMs = timeoutMs;
    return 0;
}

int pcap_set_buffer_size(pcap_t* p, int bytes) {
    if (p->Activated)
        return PCAP_ERROR_ACTIVATED;
    p->BufferBytes = bytes;
    return 0;
}

int pcap_activate(pcap_t* p) {
    if (p->Activated)
        return PCAP_ERROR_ACTIVATED;
    const std::string& source = p->Source;
    Log("activate " + source + " snaplen " + std::to_string(p->Snapshot) + " promisc " +
        std::to_string(p->Promiscuous ? 1 : 0) + " timeout " + std::to_string(p->TimeoutMs) +
        " buffer " + std::to_string(p->BufferBytes));
    std::vector<unsigned char> list;
    const IP_ADAPTER_ADDRESSES* adapter = ChosenAdapter(list);
    if (adapter == nullptr || source != std::string(kDevicePrefix) + adapter->AdapterName) {
        std::snprintf(p->Error, sizeof p->Error, "%s: no such adapter", source.c_str());
        return PCAP_ERROR_NO_SUCH_DEVICE;
    }
    if (const std::string refusal = Environment("MURMEL_STANDIN_REFUSE"); !refusal.empty()) {
        std::snprintf(p->Error, sizeof p->Error, "%s", refusal.c_str());
        return PCAP_ERROR_PERM_DENIED;
    }
    const std::string frames = Environment("MURMEL_STANDIN_FRAMES");
    if (frames.empty()) {
        SetError(p->Error, "MURMEL_STANDIN_FRAMES names no capture file to deliver");
        return PCAP_ERROR;
    }
    const int snapshot = p->Snapshot;
    if (!OpenFile(p, frames.c_str(), p->Error))
        return PCAP_ERROR;
    p->Snapshot = snapshot; // the adapter's, not the file's
    if (const std::string speed = Environment("MURMEL_STANDIN_SPEED"); !speed.empty())
        p->Speed = std::max(1e-3, std::atof(speed.c_str()));
    if (!ReadAhead(p))
        return PCAP_ERROR;
    p->FirstStampUs = p->HasFrame ? StampUs(p->Header) : 0;
    p->StartedAt = std::chrono::steady_clock::now();
    p->Activated = true;
    return 0;
}

const char* pcap_statustostr(int status) {
    switch (status) {
    case 0:
        return "no error";
    case PCAP_ERROR:
        return "generic error";
    case PCAP_ERROR_NO_SUCH_DEVICE:
        return "no such device exists";
    case PCAP_ERROR_PERM_DENIED:
        return "no permission to capture on that device";
    case PCAP_ERROR_ACTIVATED:
        return "the setting cannot be changed once the capture is activated";
    case PCAP_ERROR_NOT_ACTIVATED:
        return "the capture is not activated";
    default:
        return "unknown error";
    }
}

int pcap_stats(pcap_t* p, pcap_stat* stats) {
    if (!p->Live || !p->Activated) {
        SetError(p->Error, "statistics are kept for live captures only");
        return PCAP_ERROR;
    }
    stats->ps_recv = static_cast<u_int>(p->Delivered);
    stats->ps_drop =
        static_cast<u_int>(std::strtoul(Environment("MURMEL_STANDIN_DROPS").c_str(), nullptr, 10));
    stats->ps_ifdrop = 0;
    return 0;
}

// Nothing is compiled: the program keeps the expression, which pcap_setfilter records.
int pcap_compile(pcap_t* p, bpf_program* program, const char* expression, int, bpf_u_int32) {
    if (expression == nullptr) {
        SetError(p->Error, "no filter expression");
        return PCAP_ERROR;
    }
    const std::size_t length = std::strlen(expression) + 1;
    program->bf_len = static_cast<u_int>(length);
    program->bf_insns = static_cast<bpf_insn*>(std::malloc(length));
    if (program->bf_insns == nullptr) {
        SetError(p->Error, "out of memory");
        return PCAP_ERROR;
    }
    std::memcpy(program->bf_insns, expression, length);
    return 0;
}

int pcap_setfilter(pcap_t* p, bpf_program* program) {
    if (!p->Live || !p->Activated || program->bf_insns == nullptr) {
        SetError(p->Error, "no live capture or no program");
        return PCAP_ERROR;
    }
    Log(std::string("setfilter ") + reinterpret_cast<const char*>(program->bf_insns));
    return 0;
}

void pcap_freecode(bpf_program* program) {
    std::free(program->bf_insns);
    program->bf_insns = nullptr;
    program->bf_len = 0;
}

// One adapter, as the driver names it: the system's loopback adapter (else its first one), by its
// system name ("\Device\NPF_{GUID}").
int pcap_findalldevs(pcap_if_t** devices, char* errbuf) {
    *devices = nullptr;
    std::vector<unsigned char> list;
    const IP_ADAPTER_ADDRESSES* chosen = ChosenAdapter(list);
    if (chosen == nullptr) {
        std::strcpy(errbuf, "GetAdaptersAddresses lists no adapter");
        return PCAP_ERROR;
    }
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

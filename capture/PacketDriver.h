#pragma once
// The packet-capture library (libpcap), loaded at run time by name and bound entry point by entry
// point. Nothing links against libpcap: a machine without it still runs the program, only without
// capture. Thread-safe: any thread may call these functions at any time.
#include <pcap/pcap.h>

#include <string>

namespace murmel {

// True when the library is loaded, now or by an earlier call. Tries "libpcap.so.1",
// "libpcap.so.0.8" and "libpcap.so" in this order, or only the name in MURMEL_PCAP_LIBRARY when
// that is set. A failed load is tried again by the next call; a loaded library stays loaded until
// the process ends. Entry points missing from the library stay unbound (null) without an error.
bool LoadPacketDriver();

// The entry points the capture component uses; their types come from libpcap's own header, so a
// binding can never disagree with the prototype. Each may be null (see LoadPacketDriver).
struct TPcapEntryPoints {
#define MURMEL_PCAP_ENTRY(name) decltype(&::name) name = nullptr;
    MURMEL_PCAP_ENTRY(pcap_findalldevs)
    MURMEL_PCAP_ENTRY(pcap_freealldevs)
    MURMEL_PCAP_ENTRY(pcap_create)
    MURMEL_PCAP_ENTRY(pcap_set_snaplen)
    MURMEL_PCAP_ENTRY(pcap_set_promisc)
    MURMEL_PCAP_ENTRY(pcap_set_timeout)
    MURMEL_PCAP_ENTRY(pcap_set_buffer_size)
    MURMEL_PCAP_ENTRY(pcap_activate)
    MURMEL_PCAP_ENTRY(pcap_open_live)
    MURMEL_PCAP_ENTRY(pcap_open_offline)
    MURMEL_PCAP_ENTRY(pcap_fopen_offline)
    MURMEL_PCAP_ENTRY(pcap_close)
    MURMEL_PCAP_ENTRY(pcap_next_ex)
    MURMEL_PCAP_ENTRY(pcap_dispatch)
    MURMEL_PCAP_ENTRY(pcap_breakloop)
    MURMEL_PCAP_ENTRY(pcap_setnonblock)
    MURMEL_PCAP_ENTRY(pcap_get_selectable_fd)
    MURMEL_PCAP_ENTRY(pcap_stats)
    MURMEL_PCAP_ENTRY(pcap_datalink)
    MURMEL_PCAP_ENTRY(pcap_geterr)
    MURMEL_PCAP_ENTRY(pcap_statustostr)
    MURMEL_PCAP_ENTRY(pcap_lib_version)
#undef MURMEL_PCAP_ENTRY
};

// The bound entry points, or null while the library is not loaded. The table never changes once
// it has been published, so it may be read from any thread without a lock.
const TPcapEntryPoints* PacketDriver();

// The name under which the library was loaded ("" while it is not).
std::string PacketDriverLibraryName();

// The text the capture component reports when the library cannot be loaded.
inline constexpr const char* kCannotLoadDriver = "Cannot load libpcap";

} // namespace murmel

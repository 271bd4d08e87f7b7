#pragma once
// The packet-capture library (libpcap), loaded at run time by name and bound entry point by entry
// point. Nothing links against libpcap: a machine without it still runs the program, only without
// capture. Thread-safe: any thread may call these functions at any time.
#include "capture/TranslateMark.h"

#include <pcap/pcap.h>

#include <string>

namespace murmel {

// True when the library is loaded, now or by an earlier call. Tries "libpcap.so.1",
// "libpcap.so.0.8" and "libpcap.so" in this order, or only the name in MURMEL_PCAP_LIBRARY when
// that is set. A failed load is tried again by the next call; a loaded library stays loaded until
// the process ends. Entry points missing from the library stay unbound (null) without an error.
bool LoadPacketDriver();

// The entry points the capture component and the capture helper use, written once: the table's
// members and their binding are both made from this list. Their types come from libpcap's own
// header, so a binding can never disagree with the prototype.
#define MURMEL_PCAP_ENTRIES(X)                                                                     \
    X(pcap_findalldevs)                                                                            \
    X(pcap_freealldevs)                                                                            \
    X(pcap_create)                                                                                 \
    X(pcap_set_snaplen)                                                                            \
    X(pcap_set_promisc)                                                                            \
    X(pcap_set_timeout)                                                                            \
    X(pcap_set_buffer_size)                                                                        \
    X(pcap_activate)                                                                               \
    X(pcap_open_live)                                                                              \
    X(pcap_open_offline)                                                                           \
    X(pcap_fopen_offline)                                                                          \
    X(pcap_close)                                                                                  \
    X(pcap_next_ex)                                                                                \
    X(pcap_dispatch)                                                                               \
    X(pcap_breakloop)                                                                              \
    X(pcap_setnonblock)                                                                            \
    X(pcap_get_selectable_fd)                                                                      \
    X(pcap_stats)                                                                                  \
    X(pcap_datalink)                                                                               \
    X(pcap_snapshot)                                                                               \
    X(pcap_geterr)                                                                                 \
    X(pcap_statustostr)                                                                            \
    X(pcap_lib_version)                                                                            \
    X(pcap_compile)                                                                                \
    X(pcap_setfilter)                                                                              \
    X(pcap_freecode)                                                                               \
    X(pcap_dump_fopen)                                                                             \
    X(pcap_dump)                                                                                   \
    X(pcap_dump_flush)                                                                             \
    X(pcap_dump_close)

// The bound entry points; each may be null (see LoadPacketDriver).
struct TPcapEntryPoints {
#define MURMEL_PCAP_MEMBER(name) decltype(&::name) name = nullptr;
    MURMEL_PCAP_ENTRIES(MURMEL_PCAP_MEMBER)
#undef MURMEL_PCAP_MEMBER
};

// The bound entry points, or null while the library is not loaded. The table never changes once
// it has been published, so it may be read from any thread without a lock.
const TPcapEntryPoints* PacketDriver();

// The name under which the library was loaded ("" while it is not).
std::string PacketDriverLibraryName();

// The text the capture component reports when the library cannot be loaded.
inline constexpr const char* kCannotLoadDriver =
    QT_TRANSLATE_NOOP("Capture", "Cannot load libpcap");

} // namespace murmel

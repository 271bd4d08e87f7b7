#include "capture/PacketDriver.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace murmel {
namespace {

std::mutex gLoadMutex;
std::atomic<const TPcapEntryPoints*> gEntryPoints{nullptr};
std::string gLibraryName; // written once under gLoadMutex before gEntryPoints is published

std::vector<std::string> CandidateNames() {
    if (const char* chosen = std::getenv("MURMEL_PCAP_LIBRARY");
        chosen != nullptr && *chosen != '\0')
        return {chosen};
    return {"libpcap.so.1", "libpcap.so.0.8", "libpcap.so"};
}

template <typename Fn> void Bind(void* library, const char* name, Fn& slot) {
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    slot = reinterpret_cast<Fn>(dlsym(library, name));
}

std::unique_ptr<TPcapEntryPoints> BindAll(void* library) {
    auto table = std::make_unique<TPcapEntryPoints>();
#define MURMEL_BIND(name) Bind(library, #name, table->name);
    MURMEL_BIND(pcap_findalldevs)
    MURMEL_BIND(pcap_freealldevs)
    MURMEL_BIND(pcap_create)
    MURMEL_BIND(pcap_set_snaplen)
    MURMEL_BIND(pcap_set_promisc)
    MURMEL_BIND(pcap_set_timeout)
    MURMEL_BIND(pcap_set_buffer_size)
    MURMEL_BIND(pcap_activate)
    MURMEL_BIND(pcap_open_live)
    MURMEL_BIND(pcap_open_offline)
    MURMEL_BIND(pcap_fopen_offline)
    MURMEL_BIND(pcap_close)
    MURMEL_BIND(pcap_next_ex)
    MURMEL_BIND(pcap_dispatch)
    MURMEL_BIND(pcap_breakloop)
    MURMEL_BIND(pcap_setnonblock)
    MURMEL_BIND(pcap_get_selectable_fd)
    MURMEL_BIND(pcap_stats)
    MURMEL_BIND(pcap_datalink)
    MURMEL_BIND(pcap_geterr)
    MURMEL_BIND(pcap_statustostr)
    MURMEL_BIND(pcap_lib_version)
#undef MURMEL_BIND
    return table;
}

} // namespace

bool LoadPacketDriver() {
    if (gEntryPoints.load(std::memory_order_acquire) != nullptr)
        return true;
    std::lock_guard lock(gLoadMutex);
    if (gEntryPoints.load(std::memory_order_relaxed) != nullptr)
        return true;
    for (const std::string& name : CandidateNames()) {
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            continue;
        gLibraryName = name;
        // Deliberately never freed nor closed: the library stays loaded until the process ends.
        gEntryPoints.store(BindAll(library).release(), std::memory_order_release);
        return true;
    }
    return false;
}

const TPcapEntryPoints* PacketDriver() {
    return gEntryPoints.load(std::memory_order_acquire);
}

std::string PacketDriverLibraryName() {
    if (PacketDriver() == nullptr)
        return {};
    std::lock_guard lock(gLoadMutex);
    return gLibraryName;
}

} // namespace murmel

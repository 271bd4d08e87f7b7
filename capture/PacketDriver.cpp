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
    MURMEL_PCAP_ENTRIES(MURMEL_BIND)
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

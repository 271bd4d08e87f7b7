#include "capture/PacketDriverLoad.h"

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

namespace murmel {
namespace {

std::vector<std::string> CandidateNames() {
    if (const char* chosen = std::getenv("MURMEL_PCAP_LIBRARY");
        chosen != nullptr && *chosen != '\0')
        return {chosen};
    return {"libpcap.so.1", "libpcap.so.0.8", "libpcap.so"};
}

} // namespace

bool LoadPacketDriver() {
    return driver::LoadOnce([](std::string& loaded) -> std::unique_ptr<TPcapEntryPoints> {
        for (const std::string& name : CandidateNames()) {
            void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
                continue;
            loaded = name;
            return driver::BindAll(
                [library](const char* symbol) { return dlsym(library, symbol); });
        }
        return nullptr;
    });
}

} // namespace murmel

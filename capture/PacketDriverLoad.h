#pragma once
// What both platforms' loaders of the driver's library share: the one table of entry points,
// published once, and its binding through the platform's symbol lookup.
#include "capture/PacketDriver.h"

#include <functional>
#include <memory>
#include <string>

namespace murmel::driver {

// Loads the driver once for the process. load runs under the loader's lock while no table is
// published; it gives the entry points of the library it loaded and names it, or gives nothing.
bool LoadOnce(const std::function<std::unique_ptr<TPcapEntryPoints>(std::string& name)>& load);

// The table of every entry point, each through lookup(name), which gives its address or null.
template <typename Lookup> std::unique_ptr<TPcapEntryPoints> BindAll(Lookup lookup) {
    auto table = std::make_unique<TPcapEntryPoints>();
    // The platforms guarantee that their lookup's data pointer converts to a function pointer.
#define MURMEL_BIND(name) table->name = reinterpret_cast<decltype(table->name)>(lookup(#name));
    MURMEL_PCAP_ENTRIES(MURMEL_BIND)
#undef MURMEL_BIND
    return table;
}

} // namespace murmel::driver

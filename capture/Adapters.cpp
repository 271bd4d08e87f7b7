#include "capture/Adapters.h"

#include "capture/PacketDriver.h"
#include "capture/TranslateMark.h"

#include <arpa/inet.h>
#ifdef _WIN32 // the adapters from GetAdaptersAddresses: AdaptersWin.inc
#include <iphlpapi.h>
#else
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#endif
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace murmel {

// The name the adapter list shows for a capture name (below, per platform).
std::string ShownNameOf(const std::string& name);

namespace {

bool IsBlankOrControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

std::vector<std::string> Ipv4AddressesOf(const pcap_if_t& device) {
    std::vector<std::string> result;
    for (const pcap_addr_t* address = device.addresses; address != nullptr;
         address = address->next) {
        if (address->addr == nullptr || address->addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(address->addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
            result.emplace_back(text);
    }
    return result;
}

} // namespace

std::string TrimBlanksAndControls(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string DescribeAdapter(std::string_view name, std::string_view driverDescription,
                            const std::vector<std::string>& ipv4Addresses, bool loopback, bool up) {
    std::vector<std::string> parts;
    if (!driverDescription.empty())
        parts.emplace_back(driverDescription);
    parts.insert(parts.end(), ipv4Addresses.begin(), ipv4Addresses.end());
    if (loopback)
        parts.emplace_back(QT_TRANSLATE_NOOP("Capture", "loopback"));
    parts.emplace_back(up ? QT_TRANSLATE_NOOP("Capture", "up")
                          : QT_TRANSLATE_NOOP("Capture", "down"));

    std::string text = name.empty() ? std::string(QT_TRANSLATE_NOOP("Capture", "(unnamed adapter)"))
                                    : std::string(name);
    text += ": ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += parts[i];
    }
    return text;
}

#ifndef _WIN32
// The name the adapter list shows: the interface's own.
std::string ShownNameOf(const std::string& name) {
    return name;
}

bool IsCaptureAdapter(const std::string& name) {
    if (name == "any")
        return true;
    return !name.empty() && name.size() < IFNAMSIZ && name.find('\0') == std::string::npos &&
           if_nametoindex(name.c_str()) != 0;
}

#endif

std::optional<std::vector<TAdapterEntry>> ListCaptureAdapters(std::string& error,
                                                              std::size_t* leftOut) {
    if (leftOut != nullptr)
        *leftOut = 0;
    if (!LoadPacketDriver()) {
        error = kCannotLoadDriver;
        return std::nullopt;
    }
    const TPcapEntryPoints& pcap = *PacketDriver();
    if (pcap.pcap_findalldevs == nullptr || pcap.pcap_freealldevs == nullptr) {
        error = "libpcap lacks pcap_findalldevs";
        return std::nullopt;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap.pcap_findalldevs(&devices, errbuf) != 0) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot list adapters")) + ": " + errbuf;
        return std::nullopt;
    }
    std::vector<TAdapterEntry> adapters;
    for (const pcap_if_t* device = devices; device != nullptr; device = device->next) {
        TAdapterEntry entry;
        entry.Name = TrimBlanksAndControls(device->name ? device->name : "");
        if (device->name == nullptr || entry.Name != device->name ||
            !IsCaptureAdapter(entry.Name)) {
            if (leftOut != nullptr)
                ++*leftOut;
            continue;
        }
        const std::string ownDescription =
            TrimBlanksAndControls(device->description ? device->description : "");
        const bool loopback = (device->flags & PCAP_IF_LOOPBACK) != 0;
        const bool up = (device->flags & PCAP_IF_UP) != 0;
        entry.Description = TrimBlanksAndControls(DescribeAdapter(
            ShownNameOf(entry.Name), ownDescription, Ipv4AddressesOf(*device), loopback, up));
        adapters.push_back(std::move(entry));
    }
    pcap.pcap_freealldevs(devices);
    return adapters;
}

#ifdef _WIN32
#include "capture/AdaptersWin.inc"
#else
std::optional<std::array<std::uint8_t, 6>> ReadHardwareAddress(const std::string& adapterName) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::array<std::uint8_t, 6>> result;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            entry->ifa_name == nullptr || adapterName != entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen == 6) {
            std::array<std::uint8_t, 6> mac{};
            std::memcpy(mac.data(), link->sll_addr, mac.size());
            result = mac;
        }
        break;
    }
    freeifaddrs(list);
    return result;
}

#endif

} // namespace murmel

// The adapter list: names and readable descriptions in the driver's order.
#include "capture/Adapters.h"
#include "capture/MonitorPcap.h"
#include "capture/PacketDriver.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>

namespace murmel {
namespace {

TEST(AdapterText, TrimsBlanksAndControlCharacters) {
    EXPECT_EQ(TrimBlanksAndControls(" \t\r\nlo\x01 \x7F"), "lo");
    EXPECT_EQ(TrimBlanksAndControls("eth0 rear"), "eth0 rear");
    EXPECT_EQ(TrimBlanksAndControls("  \n"), "");
    EXPECT_EQ(TrimBlanksAndControls(""), "");
    EXPECT_EQ(TrimBlanksAndControls("\xC7\xD1"), "\xC7\xD1") << "bytes above 0x7F are text";
}

TEST(AdapterText, DescriptionIsReadableAndNeverEmpty) {
    EXPECT_EQ(DescribeAdapter("lo", "", {"127.0.0.1"}, true, true), "lo: 127.0.0.1, loopback, up");
    EXPECT_EQ(DescribeAdapter("eth0", "", {"10.0.0.5", "192.168.1.9"}, false, false),
              "eth0: 10.0.0.5, 192.168.1.9, down");
    EXPECT_EQ(
        DescribeAdapter("any", "Pseudo-device that captures on all interfaces", {}, false, true),
        "any: Pseudo-device that captures on all interfaces, up");
    EXPECT_EQ(DescribeAdapter("", "", {}, false, true), "(unnamed adapter): up");
}

TEST(AdapterList, ListsLoopbackWithDescriptionsInStep) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    TMonitorPcap monitor;
    const auto& names = monitor.AdapterNameList();
    const auto& descriptions = monitor.AdapterDescList();
    ASSERT_EQ(names.size(), descriptions.size());
    ASSERT_FALSE(names.empty()) << monitor.LastError();
    EXPECT_EQ(monitor.MonAdapter(), names.front());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_FALSE(names[i].empty());
        EXPECT_EQ(descriptions[i].rfind(names[i] + ": ", 0), 0u) << descriptions[i];
    }
    const auto lo = std::find(names.begin(), names.end(), "lo");
    ASSERT_NE(lo, names.end());
    const std::string& description = descriptions[static_cast<std::size_t>(lo - names.begin())];
    EXPECT_NE(description.find("127.0.0.1"), std::string::npos) << description;
    EXPECT_NE(description.find("loopback"), std::string::npos) << description;

    std::string error;
    const auto listed = ListCaptureAdapters(error);
    ASSERT_TRUE(listed) << error;
    ASSERT_EQ(listed->size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ((*listed)[i].Name, names[i]) << "the driver's order";
}

TEST(AdapterList, OnlyNetworkAdaptersAreListedAndTheOtherSourcesCounted) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    std::string error;
    std::size_t leftOut = 99;
    const auto listed = ListCaptureAdapters(error, &leftOut);
    ASSERT_TRUE(listed) << error;
    for (const TAdapterEntry& adapter : *listed)
        EXPECT_TRUE(adapter.Name == "any" || if_nametoindex(adapter.Name.c_str()) != 0)
            << adapter.Name << " is no network interface";
    EXPECT_NE(std::find_if(listed->begin(), listed->end(),
                           [](const TAdapterEntry& adapter) { return adapter.Name == "any"; }),
              listed->end());

    // What libpcap itself offers: the listed ones and the counted rest, nothing else.
    const TPcapEntryPoints& pcap = *PacketDriver();
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    ASSERT_EQ(pcap.pcap_findalldevs(&devices, errbuf), 0) << errbuf;
    std::size_t all = 0;
    for (const pcap_if_t* device = devices; device != nullptr; device = device->next)
        ++all;
    pcap.pcap_freealldevs(devices);
    EXPECT_EQ(listed->size() + leftOut, all);
}

TEST(AdapterList, OnlyKernelInterfacesAndAnyAreCaptureAdapters) {
    for (const char* name : {"lo", "any"})
        EXPECT_TRUE(IsCaptureAdapter(name)) << name;
    for (const char* name : {"", "dbus-system", "dbus-session", "nflog", "nfqueue", "usbmon0",
                             "bluetooth-monitor", "murmel-none0", "lo ", "ANY", "lolololololololo"})
        EXPECT_FALSE(IsCaptureAdapter(name)) << name;
    EXPECT_FALSE(IsCaptureAdapter(std::string("lo\0x", 4))) << "a name is not cut at a zero byte";
}

TEST(AdapterList, LoopbackHardwareAddressIsZero) {
    const auto mac = ReadHardwareAddress("lo");
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(*mac, (std::array<std::uint8_t, 6>{}));
    EXPECT_FALSE(ReadHardwareAddress("murmel-no-such-adapter0").has_value());
}

TEST(PacketDriverLoad, LoadsOnceAndReportsVersions) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    EXPECT_TRUE(LoadPacketDriver());
    ASSERT_NE(PacketDriver(), nullptr);
    EXPECT_NE(PacketDriver()->pcap_next_ex, nullptr);
    EXPECT_NE(PacketDriverLibraryName(), "");
    TMonitorPcap monitor;
    EXPECT_EQ(monitor.PacketVersion().rfind("libpcap version", 0), 0u) << monitor.PacketVersion();
    EXPECT_EQ(monitor.DriverVersion().rfind("Linux", 0), 0u) << monitor.DriverVersion();
}

} // namespace
} // namespace murmel

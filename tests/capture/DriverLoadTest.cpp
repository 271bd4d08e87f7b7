// Loading the driver library by the name in MURMEL_PCAP_LIBRARY. Loading happens once per
// process, so CTest runs each suite in its own process with the variable set for it.
#include "capture/MonitorPcap.h"
#include "capture/PacketDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace murmel {
namespace {

std::string ChosenLibrary() {
    const char* name = std::getenv("MURMEL_PCAP_LIBRARY");
    return name != nullptr ? name : "";
}

// MURMEL_PCAP_LIBRARY names a library that does not exist.
TEST(MissingDriver, NothingLoadsAndTheComponentFailsCleanly) {
    ASSERT_NE(ChosenLibrary(), "") << "run with MURMEL_PCAP_LIBRARY naming a missing library";
    EXPECT_FALSE(LoadPacketDriver());
    EXPECT_FALSE(LoadPacketDriver()) << "a later call tries again, and fails again";
    EXPECT_EQ(PacketDriver(), nullptr);
    EXPECT_EQ(PacketDriverLibraryName(), "");

    TMonitorPcap monitor;
    EXPECT_TRUE(monitor.AdapterNameList().empty());
    EXPECT_TRUE(monitor.AdapterDescList().empty());
    EXPECT_EQ(monitor.MonAdapter(), "");
    EXPECT_EQ(monitor.LastError(), kCannotLoadDriver);
    EXPECT_EQ(monitor.PacketVersion(), "");

    monitor.SetMonAdapter("lo");
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_FALSE(monitor.Connected());
    monitor.SetCaptureFile("/nonexistent.pcap");
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_EQ(monitor.LastError(), kCannotLoadDriver);
    monitor.StopCapture();
    EXPECT_TRUE(monitor.WaitForEnd(0));
}

// MURMEL_PCAP_LIBRARY names a library without any of the capture entry points: it loads, every
// entry point stays unbound, and each use fails into LastError.
TEST(UnboundDriver, MissingEntryPointsFailIntoLastError) {
    ASSERT_NE(ChosenLibrary(), "") << "run with MURMEL_PCAP_LIBRARY naming a library without pcap";
    ASSERT_TRUE(LoadPacketDriver());
    EXPECT_EQ(PacketDriverLibraryName(), ChosenLibrary());
    ASSERT_NE(PacketDriver(), nullptr);
    EXPECT_EQ(PacketDriver()->pcap_findalldevs, nullptr);
    EXPECT_EQ(PacketDriver()->pcap_next_ex, nullptr);

    TMonitorPcap monitor;
    EXPECT_TRUE(monitor.AdapterNameList().empty());
    EXPECT_NE(monitor.LastError(), "");
    EXPECT_EQ(monitor.PacketVersion(), "");
    monitor.SetCaptureFile("/nonexistent.pcap");
    EXPECT_FALSE(monitor.StartCapture());
    EXPECT_EQ(monitor.LastError(), "libpcap lacks pcap_next_ex");
}

// MURMEL_PCAP_LIBRARY names the real library: only that name is tried.
TEST(ChosenDriver, LoadsTheNamedLibrary) {
    ASSERT_NE(ChosenLibrary(), "") << "run with MURMEL_PCAP_LIBRARY naming libpcap";
    ASSERT_TRUE(LoadPacketDriver());
    EXPECT_EQ(PacketDriverLibraryName(), ChosenLibrary());
    EXPECT_NE(PacketDriver()->pcap_findalldevs, nullptr);
}

// MURMEL_PCAP_LIBRARY names the stand-in without pcap_dispatch: capture.FileSourceWithoutDispatch
// runs the capture file suite through it, and this makes sure that the fallback is what it tests.
TEST(DriverWithoutDispatch, OnlyTheFrameByFrameEntryPointsAreBound) {
    ASSERT_NE(ChosenLibrary().find("without-dispatch"), std::string::npos) << ChosenLibrary();
    ASSERT_TRUE(LoadPacketDriver());
    const TPcapEntryPoints& pcap = *PacketDriver();
    EXPECT_EQ(pcap.pcap_dispatch, nullptr);
    EXPECT_EQ(pcap.pcap_breakloop, nullptr);
    EXPECT_EQ(pcap.pcap_fopen_offline, nullptr);
    EXPECT_NE(pcap.pcap_next_ex, nullptr);
    EXPECT_NE(pcap.pcap_open_offline, nullptr);
    EXPECT_NE(pcap.pcap_lib_version, nullptr);
}

} // namespace
} // namespace murmel

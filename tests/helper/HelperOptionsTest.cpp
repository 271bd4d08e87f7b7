// The helper's command line and the text of its control channel: what may run with the capture
// right is decided here, before anything is opened, so every row that must be refused is.
#include "capture/helper/HelperOptions.h"
#include "capture/helper/ControlProtocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace murmel::helper {
namespace {

THelperParse Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "murmel-capture");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return ParseHelperOptions(static_cast<int>(args.size()), argv.data());
}

std::string Shown(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "'" : " '") + arg + "'";
    return text.empty() ? "(none)" : text;
}

struct TValidCase {
    std::vector<std::string> Args;
    THelperOptions Expected;
};

TEST(HelperOptions, ValidArgumentListsGiveTheirOptions) {
    auto with = [](std::string adapter, bool promisc = false, int buffer = kDefaultBufferMiB) {
        THelperOptions options;
        options.Adapter = std::move(adapter);
        options.Promiscuous = promisc;
        options.BufferMiB = buffer;
        return options;
    };
    THelperOptions list;
    list.List = true;
    THelperOptions help;
    help.Help = true;
    THelperOptions version;
    version.Version = true;
    const TValidCase cases[] = {
        {{"-i", "lo"}, with("lo")},
        {{"-i", "eth0", "--promisc"}, with("eth0", true)},
        {{"--promisc", "-i", "any"}, with("any", true)},
        {{"-i", "lo", "--buffer-size", "1"}, with("lo", false, 1)},
        {{"--buffer-size", "256", "-i", "wlp2s0"}, with("wlp2s0", false, 256)}, // the largest
        {{"-i", "abcdefghijklmno"}, with("abcdefghijklmno")}, // 15 bytes: the longest name
        {{"-i", "br-1.100:x"}, with("br-1.100:x")},
        {{"--list"}, list},
        {{"-h"}, help},
        {{"--help"}, help},
        {{"--version"}, version},
        {{"-i", "lo", "--version"},
         [] { // answered before anything is opened
             THelperOptions options;
             options.Version = true;
             options.Adapter = "lo";
             return options;
         }()},
        {{"--help", "-i", "lo", "--list"},
         [] { // help wins over what would be a conflict
             THelperOptions options;
             options.Help = true;
             options.List = true;
             options.Adapter = "lo";
             return options;
         }()},
    };
    for (const TValidCase& c : cases) {
        SCOPED_TRACE(Shown(c.Args));
        const THelperParse parsed = Parse(c.Args);
        ASSERT_EQ(parsed.Error, "");
        EXPECT_EQ(parsed.Options.Adapter, c.Expected.Adapter);
        EXPECT_EQ(parsed.Options.Promiscuous, c.Expected.Promiscuous);
        EXPECT_EQ(parsed.Options.BufferMiB, c.Expected.BufferMiB);
        EXPECT_EQ(parsed.Options.List, c.Expected.List);
        EXPECT_EQ(parsed.Options.Help, c.Expected.Help);
        EXPECT_EQ(parsed.Options.Version, c.Expected.Version);
    }
}

struct TInvalidCase {
    std::vector<std::string> Args;
    std::string Error; // a part of the message
};

TEST(HelperOptions, InvalidArgumentListsAreRefusedWithTheirReason) {
    const std::string sixteen = "abcdefghijklmnop";
    const TInvalidCase cases[] = {
        {{}, "give -i ADAPTER or --list"},
        {{"--promisc"}, "give -i ADAPTER or --list"},
        {{"--buffer-size", "8"}, "give -i ADAPTER or --list"},
        {{"-i"}, "-i needs a value"},
        {{"-i", "lo", "--buffer-size"}, "--buffer-size needs a value"},
        {{"-i", ""}, kNotAnAdapter},
        {{"-i", sixteen}, kNotAnAdapter},
        {{"-i", "a/b"}, kNotAnAdapter},
        {{"-i", "../lo"}, kNotAnAdapter},
        {{"-i", "."}, kNotAnAdapter},
        {{"-i", ".."}, kNotAnAdapter},
        {{"-i", "a b"}, kNotAnAdapter},
        {{"-i", "a\tb"}, kNotAnAdapter},
        {{"-i", "lo\n"}, kNotAnAdapter},
        {{"-i", "\x7f"}, kNotAnAdapter},
        {{"-i", "caf\xc3\xa9"}, kNotAnAdapter},
        {{"-i", "lo", "-i", "eth0"}, "give -i once"},
        {{"-i", "lo", "-i", "lo"}, "give -i once"},
        {{"-i", "lo", "--buffer-size", "8", "--buffer-size", "256"}, "give --buffer-size once"},
        {{"--buffer-size", "8", "-i", "lo", "--buffer-size", "8"}, "give --buffer-size once"},
        {{"-i", "lo", "--buffer-size", "0", "--buffer-size", "8"}, "--buffer-size takes a whole"},
        {{"-i", "lo", "--buffer-size", "0"}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", "257"},
         "--buffer-size takes a whole number of MiB from 1 to 256"},
        {{"-i", "lo", "--buffer-size", "1024"}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", "-1"}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", "+8"}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", " 8"}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", "8M"}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", ""}, "--buffer-size takes a whole number"},
        {{"-i", "lo", "--buffer-size", "99999999999999999999"}, "--buffer-size takes a whole"},
        {{"--list", "-i", "lo"}, "--list takes no other option"},
        {{"-i", "lo", "--list"}, "--list takes no other option"},
        {{"--list", "--promisc"}, "--list takes no other option"},
        {{"--list", "--buffer-size", "8"}, "--list takes no other option"},
        // Nothing that would name a file or code to load is taken.
        {{"-i", "lo", "-w", "/tmp/out.pcap"}, "unknown argument -w"},
        {{"-r", "/etc/shadow"}, "unknown argument -r"},
        {{"-i", "lo", "--library", "/tmp/x.so"}, "unknown argument --library"},
        {{"-ilo"}, "unknown argument -ilo"},
        {{"--list=1"}, "unknown argument --list=1"},
        {{"lo"}, "unknown argument lo"},
        {{"-i", "lo", "--help=x"}, "unknown argument --help=x"},
    };
    for (const TInvalidCase& c : cases) {
        SCOPED_TRACE(Shown(c.Args));
        const THelperParse parsed = Parse(c.Args);
        EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << "error: " << parsed.Error;
    }
}

TEST(HelperOptions, AnUnknownArgumentIsEchoedShortAndWithoutControlCharacters) {
    const THelperParse escape = Parse({"\x1b[2J\x1b]0;title\x07"});
    EXPECT_EQ(escape.Error, "unknown argument ?[2J?]0;title?");

    const THelperParse longer = Parse({std::string(1000, 'x')});
    EXPECT_EQ(longer.Error, "unknown argument " + std::string(64, 'x') + "...");
}

TEST(HelperOptions, ARefusedNameIsSaidAsNoAdapterWithTheNameShownSafely) {
    // libpcap's Bluetooth monitor: longer than a kernel interface's name may be.
    EXPECT_EQ(Parse({"-i", "bluetooth-monitor"}).Error,
              "bluetooth-monitor: not a network adapter of this computer");
    EXPECT_EQ(Parse({"-i", "a\x1b]0;x\x07"}).Error,
              "a?]0;x?: not a network adapter of this computer");
}

TEST(HelperOptions, AdapterNamesFollowTheSystemsRules) {
    for (const char* name : {"lo", "eth0", "any", "enp0s31f6", "wlan0.5", "veth-a_b@c", "x"})
        EXPECT_TRUE(IsValidAdapterName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "/", "lo ", " lo", "abcdefghijklmnop", "\xff"})
        EXPECT_FALSE(IsValidAdapterName(name)) << name;
}

TEST(ControlProtocol, FilterExpressionsAreBoundedPrintableAscii) {
    EXPECT_TRUE(IsValidFilterExpression(""));
    EXPECT_TRUE(IsValidFilterExpression("tcp port 6112 and not (host 10.0.0.1)"));
    EXPECT_TRUE(IsValidFilterExpression(std::string(kMaxFilterLength, '~')));
    EXPECT_FALSE(IsValidFilterExpression(std::string(kMaxFilterLength + 1, 'a')));
    for (const char* bad : {"tcp\n", "udp\rport 1", "tcp\tport 1", "\x7f", "ip\x01", "caf\xc3\xa9"})
        EXPECT_FALSE(IsValidFilterExpression(bad)) << bad;
}

TEST(ControlProtocol, StatsReportsReadBackAsTheirCounters) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const TKernelCounters counters : {TKernelCounters{0, 0, 0}, TKernelCounters{5, 2, 1},
                                           TKernelCounters{kMax, kMax - 1, 4294967296}}) {
        const std::string line = FormatStatsReport(counters);
        const std::string prefix = std::string(kReportPrefix) + std::string(kStatsReport);
        ASSERT_EQ(line.substr(0, prefix.size()), prefix);
        const auto read = ParseStatsReport(std::string_view(line).substr(prefix.size()));
        ASSERT_TRUE(read.has_value()) << line;
        EXPECT_EQ(read->Received, counters.Received);
        EXPECT_EQ(read->Dropped, counters.Dropped);
        EXPECT_EQ(read->InterfaceDropped, counters.InterfaceDropped);
    }
}

TEST(ControlProtocol, MalformedStatsReportsAreNotCounters) {
    for (const char* text : {
             "",
             "5 received",
             "5 received, 2 dropped by the kernel",
             "5 received, 2 dropped by the kernel, 1 dropped by the interface ",
             "5 received, 2 dropped by the kernel, 1 dropped by the interface, 7 more",
             " 5 received, 2 dropped by the kernel, 1 dropped by the interface",
             "-1 received, 2 dropped by the kernel, 1 dropped by the interface",
             "+5 received, 2 dropped by the kernel, 1 dropped by the interface",
             "5 received, x dropped by the kernel, 1 dropped by the interface",
             "5 received,  2 dropped by the kernel, 1 dropped by the interface",
             "5 received, 2 dropped by the kernel, 18446744073709551616 dropped by the interface",
             "5 frames received, 2 dropped by the kernel, 1 dropped by the interface",
         })
        EXPECT_FALSE(ParseStatsReport(text).has_value()) << "'" << text << "'";
}

} // namespace
} // namespace murmel::helper

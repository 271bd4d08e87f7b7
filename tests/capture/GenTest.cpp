// The frame generator: the random mix and its chat stream, the script language, and the command
// line. Frames are read back through the capture's own record builder or capture component.
#include "capture/MonitorPcap.h"
#include "capture/PacketBuilder.h"
#include "capture/PacketDriver.h"
#include "cli/gen/GenCommand.h"
#include "cli/gen/GenScript.h"
#include "cli/gen/MixGenerator.h"
#include "platform/CodePage.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/platform/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace murmel {
namespace {

using namespace gen;

TPacketInfo RecordOf(const TCraftedFrame& frame) {
    TPacketInfo record;
    EXPECT_TRUE(BuildPacketInfo(frame.LinkType, frame.Bytes.data(),
                                static_cast<std::uint32_t>(frame.Bytes.size()), frame.WireLen,
                                frame.Time, 0, {}, record));
    return record;
}

std::vector<std::string> SplitLines(std::string_view payload) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < payload.size()) {
        const std::size_t end = payload.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(payload.substr(start));
            break;
        }
        lines.emplace_back(payload.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

TEST(Marker, IsFoundInAnyLetterCase) {
    for (std::string_view text : {"CHAT_", "chat_", "cHaT_", "xxChat_yy", "CHATCHAT_"})
        EXPECT_TRUE(ContainsMarker(text)) << text;
    for (std::string_view text : {"", "CHAT", "CHAT-", "CH AT_",
                                  "\xC3\x88"
                                  "AT_",
                                  "CHAT\0_"})
        EXPECT_FALSE(ContainsMarker(text)) << text;
}

TEST(Marker, BreakingLeavesNoneAndKeepsTheLength) {
    for (std::string text : {"chat_CHAT_ChAt_", "CHAT_CHAT_", "xCHATCHAT_y", "CHAT_"}) {
        std::string broken = text;
        BreakMarkers(reinterpret_cast<std::uint8_t*>(broken.data()), broken.size());
        EXPECT_FALSE(ContainsMarker(broken)) << text << " -> " << broken;
        EXPECT_EQ(broken.size(), text.size());
    }
    std::string clean = "no marker here";
    BreakMarkers(reinterpret_cast<std::uint8_t*>(clean.data()), clean.size());
    EXPECT_EQ(clean, "no marker here");
}

struct TMixCase {
    std::uint64_t Frames;
    double Share;
    std::uint16_t Port;
    std::uint32_t Seed;
};

class Mix : public ::testing::TestWithParam<TMixCase> {};

// Reads every frame as the capture would and checks the chat stream and everything else.
TEST_P(Mix, ChatStreamHasItsShareAndTheMarkerNowhereElse) {
    const TMixCase c = GetParam();
    TMixOptions options;
    options.Frames = c.Frames;
    options.ChatShare = c.Share;
    options.ChatPort = c.Port;
    options.Seed = c.Seed;
    TMixGenerator generator(options);
    const TCodePage codePage(949);

    std::map<TMixKind, std::uint64_t> kinds;
    std::uint64_t frames = 0, chatFrames = 0, chatLines = 0, printLines = 0;
    std::uint32_t nextChatSeq = 0;
    TCraftedFrame frame;
    while (generator.Next(frame)) {
        ++frames;
        ++kinds[generator.LastKind()];
        ASSERT_EQ(frame.LinkType, 1);
        ASSERT_GE(frame.Bytes.size(), 60u) << "Ethernet's shortest frame";
        const TPacketInfo record = RecordOf(frame);
        if (generator.LastKind() != TMixKind::Chat) {
            ASSERT_FALSE(ContainsMarker(record.Payload)) << "frame " << frames - 1;
            ASSERT_NE(record.SourcePort, c.Port) << "only the chat stream comes from the chat port";
            continue;
        }
        const std::uint32_t seq = (std::uint32_t{frame.Bytes[38]} << 24) |
                                  (std::uint32_t{frame.Bytes[39]} << 16) |
                                  (std::uint32_t{frame.Bytes[40]} << 8) | frame.Bytes[41];
        if (chatFrames > 0) {
            EXPECT_EQ(seq, nextChatSeq) << "the stream's sequence numbers follow its bytes";
        }
        nextChatSeq = seq + static_cast<std::uint32_t>(record.PayloadLen);
        ++chatFrames;
        ASSERT_EQ(record.IpProtocol, 6);
        ASSERT_EQ(record.SourcePort, c.Port);
        ASSERT_GT(record.PayloadLen, 0);
        if (chatFrames == 1) {
            EXPECT_EQ(record.Payload.substr(0, 11), "CHAT_LOGIN ")
                << "the stream begins with its marker";
            EXPECT_EQ(generator.Summary().FirstChatFrame, frames - 1);
        }
        for (const std::string& line : SplitLines(record.Payload)) {
            ++chatLines;
            ASSERT_GE(line.size(), 2u);
            ASSERT_EQ(line.substr(line.size() - 2), "\r\n") << line;
            const std::string utf8 = codePage.ToUtf8(line);
            EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos)
                << "valid code page 949: " << utf8;
            if (line.rfind("CHAT_PRINT_MSG ", 0) != 0)
                continue;
            ++printLines;
            // Ten blank-ended fields, then a field ended by "--" and the message.
            std::istringstream words(line.substr(0, line.find("--")));
            std::vector<std::string> fields;
            for (std::string word; words >> word;)
                fields.push_back(word);
            ASSERT_EQ(fields.size(), 11u) << utf8;
            EXPECT_NE(line.find("--"), std::string::npos);
        }
    }
    EXPECT_EQ(frames, c.Frames);
    const auto expectedChat =
        static_cast<std::uint64_t>(static_cast<double>(c.Frames) * c.Share + 0.5);
    EXPECT_EQ(chatFrames, expectedChat);
    EXPECT_EQ(generator.Summary().ChatFrames, chatFrames);
    EXPECT_EQ(generator.Summary().ChatLines, chatLines);
    if (chatFrames > 3) {
        EXPECT_GT(printLines, 0u);
    }
    if (c.Frames >= 10000) {
        for (TMixKind kind :
             {TMixKind::TcpIn, TMixKind::TcpOut, TMixKind::Udp, TMixKind::Icmp, TMixKind::Arp})
            EXPECT_GT(kinds[kind], c.Frames / 50) << "every kind of traffic is in the mix";
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, Mix,
                         ::testing::Values(TMixCase{100000, 0.0, 7777, 1},
                                           TMixCase{100000, 0.05, 7777, 2},
                                           TMixCase{20000, 0.5, 443, 3}, TMixCase{2000, 1.0, 53, 4},
                                           TMixCase{10, 0.25, 7777, 5}, TMixCase{0, 0.5, 7777, 6},
                                           TMixCase{1, 0.001, 7777, 7}));

TEST(MixFile, SameSeedSameFileAndTheCaptureReadsIt) {
    if (!LoadPacketDriver())
        GTEST_SKIP() << "libpcap is not installed";
    test::TTempDir dir;
    TMixOptions options;
    options.Frames = 5000;
    options.ChatShare = 0.1;
    TMixSummary summary;
    std::string error;
    ASSERT_TRUE(WriteMix(options, dir.File("a.pcapng"), TFileFormat::PcapNg, summary, error))
        << error;
    ASSERT_TRUE(WriteMix(options, dir.File("b.pcapng"), TFileFormat::PcapNg, summary, error))
        << error;
    EXPECT_EQ(test::ReadBytes(dir.File("a.pcapng")), test::ReadBytes(dir.File("b.pcapng")));
    options.Seed = 2;
    ASSERT_TRUE(WriteMix(options, dir.File("c.pcapng"), TFileFormat::PcapNg, summary, error))
        << error;
    EXPECT_NE(test::ReadBytes(dir.File("a.pcapng")), test::ReadBytes(dir.File("c.pcapng")));

    TMonitorPcap monitor;
    test::TRecordCollector collector;
    monitor.OnPacketEvent = collector.Event();
    monitor.SetCaptureFile(dir.File("c.pcapng"));
    ASSERT_TRUE(monitor.StartCapture()) << monitor.LastError();
    ASSERT_TRUE(monitor.WaitForEnd(10000));
    EXPECT_EQ(monitor.LastError(), "");
    EXPECT_EQ(collector.Count(), 5000u);
    std::uint64_t chat = 0;
    for (const test::TKeptRecord& record : collector.Records())
        chat += record.Info.SourcePort == options.ChatPort && record.Info.IpProtocol == 6;
    EXPECT_EQ(chat, 500u);
}

TEST(MixFile, UnwritablePathFails) {
    TMixSummary summary;
    std::string error;
    EXPECT_FALSE(WriteMix({}, "/nonexistent-dir/x.pcap", TFileFormat::Pcap, summary, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.pcap"), std::string::npos) << error;
}

// A time stamp either file form cannot hold is refused, never written wrapped: pcap keeps 32 bits
// of seconds, pcapng 64 bits of microseconds; the top of each is written and read back whole.
TEST(CaptureFile, TimeStampsBeyondTheFormAreRefused) {
    test::TTempDir dir;
    const TCraftedFrame frame = BuildFrame(TFrameSpec{});
    const std::pair<TFileFormat, std::vector<std::pair<timeval, bool>>> cases[] = {
        {TFileFormat::Pcap, {{{0xFFFFFFFF, 999999}, true}, {{0x100000000, 0}, false}}},
        {TFileFormat::PcapNg,
         {{{18446744073709, 551615}, true},
          {{18446744073709, 551616}, false},
          {{18446744073710, 0}, false}}},
    };
    for (const auto& [format, stamps] : cases) {
        for (const auto& [stamp, fits] : stamps) {
            SCOPED_TRACE(testing::Message() << (format == TFileFormat::Pcap ? "pcap " : "pcapng ")
                                            << stamp.tv_sec << "." << stamp.tv_usec);
            TCaptureFileWriter writer;
            ASSERT_TRUE(writer.Open(dir.File("t"), frame.LinkType, format)) << writer.Error();
            TCraftedFrame stamped = frame;
            stamped.Time = stamp;
            EXPECT_EQ(writer.Write(stamped), fits);
            if (!fits) {
                EXPECT_NE(writer.Error().find("does not fit"), std::string::npos) << writer.Error();
            }
            writer.Close();
        }
    }
}

TScript Parse(std::string_view text) {
    TScript script;
    std::string error;
    EXPECT_TRUE(ParseScript(text, "test", script, error)) << error;
    return script;
}

TEST(Script, FramesComeOutExactly) {
    const TScript script = Parse(R"(# a comment line
time 1704067200.5
step 0.25
tcp src=10.1.1.1:7777 dst=10.2.2.2:5000 text="CHAT_LOGIN 0 무르멜\r\n" # a trailing comment
tcp src=10.1.1.1:7777 dst=10.2.2.2:5000 text="a b" hex="00 ff" fill=3:z
udp src=10.1.1.1 sport=53 dst=10.2.2.2:40000 hex="DE:AD"
icmp src=10.3.3.3 dst=10.4.4.4 icmp-type=0 text="ping"
ip proto=47 text="gre"
tcp flags=A pad=60
arp src=10.0.0.9 dst=10.0.0.1 op=2
ether type=0x88b5 text="\x01\x02" vlan=7
tcp text="x" cut=40 wirelen=1500
)");
    ASSERT_EQ(script.LinkType, 1);
    ASSERT_EQ(script.Frames.size(), 9u);
    std::vector<TPacketInfo> records;
    for (const TCraftedFrame& frame : script.Frames)
        records.push_back(RecordOf(frame));

    EXPECT_EQ(records[0].SourcePort, 7777u);
    EXPECT_EQ(records[0].DestPort, 5000u);
    EXPECT_EQ(records[0].TcpOffsetFlags, 0x5018);
    EXPECT_EQ(records[0].Payload, "CHAT_LOGIN 0 \xB9\xAB\xB8\xA3\xB8\xE1\r\n") << "code page 949";
    EXPECT_EQ(script.Frames[0].Time.tv_sec, 1704067200);
    EXPECT_EQ(script.Frames[0].Time.tv_usec, 500000);
    EXPECT_EQ(script.Frames[1].Time.tv_sec, 1704067200);
    EXPECT_EQ(script.Frames[1].Time.tv_usec, 750000);
    EXPECT_EQ(script.Frames[2].Time.tv_sec, 1704067201);
    EXPECT_EQ(records[1].Payload, std::string("a b\x00\xFFzzz", 8));
    auto seqOf = [&](std::size_t i) {
        const auto& b = script.Frames[i].Bytes;
        return (std::uint32_t{b[38]} << 24) | (std::uint32_t{b[39]} << 16) |
               (std::uint32_t{b[40]} << 8) | b[41];
    };
    EXPECT_EQ(seqOf(1), seqOf(0) + records[0].Payload.size())
        << "the flow's sequence number follows its bytes";

    EXPECT_EQ(records[2].IpProtocol, 17);
    EXPECT_EQ(records[2].SourcePort, 53u);
    EXPECT_EQ(records[2].DestPort, 40000u);
    EXPECT_EQ(records[2].Payload, "\xDE\xAD");
    EXPECT_EQ(records[3].IpProtocol, 1);
    EXPECT_EQ(records[3].IcmpMsgType, 0);
    EXPECT_EQ(records[3].PayloadLen, 12);
    EXPECT_EQ(records[4].IpProtocol, 47);
    EXPECT_EQ(records[4].PayloadLen, 0);
    EXPECT_EQ(records[5].TcpOffsetFlags, 0x5010);
    EXPECT_EQ(records[5].FrameLen, 60);
    EXPECT_EQ(records[5].SourcePort, 40000u) << "the default ports";
    EXPECT_EQ(records[5].DestPort, 80u);
    EXPECT_EQ(records[6].EtherType, 0x0806);
    // The tag as written, and the record read behind it.
    const auto& tagged = script.Frames[7].Bytes;
    ASSERT_GE(tagged.size(), 18u);
    EXPECT_EQ(std::vector<std::uint8_t>(tagged.begin() + 12, tagged.begin() + 18),
              (std::vector<std::uint8_t>{0x81, 0x00, 0x00, 0x07, 0x88, 0xB5}));
    EXPECT_EQ(records[7].EtherType, 0x88B5);
    EXPECT_EQ(records[7].Payload, std::string("\x01\x02", 2));
    EXPECT_EQ(script.Frames[8].Bytes.size(), 40u);
    EXPECT_EQ(records[8].FrameLen, 1500);
}

TEST(Script, LinkTypesDefaultsCountAndIpv6) {
    const TScript script = Parse(R"(link sll2
defaults src=192.168.5.5:7000 dst=192.168.5.6:8000 smac=02:11:22:33:44:55
tcp text="ab" count=3
udp dst=[fe80::2]:547 src=[fe80::1]:546 text="v6"
tcp dport=9 flags=FS seq=100
tcp dport=9 text="q"
)");
    EXPECT_EQ(script.LinkType, 276);
    ASSERT_EQ(script.Frames.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        const TPacketInfo record = RecordOf(script.Frames[i]);
        EXPECT_EQ(record.SourcePort, 7000u);
        EXPECT_EQ(record.DestPort, 8000u);
        EXPECT_EQ(record.Payload, "ab");
        EXPECT_EQ(record.SourceMac, (TMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    }
    const TPacketInfo v6 = RecordOf(script.Frames[3]);
    EXPECT_EQ(v6.EtherType, 0x86DD);
    EXPECT_EQ(v6.IpProtocol, 17);
    EXPECT_EQ(v6.Payload, "v6");
    // SYN and FIN each take one sequence number.
    const auto& syn = script.Frames[4].Bytes;
    const auto& next = script.Frames[5].Bytes;
    const std::size_t seqAt = 20 + 20 + 4;
    EXPECT_EQ(syn[seqAt + 3], 100);
    EXPECT_EQ(next[seqAt + 3], 101);

    for (auto [name, type] :
         {std::pair{"ethernet", 1}, std::pair{"sll", 113}, std::pair{"raw", 101},
          std::pair{"null", 0}, std::pair{"loop", 108}, std::pair{"ipv4", 228},
          std::pair{"ipv6", 229}, std::pair{"147", 147}}) {
        const TScript linked = Parse(std::string("link ") + name + "\nudp text=\"x\"\n");
        EXPECT_EQ(linked.LinkType, type) << name;
        ASSERT_EQ(linked.Frames.size(), 1u);
        EXPECT_EQ(linked.Frames[0].LinkType, type) << name;
    }
}

// Relative sequence numbers for retransmissions and reordering, count=N frames that follow each
// other, and IPv6 extension headers in front of the transport.
TEST(Script, SequenceNumbersAndIpv6ExtensionHeaders) {
    const TScript script = Parse("defaults src=10.0.0.1:7777 dst=10.0.0.2:5000\n"
                                 "tcp seq=100 text=\"abcd\"\n"
                                 "tcp seq=-2 text=\"cd\"\n"
                                 "tcp seq=+3 text=\"xy\" count=2\n"
                                 "tcp text=\"end\"\n"
                                 "tcp src=[2001:db8::1]:7777 dst=[2001:db8::2]:5000 "
                                 "ext6=hop,rt,frag:0:more,dst text=\"v6\"\n"
                                 "tcp src=[2001:db8::1]:7777 dst=[2001:db8::2]:5000 "
                                 "ext6=frag:3 text=\"later\"\n");
    ASSERT_EQ(script.Frames.size(), 7u);
    std::vector<std::uint32_t> seqs;
    for (int i = 0; i < 5; ++i)
        seqs.push_back(RecordOf(script.Frames[i]).TcpSeq);
    // A retransmission leaves the flow's end where it is; the early segments move it on.
    EXPECT_EQ(seqs, (std::vector<std::uint32_t>{100, 102, 107, 109, 111}));
    const TPacketInfo v6 = RecordOf(script.Frames[5]);
    EXPECT_EQ(v6.IpProtocol, 6);
    EXPECT_EQ(v6.SourcePort, 7777u);
    EXPECT_EQ(v6.Payload, "v6");
    EXPECT_EQ(script.Frames[5].Bytes.size(), 14u + 40 + 4 * 8 + 20 + 2);
    const TPacketInfo later = RecordOf(script.Frames[6]);
    EXPECT_EQ(later.SourcePort, 0u);
    EXPECT_TRUE(later.Payload.empty());
}

// IPv4 fragments: frag=OFFSET[:more] sets the header's offset and more-fragments flag in place of
// "don't fragment"; the bytes behind it are written as given (a later fragment's look like the
// transport header they are not).
TEST(Script, Ipv4Fragments) {
    const TScript script = Parse("defaults src=10.0.0.1:7777 dst=10.0.0.2:5000\n"
                                 "udp text=\"whole\"\n"
                                 "udp id=9 frag=0:more text=\"first\"\n"
                                 "udp id=9 frag=185 text=\"later\"\n"
                                 "ip proto=17 frag=8191:more hex=\"1E61\"\n");
    ASSERT_EQ(script.Frames.size(), 4u);
    auto flagsOffset = [&](std::size_t i) {
        const auto& bytes = script.Frames[i].Bytes;
        return static_cast<std::uint16_t>(bytes[14 + 6] << 8 | bytes[14 + 7]);
    };
    EXPECT_EQ(flagsOffset(0), 0x4000) << "don't fragment";
    EXPECT_EQ(flagsOffset(1), 0x2000);
    EXPECT_EQ(flagsOffset(2), 185);
    EXPECT_EQ(flagsOffset(3), 0x2000 | 8191);
    const TPacketInfo first = RecordOf(script.Frames[1]);
    EXPECT_EQ(first.SourcePort, 7777u);
    EXPECT_EQ(first.Payload, "first");
    EXPECT_FALSE(first.LaterFragment);
    const TPacketInfo later = RecordOf(script.Frames[2]);
    EXPECT_EQ(later.SourcePort, 0u);
    EXPECT_TRUE(later.Payload.empty());
    EXPECT_TRUE(later.LaterFragment);
    EXPECT_EQ(script.Frames[2].Bytes.size(), 14u + 20 + 8 + 5) << "the UDP bytes are there";
}

TEST(Script, ErrorsNameTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"tcp\nfrob x=1\n", "test:2: unknown frame kind or setting 'frob'"},
        {"tcp colour=red", "test:1: unknown key 'colour'"},
        {"tcp sport=70000", "test:1: bad value for 'sport': '70000' (0 to 65535)"},
        {"tcp src=10.0.0.300", "test:1: bad address for 'src': '10.0.0.300'"},
        {"tcp text=\"open", "test:1: the quote of 'text' is not closed"},
        {"tcp text=\"a\"b", "test:1: a blank must follow the quoted value of 'text'"},
        {"tcp hex=\"abc\"", "test:1: 'hex' holds an odd number of hex digits"},
        {"tcp hex=zz", "test:1: bad hex digit 'z' in 'hex'"},
        {"tcp text=\"\\q\"", "test:1: unknown escape '\\q' in a text"},
        {"tcp text=\"\\x4\"", "test:1: \\x in a text needs two hex digits"},
        {"tcp flags=SYN", "test:1: bad TCP flag 'Y' (letters FSRPAUEC)"},
        {"tcp\nlink sll", "test:2: 'link' must come before the first frame"},
        {"link token-ring", "test:1: unknown link type 'token-ring'"},
        {"time 12.1234567", "test:1: bad fraction for time: '12.1234567' (up to 6 digits)"},
        {"defaults text=\"x\"", "test:1: 'text' belongs to a frame, not to the defaults"},
        {"tcp sport", "test:1: 'sport' needs a value (sport=...)"},
        {"=5", "test:1: a value without a key"},
        {"codepage 437", "test:1: unknown code page '437'"},
        {"tcp smac=02:00:00:00:00", "test:1: bad hardware address for 'smac': '02:00:00:00:00'"},
        {"step", "test:1: 'step' takes one value"},
        {"tcp ext6=frog", "test:1: unknown extension header 'frog' (hop, rt, dst, frag)"},
        {"tcp ext6=frag:9000", "test:1: bad value for the offset of 'frag': '9000' (0 to 8191)"},
        {"udp frag=8192", "test:1: bad value for the offset of 'frag': '8192' (0 to 8191)"},
        {"udp frag=:more", "test:1: bad value for the offset of 'frag': '' (0 to 8191)"},
        {"udp net=ipv6 frag=1",
         "test:1: 'frag' is an IPv4 field; IPv6 fragments are ext6=frag:OFFSET[:more]"},
        {"tcp seq=-x", "test:1: bad value for 'seq': 'x' (0 to 4294967295)"},
        {"udp fill=262144 count=5000",
         "test:1: a script makes at most 1000000 frames and 1024 MiB; use "
         "'murmel-gen mix' for load"},
    };
    for (const auto& [text, expected] : cases) {
        TScript script;
        std::string error;
        EXPECT_FALSE(ParseScript(text, "test", script, error)) << text;
        EXPECT_EQ(error, expected) << text;
    }
}

TEST(Script, FixtureChatSessionLocksOnAndDecodes) {
    const std::string text = test::ReadBytes(MURMEL_TEST_DATA "/chat-session.gscript");
    ASSERT_FALSE(text.empty());
    TScript script;
    std::string error;
    ASSERT_TRUE(ParseScript(text, "chat-session.gscript", script, error)) << error;
    ASSERT_EQ(script.Frames.size(), 10u);
    std::size_t fromServer = 0;
    for (const TCraftedFrame& frame : script.Frames) {
        const TPacketInfo record = RecordOf(frame);
        if (record.SourcePort == 7777 && record.PayloadLen > 0)
            ++fromServer;
    }
    EXPECT_EQ(fromServer, 5u);
    // Unless given, a segment acknowledges what the other direction has sent so far.
    const auto& ack = script.Frames[6].Bytes;
    EXPECT_EQ((std::uint32_t{ack[42]} << 24) | (std::uint32_t{ack[43]} << 16) |
                  (std::uint32_t{ack[44]} << 8) | ack[45],
              5001u + 21 + 84 + 67);
    EXPECT_TRUE(ContainsMarker(RecordOf(script.Frames[2]).Payload))
        << "the first data carries the marker";
}

class Command : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int code = RunGenCommand(args, out, err);
        FOut = Contents(out);
        FErr = Contents(err);
        return code;
    }
    static std::string Contents(std::FILE* file) {
        std::rewind(file);
        std::string text;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, got);
        std::fclose(file);
        return text;
    }
    test::TTempDir FDir;
    std::string FOut, FErr;
};

TEST_F(Command, MixAndScriptWriteTheirFiles) {
    const std::string mix = FDir.File("mix.pcapng");
    ASSERT_EQ(Run({"mix", "--frames", "300", "--chat-share", "0.1", "--chat-port", "6000", "--seed",
                   "9", "-o", mix}),
              0)
        << FErr;
    EXPECT_NE(FErr.find("300 frames, 30 of them chat"), std::string::npos) << FErr;
    const std::string bytes = test::ReadBytes(mix);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "\x0A\x0D\x0D\x0A") << "pcapng by the name";

    const std::string script = FDir.File("s.gscript");
    test::WriteBytes(script, "udp text=\"hi\"\nudp text=\"ho\"\n");
    const std::string out = FDir.File("s.out");
    ASSERT_EQ(Run({"script", script, "-o", out, "--format", "pcap"}), 0) << FErr;
    const std::string pcap = test::ReadBytes(out);
    ASSERT_GE(pcap.size(), 24u);
    EXPECT_EQ(pcap.substr(0, 4), "\xD4\xC3\xB2\xA1");
    EXPECT_EQ(pcap.size(), 24u + 2 * (16 + 44))
        << "two frames, exactly as described: no padding unless asked";
}

TEST_F(Command, BadUsageAndFailuresAreReported) {
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"frobnicate"}), 2);
    EXPECT_NE(FErr.find("unknown command 'frobnicate'"), std::string::npos) << FErr;
    EXPECT_EQ(Run({"mix"}), 2);
    EXPECT_NE(FErr.find("-o FILE is missing"), std::string::npos) << FErr;
    EXPECT_EQ(Run({"mix", "--frames", "-3", "-o", "x"}), 2);
    EXPECT_EQ(Run({"mix", "--chat-share", "1.5", "-o", "x"}), 2);
    EXPECT_EQ(Run({"mix", "--chat-share", "nan", "-o", "x"}), 2);
    EXPECT_EQ(Run({"mix", "--chat-port", "0", "-o", "x"}), 2);
    EXPECT_EQ(Run({"mix", "--format", "cap", "-o", "x"}), 2);
    EXPECT_EQ(Run({"mix", "--frames"}), 2);
    EXPECT_NE(FErr.find("--frames needs a value"), std::string::npos) << FErr;
    EXPECT_EQ(Run({"script", "-o", "x"}), 2);
    EXPECT_FALSE(std::filesystem::exists("x"));

    EXPECT_EQ(Run({"mix", "--frames", "5", "-o", "/nonexistent-dir/x.pcap"}), 1);
    EXPECT_NE(FErr.find("/nonexistent-dir/x.pcap: cannot create"), std::string::npos) << FErr;
    EXPECT_EQ(Run({"script", FDir.File("missing.gscript"), "-o", FDir.File("x.pcap")}), 1);
    EXPECT_NE(FErr.find("missing.gscript: cannot open"), std::string::npos) << FErr;
    const std::string bad = FDir.File("bad.gscript");
    test::WriteBytes(bad, "tcp\ntcp sport=x\n");
    EXPECT_EQ(Run({"script", bad, "-o", FDir.File("x.pcap")}), 1);
    EXPECT_NE(FErr.find("bad.gscript:2: bad value for 'sport'"), std::string::npos) << FErr;

    EXPECT_EQ(Run({"help"}), 0);
    EXPECT_NE(FOut.find("Usage: murmel-gen mix"), std::string::npos);
    EXPECT_EQ(Run({"help", "script"}), 0);
    EXPECT_NE(FOut.find("count=N"), std::string::npos);
}

} // namespace
} // namespace murmel

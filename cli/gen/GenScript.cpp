#include "cli/gen/GenScript.h"

#include "core/ProtocolNumbers.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace murmel::gen {
namespace {

const char kHelp[] =
    "A script describes one capture file, one line per frame or setting; '#' starts a comment.\n"
    "Settings:\n"
    "  link NAME|NUMBER   the link type, before the first frame: ethernet (default), sll, sll2,\n"
    "                     raw, null, loop, ipv4, ipv6, or a number (frames are then Ethernet)\n"
    "  codepage N         text=\"...\" is written in this code page (default 949)\n"
    "  time SECONDS[.US]  the time stamp of the next frame, seconds since 1970 UTC\n"
    "                     (default 1704067200, 2024-01-01)\n"
    "  step SECONDS[.US]  added to the time after each frame (default 0.001)\n"
    "  defaults KEY=VALUE ...  keys every following frame starts from\n"
    "Frames: tcp, udp, icmp, ip (another IPv4 protocol), arp, ether (bytes behind the link\n"
    "header), each followed by KEY=VALUE pairs; a value with blanks goes in double quotes.\n"
    "  src=, dst=         IPv4 A.B.C.D[:PORT] or IPv6 [ADDR]:PORT or ADDR (default 10.0.0.1:40000\n"
    "                     and 10.0.0.2:80)\n"
    "  sport=, dport=     ports\n"
    "  smac=, dmac=       hardware addresses XX:XX:XX:XX:XX:XX\n"
    "  net=ipv4|ipv6      the network layer of tcp, udp, icmp and ip (IPv6 addresses imply ipv6)\n"
    "  flags=             TCP flags as letters FSRPAUEC or a number (default PA with data, A "
    "without)\n"
    "  seq=, ack=, win=   TCP numbers; unless given, seq follows the flow's bytes and ack the\n"
    "                     other direction's; seq=+N and seq=-N count from where the flow's\n"
    "                     bytes end (a flow's end only moves forward; count=N frames follow\n"
    "                     each other)\n"
    "  csum=right|wrong|offload|zero   the TCP/UDP/ICMP checksum: right (default), wrong, the\n"
    "                     pseudo-header-only value that checksum offload leaves, or 0\n"
    "  ipcsum=right|wrong|zero   the IPv4 header checksum\n"
    "  doff=, tcpopt=HEX  TCP data offset in words (replaces the computed one), TCP options\n"
    "  ext6=LIST          IPv6 extension headers in front of the transport, comma-separated:\n"
    "                     hop, rt, dst, frag or frag:OFFSET[:more] (OFFSET in 8-byte units)\n"
    "  ttl=, id=, ihl=, totlen=, proto=, ipopt=HEX   IPv4 header fields (ihl, totlen and proto\n"
    "                     replace the computed values)\n"
    "  frag=OFFSET[:more] an IPv4 fragment at OFFSET (8-byte units; 0 the first), more to\n"
    "                     follow or not; what follows the header is written as given, so a\n"
    "                     later fragment of tcp or udp carries bytes that look like its header\n"
    "  icmp-type=, icmp-code=, op= (ARP operation), type= (EtherType)\n"
    "  vlan=ID or vlan=OUTER,INNER   one 802.1Q tag, or an 802.1ad tag around an 802.1Q one\n"
    "                     (Ethernet and the cooked links)\n"
    "  pkttype=           Linux cooked capture packet type (0 to us, 4 outgoing)\n"
    "  family=, family-order=big|little   null/loop address family and its byte order\n"
    "  text=\"...\"         payload text, UTF-8 in the script; escapes \\r \\n \\t \\0 \\\\ \\\" "
    "\\xHH\n"
    "  hex=\"...\"          payload bytes in hex (blanks and colons are ignored)\n"
    "  fill=COUNT[:CHAR]  COUNT copies of CHAR (default '.'); text, hex and fill append in order\n"
    "  pad=N              zero bytes up to N bytes of frame (60: Ethernet's shortest)\n"
    "  cut=N              only the first N bytes are captured\n"
    "  wirelen=N          the length on the wire (default: the frame's length)\n"
    "  time=SECONDS[.US]  this frame's time stamp\n"
    "  count=N            N such frames\n";

struct TToken {
    std::string Key;
    std::string Value;
    bool HasValue = false;
    bool Quoted = false;
};

class TScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what) {
    throw TScriptError(what);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::vector<TToken> Tokenize(std::string_view line) {
    std::vector<TToken> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i >= line.size() || line[i] == '#')
            return tokens;
        TToken token;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '=' && line[i] != '#')
            token.Key += line[i++];
        if (token.Key.empty())
            Fail("a value without a key");
        if (i < line.size() && line[i] == '=') {
            token.HasValue = true;
            ++i;
            if (i < line.size() && line[i] == '"') {
                token.Quoted = true;
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    if (line[i] == '\\' && i + 1 < line.size()) {
                        token.Value += line[i++];
                        token.Value += line[i++];
                        continue;
                    }
                    if (line[i] == '"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    token.Value += line[i++];
                }
                if (!closed)
                    Fail("the quote of '" + token.Key + "' is not closed");
                if (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
                    Fail("a blank must follow the quoted value of '" + token.Key + "'");
            } else {
                while (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
                    token.Value += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
}

std::uint64_t ParseNumber(std::string_view text, std::uint64_t max, const std::string& what) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        Fail("bad value for " + what + ": '" + std::string(text) + "' (0 to " +
             std::to_string(max) + ")");
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

TBytes ParseHex(std::string_view text, const std::string& what) {
    TBytes bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\t')
            continue;
        const int digit = HexDigit(c);
        if (digit < 0)
            Fail("bad hex digit '" + std::string(1, c) + "' in " + what);
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0)
        Fail(what + " holds an odd number of hex digits");
    return bytes;
}

TMac ParseMac(std::string_view text, const std::string& what) {
    const TBytes bytes = ParseHex(text, what);
    if (bytes.size() != 6 || text.size() != 17)
        Fail("bad hardware address for " + what + ": '" + std::string(text) + "'");
    TMac mac;
    std::copy(bytes.begin(), bytes.end(), mac.begin());
    return mac;
}

struct TEndpoint {
    bool Ipv6 = false;
    TIpv4Address Ip4{};
    TIpv6Address Ip6{};
    std::optional<std::uint16_t> Port;
};

TEndpoint ParseEndpoint(std::string_view text, const std::string& what) {
    TEndpoint endpoint;
    std::string address(text);
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            Fail("bad address for " + what + ": '" + std::string(text) + "'");
        address = std::string(text.substr(1, close - 1));
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                Fail("bad address for " + what + ": '" + std::string(text) + "'");
            port = std::string(text.substr(close + 2));
        }
        endpoint.Ipv6 = true;
    } else if (text.find(':') != text.rfind(':')) {
        endpoint.Ipv6 = true; // a bare IPv6 address, no port
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        address = std::string(text.substr(0, colon));
        port = std::string(text.substr(colon + 1));
    }
    const bool parsed = endpoint.Ipv6
                            ? inet_pton(AF_INET6, address.c_str(), endpoint.Ip6.data()) == 1
                            : inet_pton(AF_INET, address.c_str(), endpoint.Ip4.data()) == 1;
    if (!parsed)
        Fail("bad address for " + what + ": '" + std::string(text) + "'");
    if (!port.empty() || (text.size() > 0 && text.back() == ':'))
        endpoint.Port = static_cast<std::uint16_t>(ParseNumber(port, 65535, what + " port"));
    return endpoint;
}

std::uint8_t ParseFlags(std::string_view text) {
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
        return static_cast<std::uint8_t>(ParseNumber(text, 255, "flags"));
    static const std::string_view kLetters = "FSRPAUEC"; // bit 0 to bit 7
    std::uint8_t flags = 0;
    for (char c : text) {
        const std::size_t bit =
            kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (bit == std::string_view::npos)
            Fail("bad TCP flag '" + std::string(1, c) + "' (letters FSRPAUEC)");
        flags = static_cast<std::uint8_t>(flags | (1u << bit));
    }
    return flags;
}

timeval ParseTime(std::string_view text, const std::string& what) {
    const std::size_t dot = text.find('.');
    timeval time{};
    // Up to what a pcapng time stamp of microseconds holds; a pcap file holds 32 bits of it.
    time.tv_sec = static_cast<time_t>(ParseNumber(text.substr(0, dot), 18446744073709u, what));
    if (dot != std::string_view::npos) {
        std::string fraction(text.substr(dot + 1));
        if (fraction.empty() || fraction.size() > 6)
            Fail("bad fraction for " + what + ": '" + std::string(text) + "' (up to 6 digits)");
        fraction.resize(6, '0');
        time.tv_usec = static_cast<suseconds_t>(ParseNumber(fraction, 999999, what));
    }
    return time;
}

timeval AddTime(timeval a, timeval b) {
    timeval sum{a.tv_sec + b.tv_sec, a.tv_usec + b.tv_usec};
    if (sum.tv_usec >= 1000000) {
        sum.tv_usec -= 1000000;
        ++sum.tv_sec;
    }
    return sum;
}

// Text in the script is UTF-8; it goes into the frame in the code page, escapes as they say.
void AppendText(std::string_view text, const TCodePage& codePage, TBytes& out) {
    std::string run;
    auto flush = [&] {
        const std::string converted = codePage.FromUtf8(run);
        out.insert(out.end(), converted.begin(), converted.end());
        run.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            run += text[i];
            continue;
        }
        if (++i >= text.size())
            Fail("a text ends with a lone backslash");
        switch (text[i]) {
        case 'r':
            run += '\r';
            break;
        case 'n':
            run += '\n';
            break;
        case 't':
            run += '\t';
            break;
        case '0':
            run += '\0';
            break;
        case '\\':
            run += '\\';
            break;
        case '"':
            run += '"';
            break;
        case 'x': {
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
                Fail("\\x in a text needs two hex digits");
            flush();
            out.push_back(
                static_cast<std::uint8_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
            break;
        }
        default:
            Fail("unknown escape '\\" + std::string(1, text[i]) + "' in a text");
        }
    }
    flush();
}

std::vector<TIpv6Extension> ParseExtensions(std::string_view text) {
    std::vector<TIpv6Extension> extensions;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        TIpv6Extension extension;
        if (item == "hop") {
            extension.Type = kIpProtoIpv6HopByHop;
        } else if (item == "rt") {
            extension.Type = kIpProtoIpv6Routing;
        } else if (item == "dst") {
            extension.Type = kIpProtoIpv6DestOptions;
        } else if (item.substr(0, 4) == "frag") {
            extension.Type = kIpProtoIpv6Fragment;
            item.remove_prefix(4);
            if (item.ends_with(":more")) {
                extension.MoreFragments = true;
                item.remove_suffix(5);
            }
            if (!item.empty()) {
                if (item[0] != ':')
                    Fail("'ext6' takes frag, frag:OFFSET or frag:OFFSET:more");
                extension.FragmentOffset = static_cast<std::uint16_t>(
                    ParseNumber(item.substr(1), 8191, "the offset of 'frag'"));
            }
        } else {
            Fail("unknown extension header '" + std::string(item) + "' (hop, rt, dst, frag)");
        }
        extensions.push_back(extension);
        if (extensions.size() > 16)
            Fail("'ext6' takes at most 16 headers");
    }
    return extensions;
}

struct TLinkName {
    const char* Name;
    TLink Link;
};
constexpr TLinkName kLinks[] = {{"ethernet", TLink::Ethernet}, {"sll", TLink::Sll},
                                {"sll2", TLink::Sll2},         {"raw", TLink::Raw},
                                {"null", TLink::Null},         {"loop", TLink::Loop},
                                {"ipv4", TLink::RawIpv4},      {"ipv6", TLink::RawIpv6}};

// A script's frames are kept in memory until they are written: bounded.
constexpr std::size_t kMaxFrames = 1000000;
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

using TFlowKey = std::tuple<TIpv4Address, TIpv6Address, std::uint16_t, TIpv4Address, TIpv6Address,
                            std::uint16_t>;

class TParser {
public:
    explicit TParser(TScript& script) : FScript(script) {}

    void Line(std::string_view line) {
        const std::vector<TToken> tokens = Tokenize(line);
        if (tokens.empty())
            return;
        const std::string& word = tokens.front().Key;
        if (tokens.front().HasValue)
            Fail("a line begins with a frame kind or a setting, not '" + word + "='");
        if (word == "link" || word == "codepage" || word == "time" || word == "step")
            Setting(word, tokens);
        else if (word == "defaults")
            Defaults(tokens);
        else if (word == "tcp" || word == "udp" || word == "icmp" || word == "ip" ||
                 word == "arp" || word == "ether")
            Frame(word, tokens);
        else
            Fail("unknown frame kind or setting '" + word + "'");
    }

private:
    const std::string& OnlyArgument(const std::vector<TToken>& tokens) {
        if (tokens.size() != 2 || tokens[1].HasValue)
            Fail("'" + tokens[0].Key + "' takes one value");
        return tokens[1].Key;
    }

    void Setting(const std::string& word, const std::vector<TToken>& tokens) {
        const std::string& value = OnlyArgument(tokens);
        if (word == "link") {
            if (FFrameSeen)
                Fail("'link' must come before the first frame");
            for (const TLinkName& link : kLinks)
                if (value == link.Name) {
                    FLink = link.Link;
                    FScript.LinkType = LinkTypeNumber(link.Link);
                    return;
                }
            if (value.empty() || value[0] < '0' || value[0] > '9')
                Fail("unknown link type '" + value + "'");
            FLink = TLink::Ethernet;
            FScript.LinkType = static_cast<int>(ParseNumber(value, 65535, "link"));
        } else if (word == "codepage") {
            const auto number = TCodePage::Parse(value);
            if (!number)
                Fail("unknown code page '" + value + "'");
            FCodePage = std::make_unique<TCodePage>(*number);
        } else if (word == "time") {
            FTime = ParseTime(value, "time");
        } else {
            FStep = ParseTime(value, "step");
        }
    }

    void Defaults(const std::vector<TToken>& tokens) {
        FDefaults.clear();
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const std::string& key = tokens[i].Key;
            if (key == "text" || key == "hex" || key == "fill" || key == "count" || key == "time")
                Fail("'" + key + "' belongs to a frame, not to the defaults");
            FDefaults.push_back(tokens[i]);
        }
    }

    struct TFrameState {
        TFrameSpec Shape;
        bool Ipv6 = false;
        bool FlagsGiven = false;
        bool SeqGiven = false;
        std::optional<std::int64_t> SeqFromEnd; // seq=+N / seq=-N
        bool AckGiven = false;
        std::uint64_t Count = 1;
        std::optional<timeval> Time;
        std::optional<std::uint16_t> SourcePort, DestPort;
    };

    void Apply(const TToken& token, TFrameState& frame) {
        const std::string& key = token.Key;
        const std::string& value = token.Value;
        if (!token.HasValue)
            Fail("'" + key + "' needs a value (" + key + "=...)");
        TFrameSpec& s = frame.Shape;
        auto number = [&](std::uint64_t max) { return ParseNumber(value, max, "'" + key + "'"); };
        if (key == "src" || key == "dst") {
            const TEndpoint endpoint = ParseEndpoint(value, "'" + key + "'");
            const bool source = key == "src";
            if (endpoint.Ipv6) {
                frame.Ipv6 = true;
                (source ? s.SourceIp6 : s.DestIp6) = endpoint.Ip6;
            } else {
                (source ? s.SourceIp : s.DestIp) = endpoint.Ip4;
            }
            if (endpoint.Port)
                (source ? frame.SourcePort : frame.DestPort) = endpoint.Port;
        } else if (key == "sport") {
            frame.SourcePort = static_cast<std::uint16_t>(number(65535));
        } else if (key == "dport") {
            frame.DestPort = static_cast<std::uint16_t>(number(65535));
        } else if (key == "smac") {
            s.SourceMac = ParseMac(value, "'smac'");
        } else if (key == "dmac") {
            s.DestMac = ParseMac(value, "'dmac'");
        } else if (key == "net") {
            if (value != "ipv4" && value != "ipv6")
                Fail("'net' is ipv4 or ipv6, not '" + value + "'");
            frame.Ipv6 = value == "ipv6";
        } else if (key == "csum" || key == "ipcsum") {
            static const std::map<std::string, TChecksumFill> kFills = {
                {"right", TChecksumFill::Right},
                {"wrong", TChecksumFill::Wrong},
                {"offload", TChecksumFill::Offload},
                {"zero", TChecksumFill::Zero}};
            const auto found = kFills.find(value);
            if (found == kFills.end() ||
                (key == "ipcsum" && found->second == TChecksumFill::Offload))
                Fail("'" + key + "' is right, wrong" + (key == "csum" ? ", offload" : "") +
                     " or zero, not '" + value + "'");
            (key == "csum" ? s.TransportChecksum : s.IpChecksum) = found->second;
        } else if (key == "flags") {
            s.TcpFlags = ParseFlags(value);
            frame.FlagsGiven = true;
        } else if (key == "seq") {
            if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
                const auto distance = static_cast<std::int64_t>(
                    ParseNumber(std::string_view(value).substr(1), 0xFFFFFFFFu, "'" + key + "'"));
                frame.SeqFromEnd = value[0] == '-' ? -distance : distance;
                frame.SeqGiven = false;
            } else {
                s.Seq = static_cast<std::uint32_t>(number(0xFFFFFFFFu));
                frame.SeqGiven = true;
                frame.SeqFromEnd.reset();
            }
        } else if (key == "ext6") {
            s.Ipv6Extensions = ParseExtensions(value);
            frame.Ipv6 = true;
        } else if (key == "ack") {
            s.Ack = static_cast<std::uint32_t>(number(0xFFFFFFFFu));
            frame.AckGiven = true;
        } else if (key == "win") {
            s.Window = static_cast<std::uint16_t>(number(65535));
        } else if (key == "doff") {
            s.DataOffsetWords = static_cast<std::uint8_t>(number(15));
        } else if (key == "tcpopt") {
            s.TcpOptions = ParseHex(value, "'tcpopt'");
            if (s.TcpOptions.size() > 40)
                Fail("'tcpopt' holds more than 40 bytes");
        } else if (key == "frag") {
            std::string_view item = value;
            TIpv4Fragment fragment;
            if (item.ends_with(":more")) {
                fragment.More = true;
                item.remove_suffix(5);
            }
            fragment.Offset =
                static_cast<std::uint16_t>(ParseNumber(item, 8191, "the offset of 'frag'"));
            s.Ipv4Fragment = fragment;
        } else if (key == "ttl") {
            s.Ttl = static_cast<std::uint8_t>(number(255));
        } else if (key == "id") {
            s.IpId = static_cast<std::uint16_t>(number(65535));
        } else if (key == "ihl") {
            s.IhlWords = static_cast<std::uint8_t>(number(15));
        } else if (key == "totlen") {
            s.TotalLength = static_cast<std::uint16_t>(number(65535));
        } else if (key == "proto") {
            s.Protocol = static_cast<std::uint8_t>(number(255));
        } else if (key == "ipopt") {
            s.IpOptions = ParseHex(value, "'ipopt'");
            if (s.IpOptions.size() > 40)
                Fail("'ipopt' holds more than 40 bytes");
        } else if (key == "icmp-type") {
            s.IcmpType = static_cast<std::uint8_t>(number(255));
        } else if (key == "icmp-code") {
            s.IcmpCode = static_cast<std::uint8_t>(number(255));
        } else if (key == "op") {
            s.ArpOp = static_cast<std::uint16_t>(number(65535));
        } else if (key == "type") {
            s.EtherType = static_cast<std::uint16_t>(number(65535));
        } else if (key == "vlan") {
            // "ID" or "OUTER,INNER" (an 802.1ad tag around an 802.1Q one).
            const std::size_t comma = value.find(',');
            s.Vlan = static_cast<std::uint16_t>(
                ParseNumber(std::string_view(value).substr(0, comma), 65535, "'vlan'"));
            s.InnerVlan.reset();
            if (comma != std::string::npos)
                s.InnerVlan = static_cast<std::uint16_t>(
                    ParseNumber(std::string_view(value).substr(comma + 1), 65535, "'vlan'"));
        } else if (key == "pkttype") {
            s.SllPacketType = static_cast<std::uint16_t>(number(65535));
        } else if (key == "family") {
            s.NullFamily = static_cast<std::uint32_t>(number(0xFFFFFFFFu));
        } else if (key == "family-order") {
            if (value != "big" && value != "little")
                Fail("'family-order' is big or little, not '" + value + "'");
            s.NullBigEndian = value == "big";
        } else if (key == "text") {
            AppendText(value, CodePage(), s.Payload);
        } else if (key == "hex") {
            const TBytes bytes = ParseHex(value, "'hex'");
            s.Payload.insert(s.Payload.end(), bytes.begin(), bytes.end());
        } else if (key == "fill") {
            const std::size_t colon = value.find(':');
            const std::uint64_t count = ParseNumber(std::string_view(value).substr(0, colon),
                                                    262144, "the count of 'fill'");
            char fill = '.';
            if (colon != std::string::npos) {
                if (value.size() != colon + 2)
                    Fail("'fill' takes COUNT or COUNT:CHAR");
                fill = value[colon + 1];
            }
            s.Payload.insert(s.Payload.end(), count, static_cast<std::uint8_t>(fill));
        } else if (key == "pad") {
            s.PadTo = static_cast<std::uint32_t>(number(262144));
        } else if (key == "cut") {
            s.CutTo = static_cast<std::uint32_t>(number(0xFFFFFFFFu));
        } else if (key == "wirelen") {
            s.WireLen = static_cast<std::uint32_t>(number(0xFFFFFFFFu));
        } else if (key == "time") {
            frame.Time = ParseTime(value, "'time'");
        } else if (key == "count") {
            frame.Count = number(10000000);
        } else {
            Fail("unknown key '" + key + "'");
        }
    }

    void Frame(const std::string& kind, const std::vector<TToken>& tokens) {
        FFrameSeen = true;
        TFrameState frame;
        TFrameSpec& s = frame.Shape;
        s.Link = FLink;
        s.SourceMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
        s.DestMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
        for (const TToken& token : FDefaults)
            Apply(token, frame);
        for (std::size_t i = 1; i < tokens.size(); ++i)
            Apply(tokens[i], frame);

        s.SourcePort = frame.SourcePort.value_or(40000);
        s.DestPort = frame.DestPort.value_or(80);
        if (kind == "arp") {
            s.Network = TNetwork::Arp;
        } else if (kind == "ether") {
            s.Network = TNetwork::Bytes;
        } else {
            s.Network = frame.Ipv6 ? TNetwork::Ipv6 : TNetwork::Ipv4;
            if (frame.Ipv6 && s.Ipv4Fragment)
                Fail("'frag' is an IPv4 field; IPv6 fragments are ext6=frag:OFFSET[:more]");
            s.Transport = kind == "tcp"    ? TTransport::Tcp
                          : kind == "udp"  ? TTransport::Udp
                          : kind == "icmp" ? TTransport::Icmp
                                           : TTransport::Other;
        }
        if (kind != "tcp" && kind != "udp")
            s.SourcePort = s.DestPort = 0;
        if (kind == "tcp" && !frame.FlagsGiven)
            s.TcpFlags = s.Payload.empty() ? 0x10 : 0x18;

        if (frame.Time)
            FTime = *frame.Time;
        const TFlowKey flow{s.SourceIp, s.SourceIp6, s.SourcePort, s.DestIp, s.DestIp6, s.DestPort};
        const TFlowKey reverseFlow{s.DestIp,   s.DestIp6,   s.DestPort,
                                   s.SourceIp, s.SourceIp6, s.SourcePort};
        const bool takesOne = (s.TcpFlags & 0x03) != 0; // SYN and FIN count as one byte
        const auto length = static_cast<std::uint32_t>(s.Payload.size()) + (takesOne ? 1 : 0);
        for (std::uint64_t i = 0; i < frame.Count; ++i) {
            if (kind == "tcp") {
                const auto next = FNextSeq.find(flow);
                const std::uint32_t flowEnd = next != FNextSeq.end() ? next->second : 1;
                if (i > 0)
                    s.Seq += length;
                else if (frame.SeqFromEnd)
                    s.Seq = flowEnd + static_cast<std::uint32_t>(*frame.SeqFromEnd);
                else if (!frame.SeqGiven)
                    s.Seq = flowEnd;
                if (!frame.AckGiven) {
                    const auto reverse = FNextSeq.find(reverseFlow);
                    s.Ack = reverse != FNextSeq.end() ? reverse->second : 0;
                }
                // A retransmission or a segment sent early leaves the end where it is; an
                // explicit seq= starts the flow anew there.
                const std::uint32_t end = s.Seq + length;
                if (next == FNextSeq.end() || (frame.SeqGiven && i == 0) ||
                    static_cast<std::int32_t>(end - flowEnd) > 0)
                    FNextSeq[flow] = end;
            }
            s.Time = FTime;
            TCraftedFrame crafted = BuildFrame(s);
            FBytes += crafted.Bytes.size();
            if (FScript.Frames.size() >= kMaxFrames || FBytes > kMaxBytes)
                Fail("a script makes at most " + std::to_string(kMaxFrames) + " frames and " +
                     std::to_string(kMaxBytes >> 20) + " MiB; use 'murmel-gen mix' for load");
            crafted.LinkType = FScript.LinkType;
            FScript.Frames.push_back(std::move(crafted));
            FTime = AddTime(FTime, FStep);
        }
    }

    const TCodePage& CodePage() {
        if (!FCodePage)
            FCodePage = std::make_unique<TCodePage>(949);
        return *FCodePage;
    }

    TScript& FScript;
    TLink FLink = TLink::Ethernet;
    bool FFrameSeen = false;
    std::unique_ptr<TCodePage> FCodePage;
    timeval FTime{1704067200, 0};
    timeval FStep{0, 1000};
    std::vector<TToken> FDefaults;
    std::map<TFlowKey, std::uint32_t> FNextSeq;
    std::uint64_t FBytes = 0;
};

} // namespace

bool ParseScript(std::string_view text, const std::string& name, TScript& script,
                 std::string& error) {
    script = TScript{};
    TParser parser(script);
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        try {
            parser.Line(line);
        } catch (const TScriptError& failure) {
            error = name + ":" + std::to_string(lineNumber) + ": " + failure.what();
            return false;
        } catch (const std::exception& failure) {
            error = name + ":" + std::to_string(lineNumber) + ": " + failure.what();
            return false;
        }
    }
    return true;
}

const char* ScriptHelp() {
    return kHelp;
}

} // namespace murmel::gen

#pragma once
// The mixed traffic of one host: TCP, UDP, ICMP and ARP frames on Ethernet, and optionally a chat
// stream, a share of the frames that come from one TCP source port of the chat server and carry
// chat protocol lines (code page 949, CR LF ends). The stream's first frame holds a login line
// with the "CHAT_" marker, so a lock-on finds it at once. No other payload ever contains the
// marker, in any letter case. The same options and seed give the same frames. Any thread, one
// generator per thread.
#include "cli/feed/FeedLines.h"
#include "cli/gen/CaptureFileWriter.h"
#include "cli/gen/FrameCraft.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murmel::gen {

struct TMixOptions {
    std::uint64_t Frames = 1000;
    double ChatShare = 0.1; // 0 to 1: the share of the frames that belong to the chat stream
    std::uint16_t ChatPort = 7777;
    std::uint32_t Seed = 1;
};

// The addresses of the scene: this host, its gateway, and the chat server.
inline constexpr TMac kHostMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
inline constexpr TMac kGatewayMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr TIpv4Address kHostIp{192, 168, 0, 10};
inline constexpr TIpv4Address kGatewayIp{192, 168, 0, 1};
inline constexpr TIpv4Address kChatServerIp{203, 0, 113, 7};
inline constexpr std::uint16_t kChatClientPort = 51234;
inline constexpr std::string_view kLoginLine = "CHAT_LOGIN 0 ";

// True when the bytes hold "CHAT_" with its letters in any case (only a-z and A-Z fold).
bool ContainsMarker(std::string_view bytes);
// Changes every marker in the bytes so that none is left and no new one appears.
void BreakMarkers(std::uint8_t* data, std::size_t length);

// A small, fast generator of pseudo-random numbers (SplitMix64), the same on every platform.
class TFastRandom {
public:
    explicit TFastRandom(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound); bound > 0.
    std::uint32_t Below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(((Next() >> 32) * bound) >> 32);
    }
    std::uint32_t Between(std::uint32_t low, std::uint32_t high) {
        return low + Below(high - low + 1);
    }
    void Fill(std::uint8_t* data, std::size_t length);

private:
    std::uint64_t FState;
};

enum class TMixKind { Chat, TcpIn, TcpOut, ChatAck, Udp, Icmp, Arp };

struct TMixSummary {
    std::uint64_t Frames = 0;
    std::uint64_t ChatFrames = 0;
    std::uint64_t ChatLines = 0;
    std::uint64_t FirstChatFrame = 0; // index; Frames when there is none
    std::uint64_t Bytes = 0;          // frame bytes written
};

class TMixGenerator {
public:
    explicit TMixGenerator(const TMixOptions& options);

    // False once all frames are made.
    bool Next(TCraftedFrame& out);
    // The kind of the frame that Next made last.
    TMixKind LastKind() const { return FLastKind; }
    const TMixSummary& Summary() const { return FSummary; }

private:
    struct TFlow {
        TIpv4Address PeerIp{};
        std::uint16_t PeerPort = 0;
        std::uint16_t HostPort = 0;
        std::uint32_t SeqIn = 0;  // the peer's next sequence number
        std::uint32_t SeqOut = 0; // the host's
    };

    bool IsChatFrame(std::uint64_t index) const;
    TMixKind PickKind();
    void AdvanceTime();
    void Reset(TFrameSpec& shape, bool incoming);
    void MakeChat();
    void MakeTcp(bool incoming);
    void MakeChatAck();
    void MakeUdp();
    void MakeIcmp();
    void MakeArp();
    void RandomPayload(std::size_t length);
    std::uint16_t PortBesidesChat(std::uint16_t port) const;
    std::uint16_t EphemeralPort();
    TFlow NewFlow();

    TMixOptions FOptions;
    std::uint64_t FChatFrames = 0;
    std::uint64_t FIndex = 0;
    TFastRandom FRandom;
    feed::TFeedLines FLines;
    TFrameSpec FSpec;
    timeval FTime{1704067200, 0};
    TFlow FFlows[12];
    std::uint32_t FChatSeq = 1;
    std::uint32_t FChatAckSeq = 1;
    bool FChatStarted = false;
    TMixKind FLastKind = TMixKind::Chat;
    TMixSummary FSummary;
};

// Writes the mix into a capture file. False, with error, when the file cannot be written.
bool WriteMix(const TMixOptions& options, const std::string& path, TFileFormat format,
              TMixSummary& summary, std::string& error);

} // namespace murmel::gen

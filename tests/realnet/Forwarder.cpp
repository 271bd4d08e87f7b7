// netlab-forwarder: a lossy wire between two adapters, for the tests against the kernel's own TCP.
// It bridges two adapters (the two veths of a middle network namespace) with packet sockets: every
// frame that arrives on one is sent out of the other, after the faults the options ask for. Only
// TCP frames (IPv4, IPv6 without extension headers) meet the faults; everything else (ARP,
// neighbour discovery, the tests' UDP end marker) crosses unharmed, in its place in the queue.
//
// The faults are drawn from one seeded generator in the order the frames arrive, so a run with the
// same seed makes the same sequence of decisions.
//
// The sockets carry a virtio-net header (PACKET_VNET_HDR), so a segmentation-offload frame (tens
// of kilobytes, checksum to be filled in) crosses as what it is and is cut by the sending adapter
// or whatever the kernel decides, as a real switch would.
//
// Prints "forwarding A <-> B" on standard output once both sockets are open, and its counts on
// standard error when SIGINT or SIGTERM ends it.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
    gStop = 1;
}

struct TFaults {
    double Drop = 0;             // probability a TCP frame is lost
    double Duplicate = 0;        // ... sent twice
    double Reorder = 0;          // ... held back by up to ReorderMs, so later frames overtake it
    double Corrupt = 0;          // ... gets one bit flipped
    bool CorruptHeaders = false; // the bit anywhere in the IP packet, not only in TCP's payload
    double DelayMs = 0;          // added to every frame, each way
    double ReorderMs = 10;
    double RateBytes = 0;   // bytes per second each way, 0: unlimited
    double QueueMs = 50;    // a rate-limited frame waiting longer than this is dropped
    double HoldFirstMs = 0; // the first TCP frame with payload each way is held this long
    // Where a corrupted frame's bit lies: "" (the payload, or the IP packet with CorruptHeaders),
    // "seq" (TCP's sequence number), "ports", "addresses".
    std::string CorruptField;
    bool CorruptFirstSport = false; // the first frame with payload each way: its source port
    bool DropFirst = false;         // the first frame with payload each way is lost
    double BlockMs = 0;    // every copy of one segment (the 200th with payload each way) is lost
                           // for this long after its first
    double MirrorDrop = 0; // a data frame towards B is missing from the mirror (not one with FIN)
};

struct TOptions {
    std::string A, B, Mirror; // Mirror: every frame sent either way is copied out of it too
    std::uint64_t Seed = 1;
    TFaults Faults;
};

const char kUsage[] =
    "usage: netlab-forwarder --a IFNAME --b IFNAME [--seed N] [--drop P] [--duplicate P]\n"
    "       [--reorder P] [--reorder-ms MS] [--corrupt P] [--corrupt-headers] [--delay-ms MS]\n"
    "       [--rate BYTES_PER_SECOND] [--queue-ms MS] [--hold-first-ms MS]\n"
    "       [--corrupt-field seq|ports|addresses] [--corrupt-first-sport] [--drop-first]\n"
    "       [--block-ms MS] [--mirror IFNAME [--mirror-drop P]]\n"
    "Bridges two adapters with packet sockets; TCP frames meet the faults (probabilities 0 to "
    "1).\n";

std::optional<double> ParseDouble(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0))
        return std::nullopt;
    return value;
}

std::optional<TOptions> ParseOptions(int argc, char** argv, std::string& error) {
    TOptions options;
    TFaults& f = options.Faults;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--corrupt-headers" || arg == "--corrupt-first-sport" || arg == "--drop-first") {
            (arg == "--corrupt-headers"       ? f.CorruptHeaders
             : arg == "--corrupt-first-sport" ? f.CorruptFirstSport
                                              : f.DropFirst) = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (arg == "--a" || arg == "--b" || arg == "--mirror") {
            if (value.empty() || value.size() >= IFNAMSIZ) {
                error = "bad adapter name";
                return std::nullopt;
            }
            (arg == "--a"   ? options.A
             : arg == "--b" ? options.B
                            : options.Mirror) = std::string(value);
            continue;
        }
        if (arg == "--corrupt-field") {
            if (value != "seq" && value != "ports" && value != "addresses") {
                error = "--corrupt-field is seq, ports or addresses";
                return std::nullopt;
            }
            f.CorruptField = std::string(value);
            continue;
        }
        if (arg == "--seed") {
            auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), options.Seed);
            if (ec != std::errc() || end != value.data() + value.size()) {
                error = "bad seed";
                return std::nullopt;
            }
            continue;
        }
        auto number = ParseDouble(value);
        double* target = arg == "--drop"            ? &f.Drop
                         : arg == "--duplicate"     ? &f.Duplicate
                         : arg == "--reorder"       ? &f.Reorder
                         : arg == "--corrupt"       ? &f.Corrupt
                         : arg == "--delay-ms"      ? &f.DelayMs
                         : arg == "--reorder-ms"    ? &f.ReorderMs
                         : arg == "--rate"          ? &f.RateBytes
                         : arg == "--queue-ms"      ? &f.QueueMs
                         : arg == "--hold-first-ms" ? &f.HoldFirstMs
                         : arg == "--block-ms"      ? &f.BlockMs
                         : arg == "--mirror-drop"   ? &f.MirrorDrop
                                                    : nullptr;
        if (target == nullptr) {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
        bool probability = target == &f.Drop || target == &f.Duplicate || target == &f.Reorder ||
                           target == &f.Corrupt || target == &f.MirrorDrop;
        if (!number || (probability && *number > 1) || *number > 1e12) {
            error = "bad value for " + std::string(arg) + ": '" + std::string(value) + "'";
            return std::nullopt;
        }
        *target = *number;
    }
    if (options.A.empty() || options.B.empty() || options.A == options.B) {
        error = "two different adapters are needed (--a, --b)";
        return std::nullopt;
    }
    return options;
}

using TClock = std::chrono::steady_clock;

struct TFrame {
    TClock::time_point Due;
    std::uint64_t Order = 0;         // ties keep arrival order
    int Out = 0;                     // socket index to send on
    std::vector<std::uint8_t> Bytes; // virtio-net header, then the Ethernet frame
    bool operator>(const TFrame& other) const {
        return Due != other.Due ? Due > other.Due : Order > other.Order;
    }
};

struct TCounts {
    std::uint64_t Received = 0, Sent = 0, Tcp = 0, Dropped = 0, Duplicated = 0, Reordered = 0,
                  Corrupted = 0, QueueDropped = 0, SendFailed = 0;
};

// struct virtio_net_hdr (flags, gso_type, hdr_len, gso_size, csum_start, csum_offset), passed on
// unread; its header cannot be included from C++ (a member named "class").
constexpr std::size_t kVnetHeader = 10;

// The TCP segment inside an Ethernet frame: the offset of the IP header, of TCP's payload and the
// end of the IP packet; nullopt for every other frame.
struct TTcpPlace {
    std::size_t Ip = 0, Tcp = 0, Payload = 0, End = 0;
    bool Ipv6 = false;
};

std::optional<TTcpPlace> FindTcp(const std::uint8_t* frame, std::size_t size) {
    std::size_t at = 12;
    if (size < at + 2)
        return std::nullopt;
    std::uint16_t type = frame[at] << 8 | frame[at + 1];
    at += 2;
    if (type == 0x8100 && size >= at + 4) { // one VLAN tag
        type = frame[at + 2] << 8 | frame[at + 3];
        at += 4;
    }
    TTcpPlace place;
    place.Ip = at;
    std::size_t tcp = 0;
    if (type == 0x0800) {
        if (size < at + 20 || (frame[at] >> 4) != 4 || frame[at + 9] != IPPROTO_TCP)
            return std::nullopt;
        std::size_t total = frame[at + 2] << 8 | frame[at + 3];
        tcp = at + (frame[at] & 0x0f) * 4u;
        // A segmentation-offload frame may say 0 or less than it holds: take what is there.
        place.End = total >= 20 && at + total <= size ? at + total : size;
    } else if (type == 0x86dd) {
        if (size < at + 40 || frame[at + 6] != IPPROTO_TCP)
            return std::nullopt;
        std::size_t payload = frame[at + 4] << 8 | frame[at + 5];
        tcp = at + 40;
        place.End = payload != 0 && tcp + payload <= size ? tcp + payload : size;
    } else {
        return std::nullopt;
    }
    if (tcp + 20 > place.End)
        return std::nullopt;
    place.Tcp = tcp;
    place.Ipv6 = type == 0x86dd;
    place.Payload = tcp + (frame[tcp + 12] >> 4) * 4u;
    if (place.Payload > place.End)
        return std::nullopt;
    return place;
}

int OpenSocket(const std::string& name, int& index) {
    index = static_cast<int>(if_nametoindex(name.c_str()));
    if (index == 0) {
        std::fprintf(stderr, "netlab-forwarder: no adapter %s\n", name.c_str());
        return -1;
    }
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        std::fprintf(stderr, "netlab-forwarder: packet socket: %s\n", std::strerror(errno));
        return -1;
    }
    int one = 1;
    int buffer = 16 << 20;
    packet_mreq promisc{};
    promisc.mr_ifindex = index;
    promisc.mr_type = PACKET_MR_PROMISC;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = index;
    if (setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &one, sizeof one) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promisc, sizeof promisc) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "netlab-forwarder: %s: %s\n", name.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

class TForwarder {
public:
    TForwarder(const TOptions& options) : FFaults(options.Faults), FRandom(options.Seed) {}

    // A frame that arrived on socket `in` (its bytes with the virtio-net header in front).
    void Take(int in, std::vector<std::uint8_t>&& bytes, TClock::time_point now) {
        TCounts& c = FCounts[in];
        ++c.Received;
        TFrame frame;
        frame.Out = 1 - in;
        frame.Bytes = std::move(bytes);
        auto due = now + Ms(FFaults.DelayMs);
        auto tcp = FindTcp(frame.Bytes.data() + kVnetHeader, frame.Bytes.size() - kVnetHeader);
        int copies = 1;
        if (tcp) {
            ++c.Tcp;
            std::uint8_t* bytes = frame.Bytes.data() + kVnetHeader;
            const bool data = tcp->End > tcp->Payload;
            const std::uint32_t seq = static_cast<std::uint32_t>(bytes[tcp->Tcp + 4]) << 24 |
                                      bytes[tcp->Tcp + 5] << 16 | bytes[tcp->Tcp + 6] << 8 |
                                      bytes[tcp->Tcp + 7];
            if (data && FFaults.BlockMs > 0) {
                // One segment, every copy of it, lost for a while: the sender's backoff.
                if (++FDataFrames[in] == 200 && !FBlocked[in]) {
                    FBlocked[in] = true;
                    FBlockSeq[in] = seq;
                    FBlockUntil[in] = now + Ms(FFaults.BlockMs);
                }
                if (FBlocked[in] && seq == FBlockSeq[in] && now < FBlockUntil[in]) {
                    ++c.Dropped;
                    return;
                }
            }
            if (data && FFaults.DropFirst && !FFirstDropped[in]) {
                FFirstDropped[in] = true;
                ++c.Dropped;
                return;
            }
            if (Chance(FFaults.Drop)) {
                ++c.Dropped;
                return;
            }
            if (data && FFaults.CorruptFirstSport && !FFirstSportFlipped[in]) {
                FFirstSportFlipped[in] = true;
                bytes[tcp->Tcp + 1] ^= 0x02; // 6112 -> 6114
                ++c.Corrupted;
            }
            bool corrupted =
                Chance(FFaults.Corrupt) && Flip(frame.Bytes.data() + kVnetHeader, *tcp);
            if (Chance(FFaults.Duplicate)) {
                ++c.Duplicated;
                copies = 2;
            }
            if (corrupted)
                c.Corrupted += copies; // frames sent with a flipped bit

            if (!FFirstHeld[in] && tcp->End > tcp->Payload && FFaults.HoldFirstMs > 0) {
                // A stream's first bytes overtaken by the ones behind them.
                FFirstHeld[in] = true;
                ++c.Reordered;
                due += Ms(FFaults.HoldFirstMs);
            }
            if (Chance(FFaults.Reorder)) {
                ++c.Reordered;
                due +=
                    Ms(std::uniform_real_distribution<double>(0.2, 1)(FRandom) * FFaults.ReorderMs);
            }
        }
        if (FFaults.RateBytes > 0) {
            // One wire each way: a frame leaves when the ones before it have gone out; a queue
            // longer than QueueMs drops at its tail, as a router's would.
            auto& wire = FWireFree[in];
            auto start = std::max(wire, now);
            if (start - now > Ms(FFaults.QueueMs)) {
                ++c.QueueDropped;
                return;
            }
            wire = start + Ms(1000.0 * frame.Bytes.size() * copies / FFaults.RateBytes);
            due += wire - now;
        }
        for (int i = 0; i < copies; ++i) {
            frame.Due = due;
            frame.Order = FOrder++;
            if (i + 1 < copies)
                FQueue.push(frame);
            else
                FQueue.push(std::move(frame));
        }
    }

    // Sends what is due; the time until the next frame is due, or -1 when none waits.
    int SendDue(const int fds[3], const sockaddr_ll addresses[3]) {
        while (!FQueue.empty()) {
            auto now = TClock::now();
            const TFrame& frame = FQueue.top();
            if (frame.Due > now) {
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(frame.Due - now);
                return static_cast<int>(wait.count());
            }
            ssize_t n = sendto(fds[frame.Out], frame.Bytes.data(), frame.Bytes.size(), 0,
                               reinterpret_cast<const sockaddr*>(&addresses[frame.Out]),
                               sizeof addresses[frame.Out]);
            if (n < 0 && (errno == EAGAIN || errno == ENOBUFS || errno == EINTR)) {
                return 1; // the adapter's queue is full: again in a moment
            }
            TCounts& c = FCounts[1 - frame.Out];
            if (n < 0) {
                if (c.SendFailed++ == 0)
                    std::fprintf(stderr, "netlab-forwarder: send of %zu bytes: %s\n",
                                 frame.Bytes.size() - kVnetHeader, std::strerror(errno));
            } else {
                ++c.Sent;
                if (fds[2] >= 0)
                    Mirror(frame, fds[2], addresses[2]);
            }
            FQueue.pop();
        }
        return -1;
    }

    // A copy of a frame sent out of the mirror adapter, as a switch's mirror port with a full
    // queue would: now and then a data frame towards B is missing. What B got that the mirror
    // never carried, in any copy, is counted in bytes.
    void Mirror(const TFrame& frame, int fd, const sockaddr_ll& address) {
        const std::uint8_t* bytes = frame.Bytes.data() + kVnetHeader;
        const auto tcp = FindTcp(bytes, frame.Bytes.size() - kVnetHeader);
        const bool towardsB = frame.Out == 1;
        const bool data = tcp && tcp->End > tcp->Payload;
        bool missing = false;
        if (towardsB && data) {
            const std::size_t t = tcp->Tcp;
            const std::uint32_t seq = static_cast<std::uint32_t>(bytes[t + 4]) << 24 |
                                      bytes[t + 5] << 16 | bytes[t + 6] << 8 | bytes[t + 7];
            const std::uint32_t ports = static_cast<std::uint32_t>(bytes[t]) << 24 |
                                        bytes[t + 1] << 16 | bytes[t + 2] << 8 | bytes[t + 3];
            const bool fin = (bytes[t + 13] & 0x01) != 0;
            // Drawn from a generator of its own: the wire's faults stay as without a mirror.
            missing = !fin && std::uniform_real_distribution<double>(0, 1)(FMirrorRandom) <
                                  FFaults.MirrorDrop;
            auto& flow = FMirrorFlows[ports];
            if (!flow.Started) {
                flow.Started = true;
                flow.First = seq;
            }
            const std::uint64_t from = static_cast<std::uint32_t>(seq - flow.First);
            const std::uint64_t to = from + (tcp->End - tcp->Payload);
            AddRange(flow.ToB, from, to);
            if (!missing)
                AddRange(flow.Mirrored, from, to);
        }
        if (missing) {
            ++FMirrorMissed;
            return;
        }
        if (sendto(fd, frame.Bytes.data(), frame.Bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0)
            ++FMirrorSent;
        else
            ++FMirrorFailed;
    }

    void Report(const char* const names[2]) const {
        for (int i = 0; i < 2; ++i) {
            const TCounts& c = FCounts[i];
            std::fprintf(stderr,
                         "%s -> %s: received %llu tcp %llu sent %llu dropped %llu duplicated "
                         "%llu reordered %llu corrupted %llu queue-dropped %llu send-failed %llu\n",
                         names[i], names[1 - i], (unsigned long long)c.Received,
                         (unsigned long long)c.Tcp, (unsigned long long)c.Sent,
                         (unsigned long long)c.Dropped, (unsigned long long)c.Duplicated,
                         (unsigned long long)c.Reordered, (unsigned long long)c.Corrupted,
                         (unsigned long long)c.QueueDropped, (unsigned long long)c.SendFailed);
        }
        std::uint64_t missedBytes = 0;
        for (const auto& [ports, flow] : FMirrorFlows)
            missedBytes += Measure(flow.ToB) - Measure(flow.Mirrored);
        std::fprintf(stderr, "mirror: sent %llu missed %llu send-failed %llu missed-bytes %llu\n",
                     (unsigned long long)FMirrorSent, (unsigned long long)FMirrorMissed,
                     (unsigned long long)FMirrorFailed, (unsigned long long)missedBytes);
    }

private:
    static TClock::duration Ms(double ms) {
        return std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double, std::milli>(ms));
    }
    bool Chance(double p) {
        // Always drawn, so the sequence does not depend on which faults are on.
        double draw = std::uniform_real_distribution<double>(0, 1)(FRandom);
        return draw < p;
    }
    // One bit of TCP's payload (or, with CorruptHeaders, of the whole IP packet; with
    // CorruptField, of that field) flipped.
    bool Flip(std::uint8_t* frame, const TTcpPlace& place) {
        std::size_t from = FFaults.CorruptHeaders ? place.Ip : place.Payload;
        std::size_t end = place.End;
        if (FFaults.CorruptField == "seq") {
            from = place.Tcp + 4, end = from + 4;
        } else if (FFaults.CorruptField == "ports") {
            from = place.Tcp, end = from + 4;
        } else if (FFaults.CorruptField == "addresses") {
            from = place.Ip + (place.Ipv6 ? 8 : 12), end = from + (place.Ipv6 ? 32 : 8);
        }
        if (end <= from)
            return false;
        std::size_t bit =
            std::uniform_int_distribution<std::size_t>(0, (end - from) * 8 - 1)(FRandom);
        frame[from + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        return true;
    }
    using TRanges = std::map<std::uint64_t, std::uint64_t>; // start -> end, disjoint
    static void AddRange(TRanges& ranges, std::uint64_t from, std::uint64_t to) {
        auto it = ranges.upper_bound(from);
        if (it != ranges.begin() && std::prev(it)->second >= from)
            --it;
        while (it != ranges.end() && it->first <= to) {
            from = std::min(from, it->first);
            to = std::max(to, it->second);
            it = ranges.erase(it);
        }
        ranges.emplace(from, to);
    }
    static std::uint64_t Measure(const TRanges& ranges) {
        std::uint64_t bytes = 0;
        for (const auto& [from, to] : ranges)
            bytes += to - from;
        return bytes;
    }
    struct TMirrorFlow {
        bool Started = false;
        std::uint32_t First = 0;
        TRanges ToB, Mirrored;
    };

    TFaults FFaults;
    std::mt19937_64 FRandom;
    std::mt19937_64 FMirrorRandom{7};
    std::map<std::uint32_t, TMirrorFlow> FMirrorFlows;
    std::uint64_t FMirrorSent = 0, FMirrorMissed = 0, FMirrorFailed = 0;
    std::priority_queue<TFrame, std::vector<TFrame>, std::greater<TFrame>> FQueue;
    std::uint64_t FOrder = 0;
    TClock::time_point FWireFree[2]{};
    bool FFirstHeld[2]{};
    bool FFirstDropped[2]{};
    bool FFirstSportFlipped[2]{};
    std::uint64_t FDataFrames[2]{};
    bool FBlocked[2]{};
    std::uint32_t FBlockSeq[2]{};
    TClock::time_point FBlockUntil[2]{};
    TCounts FCounts[2];
};

} // namespace

int main(int argc, char** argv) {
    std::string error;
    auto options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "netlab-forwarder: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int fds[3] = {-1, -1, -1};
    sockaddr_ll addresses[3]{};
    const std::string* names[3] = {&options->A, &options->B, &options->Mirror};
    for (int i = 0; i < (options->Mirror.empty() ? 2 : 3); ++i) {
        int index = 0;
        fds[i] = OpenSocket(*names[i], index);
        if (fds[i] < 0)
            return 1;
        addresses[i].sll_family = AF_PACKET;
        addresses[i].sll_protocol = htons(ETH_P_ALL);
        addresses[i].sll_ifindex = index;
        addresses[i].sll_halen = ETH_ALEN;
    }
    std::printf("forwarding %s <-> %s\n", options->A.c_str(), options->B.c_str());
    std::fflush(stdout);

    TForwarder forwarder(*options);
    // Room for the largest segmentation-offload frame and its header.
    std::vector<std::uint8_t> buffer(kVnetHeader + 256 * 1024);
    while (!gStop) {
        int timeout = forwarder.SendDue(fds, addresses);
        pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        int ready = poll(polls, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "netlab-forwarder: poll: %s\n", std::strerror(errno));
            return 1;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (polls[i].revents & (POLLERR | POLLNVAL)) {
                std::fprintf(stderr, "netlab-forwarder: %s went away\n", names[i]->c_str());
                return 1;
            }
            // A batch at a time, so one busy side cannot starve the other or the sending.
            for (int k = 0; k < 64; ++k) {
                ssize_t n = recv(fds[i], buffer.data(), buffer.size(), MSG_TRUNC);
                if (n < 0)
                    break;
                if (static_cast<std::size_t>(n) > buffer.size() ||
                    static_cast<std::size_t>(n) < kVnetHeader + ETH_HLEN)
                    continue; // cannot be forwarded whole
                forwarder.Take(i, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n),
                               TClock::now());
            }
        }
    }
    const char* printable[2] = {options->A.c_str(), options->B.c_str()};
    forwarder.Report(printable);
    return 0;
}

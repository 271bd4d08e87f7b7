// live-sender: traffic on the loopback adapter for the live benchmarks, only ever to 127.0.0.1 (any
// other address is refused). Three kinds:
//
// - noise (the default): UDP datagrams of random letters without the chat marker at a fixed rate
//   for a fixed time, to a socket of its own that is never read, so the kernel neither answers
//   them (no port-unreachable replies) nor keeps more than a small queue of them;
// - chat (--chat udp|tcp): chat lines of --line-size bytes, each "CHAT_PRINT_MSG" with its own
//   sequence number; udp: --lines of them in each datagram, --rate datagrams per second from one
//   socket (one source port: one stream to lock on); tcp: one connection to a listener of its
//   own, --rate lines per second;
// - bulk (--bulk): one TCP connection to a listener of its own, written as fast as it takes
//   (a download beside the chat client); no --rate.
//
// Every kind stops at --seconds, whatever is left: a rate the system cannot reach must not
// stretch the run. It prints "sent N packets in S s (R pps)" (for tcp kinds N counts lines or
// bytes, said so).
//
// One thread sends about 290,000 datagrams per second here (the loopback delivers each one in
// the sending call), so the noise rate is shared among --threads senders, each pacing its own
// share. Chat and bulk use one.
//
//   live-sender --rate PPS [--size BYTES] [--seconds S] [--threads N] [--address 127.0.0.1]
//               [--port P]
//   live-sender --chat udp|tcp --rate R [--lines N] [--line-size BYTES] [--seconds S]
//   live-sender --bulk [--seconds S]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: live-sender --rate PPS [--size BYTES] [--seconds S] [--threads N]\n"
    "                   [--address 127.0.0.1] [--port P]\n"
    "       live-sender --chat udp|tcp --rate R [--lines N] [--line-size BYTES] [--seconds S]\n"
    "       live-sender --bulk [--seconds S]\n"
    "  noise: UDP datagrams of BYTES payload bytes (default 200) to 127.0.0.1 at PPS per second\n"
    "  for S seconds (default 10) from N threads (default 4); P defaults to a port of its own\n"
    "  receiving socket\n"
    "  chat udp: R datagrams per second of N chat lines (default 1) of BYTES each (default 128)\n"
    "  chat tcp: R chat lines per second over one TCP connection on 127.0.0.1\n"
    "  bulk: one TCP connection on 127.0.0.1 written as fast as it goes\n";
constexpr char kOnlyAddress[] = "127.0.0.1";
// Datagrams handed to the kernel per call: few calls at high rates, still a smooth rate.
constexpr int kBatchMax = 32;
constexpr std::size_t kBulkWrite = 256 << 10;
constexpr long kMinLineSize = 64; // room for the fields and a sequence number

enum class TKind { Noise, ChatUdp, ChatTcp, Bulk };

struct TOptions {
    TKind Kind = TKind::Noise;
    long Rate = 0;
    long Size = 200;
    double Seconds = 10;
    long Port = 0;
    long Threads = 4;
    long Lines = 1;
    long LineSize = 128;
};

using TClock = std::chrono::steady_clock;

bool ParseLong(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ParseSeconds(const char* text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0) || v > 3600)
        return false;
    out = v;
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "live-sender: %s\n", message.c_str());
    return 2;
}

// Empty on success, otherwise what is wrong.
std::string ParseOptions(int argc, char** argv, TOptions& o) {
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--bulk") {
            o.Kind = TKind::Bulk;
            continue;
        }
        if (k + 1 >= argc)
            return "missing value after " + std::string(arg);
        const char* value = argv[++k];
        if (arg == "--rate") {
            if (!ParseLong(value, 1, 100'000'000, o.Rate))
                return "bad rate " + std::string(value);
        } else if (arg == "--size") {
            if (!ParseLong(value, 0, 65507, o.Size))
                return "bad size " + std::string(value);
        } else if (arg == "--seconds") {
            if (!ParseSeconds(value, o.Seconds))
                return "bad seconds " + std::string(value);
        } else if (arg == "--threads") {
            if (!ParseLong(value, 1, 64, o.Threads))
                return "bad thread count " + std::string(value);
        } else if (arg == "--port") {
            if (!ParseLong(value, 1, 65535, o.Port))
                return "bad port " + std::string(value);
        } else if (arg == "--chat") {
            if (std::strcmp(value, "udp") == 0)
                o.Kind = TKind::ChatUdp;
            else if (std::strcmp(value, "tcp") == 0)
                o.Kind = TKind::ChatTcp;
            else
                return "--chat takes udp or tcp";
        } else if (arg == "--lines") {
            if (!ParseLong(value, 1, 500, o.Lines))
                return "bad line count " + std::string(value);
        } else if (arg == "--line-size") {
            if (!ParseLong(value, kMinLineSize, 4096, o.LineSize))
                return "bad line size " + std::string(value);
        } else if (arg == "--address") {
            // Only the loopback address, spelled exactly: this tool floods what it sends to.
            if (std::strcmp(value, kOnlyAddress) != 0)
                return "refusing to send to " + std::string(value) + ": only " + kOnlyAddress;
        } else {
            return "unknown option " + std::string(arg);
        }
    }
    if (o.Rate == 0 && o.Kind != TKind::Bulk)
        return "--rate is required";
    if (o.Kind == TKind::ChatUdp && o.Lines * o.LineSize > 65507)
        return "--lines times --line-size exceeds a datagram";
    return {};
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class TSocket {
public:
    explicit TSocket(int type = SOCK_DGRAM) : FFd(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~TSocket() {
        if (FFd >= 0)
            close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Random payload bytes without the chat marker: the receiver scans each datagram in full.
std::vector<char> Payload(long size) {
    std::vector<char> p(static_cast<std::size_t>(size));
    std::mt19937 rng(7);
    for (auto& c : p) {
        const char letter = static_cast<char>('a' + rng() % 26);
        c = letter == 'c' ? 'x' : letter;
    }
    return p;
}

// Chat line number sequence, exactly size bytes with its CR LF: ten blank-ended fields (the
// channel and the speaker among them), "--", then a message that names the line and fills the
// rest. Decoded it reads "speaker(channel) : line N xxxx...".
void AppendChatLine(std::uint64_t sequence, long size, std::string& out) {
    char head[96];
    const int length = std::snprintf(
        head, sizeof head, "CHAT_PRINT_MSG 0 %llu 1 0 bench 0 sender 0 0 ffffff--line %llu ",
        static_cast<unsigned long long>(sequence), static_cast<unsigned long long>(sequence));
    const std::size_t start = out.size();
    out.append(head, static_cast<std::size_t>(std::min<int>(length, static_cast<int>(size) - 2)));
    out.append(static_cast<std::size_t>(size - 2) - (out.size() - start), 'x');
    out += "\r\n";
}

struct TShare {
    std::uint64_t Total = 0; // datagrams (lines, bytes) this sender sends
    double Rate = 0;         // per second
    std::uint64_t Sent = 0;
    std::uint64_t Refused = 0;
    std::string Error;
};

// Sends Share.Total datagrams at Share.Rate from its own socket connected to `to`, and stops at
// the end time whatever is left. Each datagram's payload comes from payloadFor(index of the
// datagram), which may reuse one buffer for all.
void SendDatagrams(const sockaddr_in& to, TShare& share,
                   const std::function<std::string_view(std::uint64_t)>& payloadFor,
                   TClock::time_point start, TClock::time_point end) {
    TSocket out;
    if (out.Fd() < 0 || connect(out.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        share.Error = std::string("socket/connect 127.0.0.1: ") + std::strerror(errno);
        return;
    }
    std::vector<iovec> iov(kBatchMax);
    std::vector<mmsghdr> batch(kBatchMax);
    for (int i = 0; i < kBatchMax; ++i) {
        batch[i].msg_hdr = {};
        batch[i].msg_hdr.msg_iov = &iov[i];
        batch[i].msg_hdr.msg_iovlen = 1;
    }
    const double wait = std::min(1e-3, static_cast<double>(kBatchMax) / share.Rate) / 2;
    while (share.Sent < share.Total) {
        const auto now = TClock::now();
        if (now >= end)
            break;
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const auto due =
            std::min(share.Total, static_cast<std::uint64_t>(elapsed * share.Rate) + 1);
        if (due <= share.Sent) { // ahead of the rate
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            continue;
        }
        const auto n = static_cast<unsigned>(std::min<std::uint64_t>(due - share.Sent, kBatchMax));
        for (unsigned i = 0; i < n; ++i) {
            const std::string_view payload = payloadFor(share.Sent + i);
            iov[i] = {const_cast<char*>(payload.data()), payload.size()};
        }
        const int r = sendmmsg(out.Fd(), batch.data(), n, 0);
        if (r > 0) {
            share.Sent += static_cast<std::uint64_t>(r);
        } else if (errno == ENOBUFS || errno == EAGAIN || errno == ECONNREFUSED || errno == EINTR) {
            ++share.Refused; // not sent: tried again
        } else {
            share.Error = std::string("sendmmsg: ") + std::strerror(errno);
            return;
        }
    }
}

// A TCP connection on 127.0.0.1 between a listener of its own and a client; the client side is
// drained by a thread until the sender closes. Server() is the side that sends.
class TLoopbackConnection {
public:
    bool Open(std::string& error) {
        TSocket listener(SOCK_STREAM);
        sockaddr_in at = Loopback(0);
        socklen_t length = sizeof at;
        if (listener.Fd() < 0 ||
            bind(listener.Fd(), reinterpret_cast<sockaddr*>(&at), length) != 0 ||
            listen(listener.Fd(), 1) != 0 ||
            getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&at), &length) != 0 ||
            at.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            error = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
            return false;
        }
        FClient = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FClient < 0 || connect(FClient, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            error = std::string("connect 127.0.0.1: ") + std::strerror(errno);
            return false;
        }
        FServer = accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (FServer < 0) {
            error = std::string("accept: ") + std::strerror(errno);
            return false;
        }
        FDrain = std::thread([fd = FClient] {
            std::vector<char> buffer(1 << 20);
            while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
            }
        });
        return true;
    }
    ~TLoopbackConnection() {
        if (FServer >= 0)
            shutdown(FServer, SHUT_WR); // the drain sees the end
        if (FDrain.joinable())
            FDrain.join();
        for (int fd : {FServer, FClient})
            if (fd >= 0)
                close(fd);
    }
    int Server() const { return FServer; }

private:
    int FServer = -1;
    int FClient = -1;
    std::thread FDrain;
};

// Writes all of data unless the end time comes first; false on a failure (error set). A
// non-blocking socket and poll() keep a full connection from holding the sender past the end.
bool WriteUntil(int fd, std::string_view data, TClock::time_point end, std::uint64_t& written,
                std::string& error) {
    while (!data.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
        if (left.count() <= 0)
            return true;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100))) <= 0)
            continue;
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0) {
            error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        written += static_cast<std::uint64_t>(n);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Chat lines over TCP at the rate, in bursts of what is due (about every millisecond). Counts
// whole lines handed to the kernel.
std::string SendChatTcp(const TOptions& o, TClock::time_point start, TClock::time_point end,
                        std::uint64_t& lines) {
    TLoopbackConnection connection;
    std::string error;
    if (!connection.Open(error))
        return error;
    const int one = 1;
    setsockopt(connection.Server(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto total = static_cast<std::uint64_t>(static_cast<double>(o.Rate) * o.Seconds);
    std::string burst;
    std::uint64_t bytes = 0;
    while (lines < total && TClock::now() < end) {
        const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        const auto due =
            std::min(total, static_cast<std::uint64_t>(elapsed * static_cast<double>(o.Rate)) + 1);
        if (due <= lines) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        burst.clear();
        const std::uint64_t upTo = std::min<std::uint64_t>(due, lines + 65536);
        for (std::uint64_t k = lines; k < upTo; ++k)
            AppendChatLine(k + 1, o.LineSize, burst);
        const std::uint64_t before = bytes;
        if (!WriteUntil(connection.Server(), burst, end, bytes, error))
            return error;
        lines += (bytes - before) / static_cast<std::uint64_t>(o.LineSize);
        if (bytes - before < burst.size())
            break; // the end came within the burst
    }
    return {};
}

std::string SendBulk(TClock::time_point end, std::uint64_t& bytes) {
    TLoopbackConnection connection;
    std::string error;
    if (!connection.Open(error))
        return error;
    const std::vector<char> block = Payload(kBulkWrite);
    while (TClock::now() < end)
        if (!WriteUntil(connection.Server(), std::string_view(block.data(), block.size()), end,
                        bytes, error))
            return error;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (const std::string error = ParseOptions(argc, argv, o); !error.empty())
        return Fail(error + "\n" + kUsage);
    std::signal(SIGPIPE, SIG_IGN);

    const auto start = TClock::now();
    const auto end = start + std::chrono::duration_cast<TClock::duration>(
                                 std::chrono::duration<double>(o.Seconds));
    auto took = [start] { return std::chrono::duration<double>(TClock::now() - start).count(); };
    if (o.Kind == TKind::ChatTcp || o.Kind == TKind::Bulk) {
        std::uint64_t count = 0;
        const std::string error =
            o.Kind == TKind::Bulk ? SendBulk(end, count) : SendChatTcp(o, start, end, count);
        if (!error.empty())
            return Fail(error);
        const double seconds = took();
        if (o.Kind == TKind::Bulk)
            std::printf("sent %llu bytes in %.3f s (%.0f MB/s)\n",
                        static_cast<unsigned long long>(count), seconds,
                        static_cast<double>(count) / seconds / 1e6);
        else
            std::printf("sent %llu lines in %.3f s (%.0f lines/s)\n",
                        static_cast<unsigned long long>(count), seconds,
                        static_cast<double>(count) / seconds);
        return 0;
    }

    TSocket sink;
    if (sink.Fd() < 0)
        return Fail(std::string("socket: ") + std::strerror(errno));
    // The sink keeps a small queue and is never read: what does not fit is dropped there.
    const int small = 4096;
    setsockopt(sink.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at = Loopback(static_cast<std::uint16_t>(o.Port));
    if (bind(sink.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return Fail(std::string("bind 127.0.0.1: ") + std::strerror(errno));
    socklen_t atLen = sizeof at;
    getsockname(sink.Fd(), reinterpret_cast<sockaddr*>(&at), &atLen);
    if (at.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return Fail("not bound to 127.0.0.1");

    // Chat comes from one socket: one source port, one stream.
    const std::size_t threads = o.Kind == TKind::ChatUdp ? 1 : static_cast<std::size_t>(o.Threads);
    const std::vector<char> noise = Payload(o.Size);
    // Chat datagrams are built in a ring as large as one sendmmsg batch.
    std::vector<std::string> ring(kBatchMax);
    std::function<std::string_view(std::uint64_t)> payloadFor;
    if (o.Kind == TKind::ChatUdp)
        payloadFor = [&ring, &o](std::uint64_t index) -> std::string_view {
            std::string& datagram = ring[index % kBatchMax];
            datagram.clear();
            for (long line = 0; line < o.Lines; ++line)
                AppendChatLine(index * static_cast<std::uint64_t>(o.Lines) + line + 1, o.LineSize,
                               datagram);
            return datagram;
        };
    else
        payloadFor = [&noise](std::uint64_t) {
            return std::string_view(noise.data(), noise.size());
        };

    const auto total = static_cast<std::uint64_t>(static_cast<double>(o.Rate) * o.Seconds);
    std::vector<TShare> shares(threads);
    for (std::size_t k = 0; k < shares.size(); ++k) {
        shares[k].Total = total / shares.size() + (k < total % shares.size() ? 1 : 0);
        shares[k].Rate = static_cast<double>(o.Rate) / static_cast<double>(shares.size());
    }
    std::vector<std::thread> senders;
    for (auto& share : shares)
        senders.emplace_back(SendDatagrams, std::cref(at), std::ref(share), std::cref(payloadFor),
                             start, end);
    for (auto& t : senders)
        t.join();
    const double seconds = took();

    std::uint64_t sent = 0, refused = 0;
    for (const auto& share : shares) {
        if (!share.Error.empty())
            return Fail(share.Error);
        sent += share.Sent;
        refused += share.Refused;
    }
    std::printf("sent %llu packets in %.3f s (%.0f pps)\n", static_cast<unsigned long long>(sent),
                seconds, static_cast<double>(sent) / seconds);
    if (o.Kind == TKind::ChatUdp)
        std::printf("sent %llu lines\n",
                    static_cast<unsigned long long>(sent * static_cast<std::uint64_t>(o.Lines)));
    if (sent < total)
        std::fprintf(stderr, "live-sender: the rate was not reached: %llu of %llu sent in time\n",
                     static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total));
    if (refused)
        std::fprintf(stderr, "live-sender: %llu send calls refused and repeated\n",
                     static_cast<unsigned long long>(refused));
    return 0;
}

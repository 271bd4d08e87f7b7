// live-sender: sends UDP datagrams to 127.0.0.1 at a fixed rate for a fixed time, then prints
// "sent N packets in S s (R pps)". It only ever sends to the loopback address: any other is
// refused. The datagrams go to a socket of its own that is never read, so the kernel neither
// answers them (no port-unreachable replies) nor keeps more than a small queue of them.
//
// One thread sends about 290,000 datagrams per second here (the loopback delivers each one in
// the sending call), so the rate is shared among --threads senders, each pacing its own share.
//
//   live-sender --rate PPS [--size BYTES] [--seconds S] [--threads N] [--address 127.0.0.1]
//               [--port P]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
    "  sends UDP datagrams of BYTES payload bytes (default 200) to 127.0.0.1 at PPS per second\n"
    "  for S seconds (default 10) from N threads (default 4); P defaults to a port of its own\n"
    "  receiving socket\n";
constexpr char kOnlyAddress[] = "127.0.0.1";
// Datagrams handed to the kernel per call: few calls at high rates, still a smooth rate.
constexpr int kBatchMax = 32;

struct TOptions {
    long Rate = 0;
    long Size = 200;
    double Seconds = 10;
    long Port = 0;
    long Threads = 4;
};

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
        } else if (arg == "--address") {
            // Only the loopback address, spelled exactly: this tool floods what it sends to.
            if (std::strcmp(value, kOnlyAddress) != 0)
                return "refusing to send to " + std::string(value) + ": only " + kOnlyAddress;
        } else {
            return "unknown option " + std::string(arg);
        }
    }
    if (o.Rate == 0)
        return "--rate is required";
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
    TSocket() : FFd(socket(AF_INET, SOCK_DGRAM, 0)) {}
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

struct TShare {
    std::uint64_t Total = 0; // datagrams this sender sends
    double Rate = 0;         // per second
    std::uint64_t Sent = 0;
    std::uint64_t Refused = 0;
    std::string Error;
};

// Sends Share.Total datagrams at Share.Rate from its own socket connected to `to`, and stops at
// the end time whatever is left: a rate the system cannot reach must not stretch the run.
void Send(const sockaddr_in& to, const std::vector<char>& payload, TShare& share,
          std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    TSocket out;
    if (out.Fd() < 0 || connect(out.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        share.Error = std::string("socket/connect 127.0.0.1: ") + std::strerror(errno);
        return;
    }
    iovec iov{const_cast<char*>(payload.data()), payload.size()};
    std::vector<mmsghdr> batch(kBatchMax);
    for (auto& m : batch) {
        m.msg_hdr = {};
        m.msg_hdr.msg_iov = &iov;
        m.msg_hdr.msg_iovlen = 1;
    }
    using Clock = std::chrono::steady_clock;
    const double wait = std::min(1e-3, static_cast<double>(kBatchMax) / share.Rate) / 2;
    while (share.Sent < share.Total) {
        const auto now = Clock::now();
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

} // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (const std::string error = ParseOptions(argc, argv, o); !error.empty())
        return Fail(error + "\n" + kUsage);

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

    const std::vector<char> payload = Payload(o.Size);
    const auto total = static_cast<std::uint64_t>(static_cast<double>(o.Rate) * o.Seconds);
    std::vector<TShare> shares(static_cast<std::size_t>(o.Threads));
    for (std::size_t k = 0; k < shares.size(); ++k) {
        shares[k].Total = total / shares.size() + (k < total % shares.size() ? 1 : 0);
        shares[k].Rate = static_cast<double>(o.Rate) / static_cast<double>(shares.size());
    }
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(o.Seconds));
    std::vector<std::thread> senders;
    for (auto& share : shares)
        senders.emplace_back(Send, std::cref(at), std::cref(payload), std::ref(share), start, end);
    for (auto& t : senders)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::uint64_t sent = 0, refused = 0;
    for (const auto& share : shares) {
        if (!share.Error.empty())
            return Fail(share.Error);
        sent += share.Sent;
        refused += share.Refused;
    }
    std::printf("sent %llu packets in %.3f s (%.0f pps)\n", static_cast<unsigned long long>(sent),
                seconds, static_cast<double>(sent) / seconds);
    if (sent < total)
        std::fprintf(stderr, "live-sender: the rate was not reached: %llu of %llu sent in time\n",
                     static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total));
    if (refused)
        std::fprintf(stderr, "live-sender: %llu send calls refused and repeated\n",
                     static_cast<unsigned long long>(refused));
    return 0;
}

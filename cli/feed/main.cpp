// murmel-feed: a demo chat service on loopback. A TCP server on 127.0.0.1 and a client connected
// to it, in one process; the server sends a stream of protocol lines at a set rate, so the viewer
// has a chat stream to find. It never talks to any other address.
#include "cli/feed/FeedLines.h"
#include "platform/HelpOrVersion.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Set by the signal handler and by the sender, read by the reader thread: a lock-free atomic is
// safe in a handler and between threads alike.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void OnSignal(int) {
    gStop.store(true);
}

struct TOptions {
    double Rate = 3; // lines per second
    std::uint16_t Port = 0;
    long Count = -1; // -1: until interrupted
    std::uint32_t Seed = 1;
};

const char kUsage[] =
    "Usage: murmel-feed [--rate LINES_PER_SECOND] [--port PORT] [--count N] [--seed S]\n"
    "A demo chat service on 127.0.0.1: sends chat protocol lines to a client in the same process.\n"
    "  --rate   lines per second (default 3; at most 100000)\n"
    "  --port   the server's TCP port (default: one the system picks)\n"
    "  --count  stop after N lines (default: until SIGINT or SIGTERM)\n"
    "  --seed   start of the random choice of lines (default 1): one seed, one sequence\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

template <typename T> std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The options, or nullopt with the reason in error.
std::optional<TOptions> ParseOptions(int argc, char** argv, std::string& error) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg != "--rate" && arg != "--port" && arg != "--count" && arg != "--seed") {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        bool good = false;
        if (arg == "--rate") {
            auto rate = ParseNumber<double>(value);
            good = rate && *rate > 0 && *rate <= 100000;
            if (good)
                options.Rate = *rate;
        } else if (arg == "--port") {
            auto port = ParseNumber<std::uint16_t>(value);
            good = port.has_value();
            if (good)
                options.Port = *port;
        } else if (arg == "--count") {
            auto count = ParseNumber<long>(value);
            good = count && *count >= 0;
            if (good)
                options.Count = *count;
        } else {
            auto seed = ParseNumber<std::uint32_t>(value);
            good = seed.has_value();
            if (good)
                options.Seed = *seed;
        }
        if (!good) {
            error = "bad value for " + std::string(arg) + ": '" + std::string(value) + "'";
            return std::nullopt;
        }
    }
    return options;
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int Fail(const char* what) {
    std::fprintf(stderr, "murmel-feed: %s: %s\n", what, std::strerror(errno));
    return 1;
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The client side only has to take what arrives, so the server's sends never block.
void Drain(int fd) {
    char buffer[65536];
    while (!gStop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (const std::optional<int> status =
                murmel::AnswerHelpOrVersion(argv[i], "murmel-feed", kUsage))
            return *status;
    }
    std::string error;
    auto options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "murmel-feed: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        return Fail("socket");
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = Loopback(options->Port);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return Fail("bind 127.0.0.1");
    if (listen(server, 1) < 0)
        return Fail("listen");
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::uint16_t port = ntohs(address.sin_port);

    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return Fail("socket");
    sockaddr_in target = Loopback(port);
    if (connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0)
        return Fail("connect 127.0.0.1");
    int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return Fail("accept");
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::fprintf(stderr, "murmel-feed: chat service on 127.0.0.1 port %u, %.0f lines/s\n", port,
                 options->Rate);

    std::thread reader(Drain, client);
    murmel::feed::TFeedLines lines(options->Seed);
    auto interval = std::chrono::duration<double>(1.0 / options->Rate);
    auto due = std::chrono::steady_clock::now();
    for (long sent = 0; !gStop.load() && (options->Count < 0 || sent < options->Count); ++sent) {
        if (!SendAll(connection, lines.Next()))
            break;
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        std::this_thread::sleep_until(due);
    }
    // Let the client take the last lines before the connection goes.
    shutdown(connection, SHUT_WR);
    gStop.store(true);
    reader.join();
    close(connection);
    close(client);
    close(server);
    return 0;
}

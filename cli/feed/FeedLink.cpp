// The POSIX half of the feed's connection (FeedLink.h).
#include "cli/feed/FeedLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace murmel::feed {

const char kEndRequests[] = "SIGINT or SIGTERM";

namespace {

// Set by the signal handler and by the sender, read by the reader thread: a lock-free atomic is
// safe in a handler and between threads alike.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void OnSignal(int) {
    gStop.store(true);
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Failed(const char* what, std::string& error) {
    error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

} // namespace

void WatchEndRequests() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

bool EndRequested() {
    return gStop.load();
}

void EndFeed() {
    gStop.store(true);
}

bool TFeedLink::Open(std::uint16_t port, std::string& error) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        return Failed("socket", error);
    FServer = server;
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = Loopback(port);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return Failed("bind 127.0.0.1", error);
    if (listen(server, 1) < 0)
        return Failed("listen", error);
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);

    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return Failed("socket", error);
    FClient = client;
    sockaddr_in target = Loopback(FPort);
    if (connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0)
        return Failed("connect 127.0.0.1", error);
    const int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return Failed("accept", error);
    FConnection = connection;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FReader = std::thread([this] { Drain(); });
    return true;
}

bool TFeedLink::Send(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(static_cast<int>(FConnection), data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The client side only has to take what arrives, so the server's sends never block.
void TFeedLink::Drain() {
    char buffer[65536];
    while (!gStop.load()) {
        pollfd p{static_cast<int>(FClient), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = recv(static_cast<int>(FClient), buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

void TFeedLink::Close() {
    // Let the client take the last lines before the connection goes.
    if (FConnection >= 0)
        shutdown(static_cast<int>(FConnection), SHUT_WR);
    gStop.store(true);
    if (FReader.joinable())
        FReader.join();
    for (std::intptr_t* fd : {&FConnection, &FClient, &FServer}) {
        if (*fd >= 0)
            close(static_cast<int>(*fd));
        *fd = -1;
    }
}

TFeedLink::~TFeedLink() {
    Close();
}

} // namespace murmel::feed

#pragma once
// The demo feed's connection: a TCP server on 127.0.0.1 and a client connected to it, both in
// this process, and the requests to end the feed. FeedLink.cpp is the POSIX half (sockets,
// SIGINT and SIGTERM), FeedLinkWin.cpp the Windows half (Winsock, the console's Ctrl+C,
// Ctrl+Break and close).
//
// Threads: the main thread calls everything; the link's own reader thread takes what the client
// end receives; the end request is set by a signal handler or the console's handler thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace murmel::feed {

// What ends the feed when no --count is given, as the usage text names it.
extern const char kEndRequests[];

// From now on an end request (see kEndRequests) makes EndRequested() true.
void WatchEndRequests();
bool EndRequested();
// The feed is done: the main thread's own end, and for the console's close the sign that it may
// go now.
void EndFeed();

class TFeedLink {
public:
    TFeedLink() = default;
    ~TFeedLink();
    TFeedLink(const TFeedLink&) = delete;
    TFeedLink& operator=(const TFeedLink&) = delete;

    // Listens on 127.0.0.1 at port (0: one the system picks), connects the client end to it,
    // accepts it and starts the reader. False with the reason ("bind 127.0.0.1: Address already
    // in use") in error.
    bool Open(std::uint16_t port, std::string& error);
    std::uint16_t Port() const { return FPort; }
    // Sends all of data from the server's end; false once the connection is gone.
    bool Send(std::string_view data);
    // The server's end sends no more, the client takes what is left, and every socket closes.
    void Close();

private:
    void Drain();

    // A descriptor on POSIX, a SOCKET on Windows; -1 (INVALID_SOCKET) when none.
    std::intptr_t FServer = -1;
    std::intptr_t FClient = -1;
    std::intptr_t FConnection = -1;
    std::uint16_t FPort = 0;
    std::thread FReader;
};

} // namespace murmel::feed

// The Windows half of the feed's connection (FeedLink.h): Winsock sockets, and the console's
// Ctrl+C, Ctrl+Break and close as the end requests.
#include "cli/feed/FeedLink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace murmel::feed {

const char kEndRequests[] = "Ctrl+C, Ctrl+Break or the console's close";

namespace {

std::atomic<bool> gStop{false};
// Set once the feed is done; the handler of a console's close waits for it, because the process
// ends as soon as that handler returns.
HANDLE gDone = nullptr;
// How long a console's close waits for the feed to end its connection (Windows allows 5 s).
constexpr DWORD kCloseWaitMs = 3000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    gStop.store(true);
    if ((event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) &&
        gDone)
        WaitForSingleObject(gDone, kCloseWaitMs);
    return TRUE;
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Winsock's text for its last error, in UTF-8 and without the closing period and line end.
std::string LastErrorText() {
    const int code = WSAGetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        result.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size,
                                nullptr, nullptr);
    }
    if (text)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == '.' || result.back() == ' '))
        result.pop_back();
    if (!result.empty())
        return result;
    // A system without Winsock's message texts (wine has none): the usual ones by hand.
    switch (code) {
    case WSAEADDRINUSE:
        return "Address already in use";
    case WSAEACCES:
        return "Permission denied";
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAEADDRNOTAVAIL:
        return "Cannot assign requested address";
    default:
        result = "Winsock error " + std::to_string(code);
    }
    return result;
}

bool Failed(const char* what, std::string& error) {
    error = std::string(what) + ": " + LastErrorText();
    return false;
}

SOCKET AsSocket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

bool Valid(std::intptr_t handle) {
    return AsSocket(handle) != INVALID_SOCKET;
}

// Not inherited by programs started later, as SOCK_CLOEXEC on POSIX.
SOCKET NewSocket() {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

} // namespace

void WatchEndRequests() {
    gDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool EndRequested() {
    return gStop.load();
}

void EndFeed() {
    gStop.store(true);
    if (gDone)
        SetEvent(gDone);
}

bool TFeedLink::Open(std::uint16_t port, std::string& error) {
    WSADATA data;
    if (const int code = WSAStartup(MAKEWORD(2, 2), &data); code != 0) {
        WSASetLastError(code);
        return Failed("WSAStartup", error);
    }
    const SOCKET server = NewSocket();
    if (server == INVALID_SOCKET)
        return Failed("socket", error);
    FServer = static_cast<std::intptr_t>(server);
    // Windows' SO_REUSEADDR would let another program take the port as well: this option says
    // the opposite, that the port is ours alone.
    BOOL one = TRUE;
    setsockopt(server, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
    sockaddr_in address = Loopback(port);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        return Failed("bind 127.0.0.1", error);
    if (listen(server, 1) == SOCKET_ERROR)
        return Failed("listen", error);
    int length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);

    const SOCKET client = NewSocket();
    if (client == INVALID_SOCKET)
        return Failed("socket", error);
    FClient = static_cast<std::intptr_t>(client);
    sockaddr_in target = Loopback(FPort);
    if (connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) == SOCKET_ERROR)
        return Failed("connect 127.0.0.1", error);
    const SOCKET connection = accept(server, nullptr, nullptr);
    if (connection == INVALID_SOCKET)
        return Failed("accept", error);
    FConnection = static_cast<std::intptr_t>(connection);
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
    FReader = std::thread([this] { Drain(); });
    return true;
}

bool TFeedLink::Send(std::string_view data) {
    while (!data.empty()) {
        const int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
        const int n = send(AsSocket(FConnection), data.data(), chunk, 0);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The client side only has to take what arrives, so the server's sends never block. A blocking
// receive ends when the server's end shuts down (Close) or the connection breaks.
void TFeedLink::Drain() {
    char buffer[65536];
    while (recv(AsSocket(FClient), buffer, sizeof buffer, 0) > 0) {
    }
}

void TFeedLink::Close() {
    // Let the client take the last lines before the connection goes.
    if (Valid(FConnection))
        shutdown(AsSocket(FConnection), SD_SEND);
    else if (Valid(FClient))
        shutdown(AsSocket(FClient), SD_BOTH);
    if (FReader.joinable())
        FReader.join();
    for (std::intptr_t* handle : {&FConnection, &FClient, &FServer}) {
        if (Valid(*handle))
            closesocket(AsSocket(*handle));
        *handle = static_cast<std::intptr_t>(INVALID_SOCKET);
    }
}

TFeedLink::~TFeedLink() {
    Close();
}

} // namespace murmel::feed

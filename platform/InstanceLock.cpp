#include "platform/InstanceLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace murmel {

namespace {

bool IsUsableDirectory(const char* path) {
    if (!path || path[0] != '/')
        return false;
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A name becomes part of a file name: anything but letters, digits, '-', '_' and '.' is
// replaced, so no name can reach another folder.
std::string FileNamePart(std::string_view name) {
    std::string part;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        part += plain ? c : '_';
    }
    if (part.empty() || part.front() == '.')
        part.insert(part.begin(), '_');
    return part;
}

constexpr std::string_view kCallAnswer = "ok";

// The socket address of path; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

using TClock = std::chrono::steady_clock;

TClock::time_point DeadlineIn(int ms) {
    return TClock::now() + std::chrono::milliseconds(std::max(ms, 0));
}

// Whether fd became ready for events before the deadline (a hang-up or an error counts as
// ready: the next read or write tells which).
bool WaitReady(int fd, short events, TClock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0)
            return false;
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready == 1;
    }
}

// One line of at most limit bytes, without its end, all of it before the deadline: a caller
// that sends a byte now and then gets no more time than one that sends nothing. No value on the
// deadline, an end of the stream before the line's end, or a longer line.
std::optional<std::string> ReadLine(int fd, std::size_t limit, TClock::time_point deadline) {
    std::string line;
    char buffer[4096];
    for (;;) {
        if (!WaitReady(fd, POLLIN, deadline))
            return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return std::nullopt;
        const std::string_view part(buffer, static_cast<std::size_t>(got));
        const std::size_t end = part.find('\n');
        line.append(part.substr(0, end));
        if (line.size() > limit)
            return std::nullopt;
        if (end != std::string_view::npos)
            return line; // a caller sends one line; anything after it is not read
    }
}

bool SendAll(int fd, std::string_view bytes, TClock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReady(fd, POLLOUT, deadline))
                return false;
            continue;
        }
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The folder of the lock file and the call socket.
std::string LockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsUsableDirectory(runtime))
        return runtime;
    const char* temp = std::getenv("TMPDIR");
    const std::string shared = IsUsableDirectory(temp) ? temp : "/tmp";
    return shared + "/murmel-" + std::to_string(::geteuid());
}

// The runtime folder is the user's by definition; the folder of a shared one is used only when
// it is this user's own and nobody else may enter it (it is made so when create is set and it is
// not there). Anything else there was put by someone else, who could replace what lies in it.
bool CheckLockFolder(const std::string& folder, bool create, std::string& error) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        IsUsableDirectory(runtime) && folder == runtime)
        return true;
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        error = folder + ": not a folder of this user's own that only this user may enter";
        return false;
    }
    return true;
}

} // namespace

TInstanceCall::~TInstanceCall() {
    if (FFd >= 0)
        ::close(FFd);
}

bool TInstanceCall::Answer(std::string_view answer) {
    if (FFd < 0 || answer.size() > TInstanceLock::kMaxCallLength ||
        answer.find('\n') != std::string_view::npos)
        return false;
    // A short line fits into the caller's empty socket buffer; a caller that fills it gets
    // nothing more.
    const bool sent = SendAll(FFd, std::string(answer) + "\n", TClock::now());
    ::close(FFd);
    FFd = -1;
    return sent;
}

TInstanceLock::~TInstanceLock() {
    Release();
}

void TInstanceLock::Release() {
    if (FListenFd >= 0) {
        // Only the socket this object bound: a newer holder's stays.
        struct stat made {
        }, there{};
        const bool ours = ::fstat(FListenFd, &made) == 0 && !FCallPath.empty() &&
                          ::lstat(FCallPath.c_str(), &there) == 0 && S_ISSOCK(there.st_mode) &&
                          there.st_uid == ::geteuid();
        ::close(FListenFd);
        if (ours)
            ::unlink(FCallPath.c_str());
        FListenFd = -1;
        FCallPath.clear();
    }
    if (FFd >= 0)
        ::close(FFd); // closing the only descriptor drops the flock
    FFd = -1;
}

std::string TInstanceLock::CallPathFor(std::string_view name) {
    std::string path = LockPathFor(name);
    path.replace(path.size() - std::string_view(".lock").size(), std::string::npos, ".call");
    return path;
}

int TInstanceLock::ListenForCalls() {
    if (FListenFd >= 0)
        return FListenFd;
    if (FFd < 0) {
        FLastError = "no lock held: nothing to listen for";
        return -1;
    }
    std::string path = FLockPath;
    path.replace(path.size() - std::string_view(".lock").size(), std::string::npos, ".call");
    auto failed = [this, &path](const std::string& reason) {
        FLastError = path + ": " + reason;
        return -1;
    };
    sockaddr_un address{};
    if (!SocketAddress(path, address))
        return failed("the path is too long for a socket");
    // Whoever holds the lock owns the name: a socket of this user's left there is stale.
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) {
        if (!S_ISSOCK(there.st_mode) || there.st_uid != ::geteuid())
            return failed("not a socket of this user");
        if (::unlink(path.c_str()) != 0)
            return failed(std::strerror(errno));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failed(std::strerror(errno));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(std::strerror(error));
    }
    FListenFd = fd;
    FCallPath = path;
    return fd;
}

std::optional<TInstanceCall> TInstanceLock::TakeCall() {
    if (FListenFd < 0)
        return std::nullopt;
    int fd = -1;
    do
        fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    if (PeerIsThisUser(fd)) {
        if (std::optional<std::string> message =
                ReadLine(fd, kMaxCallLength, DeadlineIn(kCallTimeoutMs)))
            return TInstanceCall(fd, std::move(*message));
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> TInstanceLock::AcceptCall() {
    std::optional<TInstanceCall> call = TakeCall();
    if (!call)
        return std::nullopt;
    std::string message = call->Message();
    call->Answer(kCallAnswer);
    return message;
}

bool TInstanceLock::Call(std::string_view name, std::string_view message, std::string& error,
                         int timeoutMs) {
    const std::optional<std::string> answer = Ask(name, message, error, timeoutMs);
    if (!answer)
        return false;
    if (*answer != kCallAnswer) {
        error = CallPathFor(name) + ": " + *answer;
        return false;
    }
    return true;
}

std::optional<std::string> TInstanceLock::Ask(std::string_view name, std::string_view message,
                                              std::string& error, int timeoutMs) {
    const TClock::time_point deadline = DeadlineIn(timeoutMs);
    const std::string path = CallPathFor(name);
    auto failed = [&error, &path](const std::string& reason) -> std::optional<std::string> {
        error = path + ": " + reason;
        return std::nullopt;
    };
    if (message.size() > kMaxCallLength || message.find('\n') != std::string_view::npos)
        return failed("the message is not one short line");
    sockaddr_un address{};
    if (!SocketAddress(path, address))
        return failed("the path is too long for a socket");
    if (std::string folderError;
        !CheckLockFolder(path.substr(0, path.rfind('/')), false, folderError)) {
        error = folderError;
        return std::nullopt;
    }
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0)
        return failed(std::strerror(errno));
    if (!S_ISSOCK(there.st_mode) || there.st_uid != ::geteuid())
        return failed("not a socket of this user");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(std::strerror(errno));
    // Bounds a connect to a holder whose queue of callers is full.
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected = -1;
    do
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        const int reason = errno;
        ::close(fd);
        return failed(std::strerror(reason));
    }
    if (!PeerIsThisUser(fd)) {
        ::close(fd);
        return failed("the listener is not this user's");
    }
    const bool sent = SendAll(fd, std::string(message) + "\n", deadline);
    std::optional<std::string> answer =
        sent ? ReadLine(fd, kMaxCallLength, deadline) : std::nullopt;
    ::close(fd);
    if (!answer)
        return failed(sent ? "no answer" : "cannot send");
    return answer;
}

std::string TInstanceLock::LockPathFor(std::string_view name) {
    return LockFolder() + "/" + FileNamePart(name) + ".lock";
}

bool TInstanceLock::TryAcquire(std::string_view name) {
    return Acquire(name) != TLockResult::HeldByOther;
}

TLockResult TInstanceLock::Acquire(std::string_view name) {
    Release();
    FLastError.clear();
    FLockPath = LockPathFor(name);
    auto unavailable = [this](const std::string& reason) {
        FLastError = FLockPath + ": " + reason;
        return TLockResult::Unavailable;
    };
    if (std::string folderError;
        !CheckLockFolder(FLockPath.substr(0, FLockPath.rfind('/')), true, folderError)) {
        FLastError = folderError;
        return TLockResult::Unavailable;
    }
    // O_NOFOLLOW: a symbolic link planted under the name in a shared folder is refused, never
    // followed to some other file. O_NONBLOCK: a FIFO planted there cannot hang the start.
    int fd = ::open(FLockPath.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        return unavailable(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return unavailable("not a regular file of this user");
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR)
            continue;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return TLockResult::HeldByOther;
        return unavailable(std::strerror(error));
    }
    FFd = fd;
    return TLockResult::Acquired;
}

} // namespace murmel

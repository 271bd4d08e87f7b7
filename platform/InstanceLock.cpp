#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

void SetTimeouts(int fd, int timeoutMs) {
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One line of at most limit bytes, without its end; no value on a timeout, an end of the
// stream before the line's end, or a longer line.
std::optional<std::string> ReadLine(int fd, std::size_t limit) {
    std::string line;
    char c = 0;
    while (line.size() <= limit) {
        const ssize_t got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace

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

std::optional<std::string> TInstanceLock::AcceptCall() {
    if (FListenFd < 0)
        return std::nullopt;
    int fd = -1;
    do
        fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> message;
    if (PeerIsThisUser(fd)) {
        SetTimeouts(fd, kCallTimeoutMs);
        message = ReadLine(fd, kMaxCallLength);
        if (message)
            SendAll(fd, std::string(kCallAnswer) + "\n");
    }
    ::close(fd);
    return message;
}

bool TInstanceLock::Call(std::string_view name, std::string_view message, std::string& error,
                         int timeoutMs) {
    const std::string path = CallPathFor(name);
    auto failed = [&error, &path](const std::string& reason) {
        error = path + ": " + reason;
        return false;
    };
    if (message.size() > kMaxCallLength || message.find('\n') != std::string_view::npos)
        return failed("the message is not one short line");
    sockaddr_un address{};
    if (!SocketAddress(path, address))
        return failed("the path is too long for a socket");
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0)
        return failed(std::strerror(errno));
    if (!S_ISSOCK(there.st_mode) || there.st_uid != ::geteuid())
        return failed("not a socket of this user");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(std::strerror(errno));
    SetTimeouts(fd, timeoutMs);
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
    const bool sent = SendAll(fd, std::string(message) + "\n");
    const std::optional<std::string> answer = sent ? ReadLine(fd, kMaxCallLength) : std::nullopt;
    ::close(fd);
    if (!answer || *answer != kCallAnswer)
        return failed(sent ? "no answer" : "cannot send");
    return true;
}

std::string TInstanceLock::LockPathFor(std::string_view name) {
    const std::string part = FileNamePart(name);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsUsableDirectory(runtime))
        return std::string(runtime) + "/" + part + ".lock";
    const char* temp = std::getenv("TMPDIR");
    std::string folder = IsUsableDirectory(temp) ? temp : "/tmp";
    // A shared folder: the user id keeps two users' copies apart.
    return folder + "/" + part + "-" + std::to_string(::geteuid()) + ".lock";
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

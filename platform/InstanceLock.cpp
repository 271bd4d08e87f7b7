#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

} // namespace

TInstanceLock::~TInstanceLock() {
    Release();
}

void TInstanceLock::Release() {
    if (FFd >= 0)
        ::close(FFd); // closing the only descriptor drops the flock
    FFd = -1;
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

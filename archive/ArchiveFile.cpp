#include "archive/ArchiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace murmel::archive_file {

namespace {

bool MakeFolders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

TFileFailure MakeFile(const std::string& path, std::string& error) {
    if (!MakeFolders(path)) {
        error = path + ": " + std::strerror(errno);
        return errno == EROFS || errno == EACCES ? TFileFailure::Unwritable
                                                 : TFileFailure::CannotOpen;
    }
    // Made by us with the user's rights only, before SQLite (which gives its -wal and -shm
    // files the mode of this one) opens it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        error = path + ": " + std::strerror(code);
        return code == EACCES || code == EROFS || code == EPERM ? TFileFailure::Unwritable
                                                                : TFileFailure::CannotOpen;
    }
    ::close(fd);
    return TFileFailure::None;
}

bool OnReadOnlyVolume(const std::string& path) {
    struct statvfs volume {};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return ::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY);
}

std::string ImmutableUri(const std::string& path) {
    std::string name = "file:";
    for (const char c : path) {
        if (c == '?')
            name += "%3f";
        else if (c == '#')
            name += "%23";
        else if (c == '%')
            name += "%25";
        else
            name += c;
    }
    return name + "?immutable=1";
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool MoveAside(const std::string& from, const std::string& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

std::string LocalStamp() {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

std::string DefaultPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/murmel-view/archive.sqlite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/murmel-view/archive.sqlite";
    return {};
}

} // namespace murmel::archive_file

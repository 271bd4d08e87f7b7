#pragma once
// The Windows build's <poll.h>, for code that waits on a descriptor left non-blocking by someone
// else. The C runtime's descriptors on Windows are always blocking, so such a wait never comes
// about; a descriptor asked about is reported ready at once.
#include <cerrno>

struct pollfd {
    int fd;
    short events;
    short revents;
};
using nfds_t = unsigned long;
#define POLLIN 0x0001
#define POLLOUT 0x0004
#define POLLERR 0x0008
#define POLLHUP 0x0010

inline int poll(pollfd* fds, nfds_t count, int) {
    for (nfds_t i = 0; i < count; ++i)
        fds[i].revents = fds[i].events;
    return static_cast<int>(count);
}

#pragma once
// The Windows build's <poll.h>, for code that waits on a C runtime descriptor left non-blocking by
// someone else. Those descriptors are always blocking on Windows, so such a wait never comes
// about; a descriptor asked about is reported ready at once. Winsock's struct pollfd holds a
// SOCKET; the name stands for one over a C runtime descriptor from here on.
#include <winsock2.h>

struct murmel_crt_pollfd {
    int fd;
    short events;
    short revents;
};
#define pollfd murmel_crt_pollfd
using nfds_t = unsigned long;

inline int poll(murmel_crt_pollfd* fds, nfds_t count, int) {
    for (nfds_t i = 0; i < count; ++i)
        fds[i].revents = fds[i].events;
    return static_cast<int>(count);
}

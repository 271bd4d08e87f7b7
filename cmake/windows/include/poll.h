#pragma once
// The Windows build's <poll.h>, for code that waits on a C runtime descriptor left non-blocking by
// someone else. Those descriptors are always blocking on Windows, so such a wait never comes
// about; a descriptor asked about is reported ready at once. (struct pollfd and the POLL* flags
// are Winsock's.)
#include <winsock2.h>

using nfds_t = unsigned long;

inline int poll(pollfd* fds, nfds_t count, int) {
    for (nfds_t i = 0; i < count; ++i)
        fds[i].revents = fds[i].events;
    return static_cast<int>(count);
}

#include "capture/StreamCookie.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

namespace murmel {

std::int64_t TStreamCookie::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TStreamCookie::CloseFd() {
    if (FOwnsFd && FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

ssize_t TStreamCookie::Read(void* cookie, char* buffer, size_t size) {
    return static_cast<TStreamCookie*>(cookie)->ReadSome(buffer, size);
}

int TStreamCookie::Close(void* cookie) {
    auto* self = static_cast<TStreamCookie*>(cookie);
    self->CloseFd();
    delete self;
    return 0;
}

bool TStreamCookie::Wait(int& result) {
    if (BeforeWait)
        BeforeWait();
    if (FWoken)
        return false; // BeforeWait may have asked for the end
    int timeoutMs = -1;
    const std::int64_t now = NowMs();
    if (PeriodMs > 0 && Periodic)
        timeoutMs = static_cast<int>(std::max<std::int64_t>(0, FLastPeriodicMs + PeriodMs - now));
    if (DeadlineMs >= 0) {
        const auto left = static_cast<int>(std::max<std::int64_t>(0, DeadlineMs - now));
        timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
    }
    pollfd fds[3] = {{FFd, POLLIN, 0}, {WakeFd, POLLIN, 0}, {SideFd, POLLIN, 0}};
    const int ready = ::poll(fds, SideFd >= 0 ? 3 : 2, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        result = -1;
        return false;
    }
    // Linux reports a FIFO's hang-up only once a writer has come since it was opened: any event
    // on it says a writer came, and from then on no writer is the end.
    if (ready > 0 && fds[0].revents != 0)
        WaitForWriter = false;
    if (ready > 0 && fds[1].revents != 0) {
        FWoken = true;
        return false;
    }
    if (ready > 0 && SideFd >= 0 && fds[2].revents != 0 && (!OnSide || !OnSide()))
        SideFd = -1; // closed: not waited on any more
    if (DeadlineMs >= 0 && NowMs() >= DeadlineMs && (ready <= 0 || fds[0].revents == 0)) {
        errno = ETIMEDOUT;
        result = -1;
        return false;
    }
    return true;
}

ssize_t TStreamCookie::ReadSome(char* buffer, size_t size) {
    while (true) {
        if (FWoken || FFd < 0)
            return 0;
        if (PeriodMs > 0 && Periodic && NowMs() - FLastPeriodicMs >= PeriodMs) {
            FLastPeriodicMs = NowMs();
            Periodic();
        }
        if (FNonBlocking) {
            const ssize_t got = ::read(FFd, buffer, size);
            if (got > 0 || (got < 0 && errno == EAGAIN))
                WaitForWriter = false; // a writer is (or was) there: no writer is the end now
            if (got > 0 || (got == 0 && (!WaitForWriter || size == 0)))
                return got;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno != EAGAIN)
                return -1;
        } else {
            pollfd fd = {FFd, POLLIN, 0};
            if (::poll(&fd, 1, 0) > 0) {
                const ssize_t got = ::read(FFd, buffer, size);
                if (got >= 0 || errno != EINTR)
                    return got;
                continue;
            }
        }
        int result = 0;
        if (!Wait(result))
            return result;
    }
}

std::FILE* OpenWaitingStream(int fd, bool ownsFd, TStreamCookie*& cookie) {
    bool nonBlocking = false;
    if (ownsFd) {
        const int flags = ::fcntl(fd, F_GETFL);
        nonBlocking = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    auto* state = new (std::nothrow) TStreamCookie(fd, ownsFd, nonBlocking);
    if (state == nullptr) {
        if (ownsFd)
            ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    cookie_io_functions_t functions{};
    functions.read = &TStreamCookie::Read;
    functions.close = &TStreamCookie::Close;
    std::FILE* stream = fopencookie(state, "rb", functions);
    if (stream == nullptr) {
        const int error = errno;
        state->CloseFd();
        delete state;
        errno = error;
        return nullptr;
    }
    cookie = state;
    return stream;
}

} // namespace murmel

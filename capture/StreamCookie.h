#pragma once
// A stdio stream over a descriptor whose reads wait in poll() beside a wake-up event, for libpcap's
// reader of a capture stream (pcap_fopen_offline): the capture helper's output, a FIFO, a pipe.
// A plain read of those can block for ever; this one ends (as the end of the stream) as soon as
// the wake-up event is signalled, and lets its owner act while it waits. Internal to the capture
// library.
#include <cstdint>
#include <cstdio>
#include <functional>

namespace murmel {

class TStreamCookie {
public:
    // What the stream does while it waits. Set before the first read, by the thread that reads.
    int WakeFd = -1;                  // readable: every read from now on reports the end
    int SideFd = -1;                  // readable: OnSide runs (returns false once it has closed)
    std::function<bool()> OnSide;     //
    std::function<void()> BeforeWait; // every byte that was waiting has been read
    std::function<void()> Periodic;   // about every PeriodMs, while reading and while waiting
    int PeriodMs = -1;
    // A read that has to wait beyond this steady-clock time (milliseconds, see NowMs) fails with
    // ETIMEDOUT; -1: no limit.
    std::int64_t DeadlineMs = -1;
    // A FIFO opened without waiting for its writer: until one has come, a read that finds no
    // writer waits (as a blocking open would have) instead of reporting the end.
    bool WaitForWriter = false;

    // Closes the descriptor now (when the stream owns it); later reads report the end.
    void CloseFd();
    bool Woken() const { return FWoken; }

    static std::int64_t NowMs();

private:
    friend std::FILE* OpenWaitingStream(int, bool, TStreamCookie*&);
    TStreamCookie(int fd, bool ownsFd, bool nonBlocking)
        : FFd(fd), FOwnsFd(ownsFd), FNonBlocking(nonBlocking) {}
    static ssize_t Read(void* cookie, char* buffer, size_t size);
    static int Close(void* cookie);
    ssize_t ReadSome(char* buffer, size_t size);
    // Waits for the descriptor, the wake-up or the side descriptor; false when the read must end.
    bool Wait(int& result);

    int FFd;
    bool FOwnsFd;
    bool FNonBlocking; // reads are tried before waiting
    bool FWoken = false;
    std::int64_t FLastPeriodicMs = 0;
};

// A read-only stream over fd. ownsFd: closing the stream closes fd. A descriptor the stream does
// not own is never switched to non-blocking (it may be shared, like a terminal); one it owns is.
// Returns null (errno set) on failure, and then closes an owned fd. cookie: the stream's waiting
// behaviour, valid until the stream is closed.
std::FILE* OpenWaitingStream(int fd, bool ownsFd, TStreamCookie*& cookie);

} // namespace murmel

// Windows: capture files are read as files (pcap_open_offline), never through a waiting stream,
// so a FIFO, a pipe or the standard input as a capture file is refused with its reason.
#include "capture/StreamCookie.h"

#include <cerrno>
#include <chrono>

namespace murmel {

std::int64_t TStreamCookie::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TStreamCookie::CloseFd() {
    FFd = -1;
}

std::FILE* OpenWaitingStream(int, bool, TStreamCookie*& cookie) {
    cookie = nullptr;
    errno = ENOSYS;
    return nullptr;
}

} // namespace murmel

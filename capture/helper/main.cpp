// murmel-capture: the only program that carries the capture right. It opens one adapter, gives up
// every capability once the adapter is open, and writes the frames to standard output as a pcap
// stream; the viewer and murmel-dump read that stream as they read a capture file. No toolkit, no
// file written, nothing loaded from a path the caller chooses.
#include "capture/Adapters.h"
#include "capture/PacketDriver.h"
#include "capture/TranslateMark.h"
#include "capture/helper/ControlProtocol.h"
#include "capture/helper/HelperOptions.h"
#include "platform/SecureEnvironment.h"
#include "platform/Version.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <net/if.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace murmel;
using namespace murmel::helper;

constexpr int kSnapLength = 262144;   // whole frames, also GRO/TSO aggregates
constexpr int kReadTimeoutMs = 100;   // a frame reaches the reader within this time
constexpr int kStateCheckMs = 500;    // how often the adapter's presence is checked
constexpr int kDownGraceMs = 2000;    // a downed adapter may come back up within this time
constexpr int kFailingReadsMs = 2000; // reads that keep failing this long end the capture
constexpr std::size_t kOutputBuffer = 1 << 20;
// After an end signal, how long a write may wait for a reader that takes nothing; the capture
// component kills the helper 150 ms after its signal.
constexpr int kEndWriteMs = 100;
// Frames per read. Unbounded, a read goes on as long as the ring holds frames: under a flood
// that outpaces the reader it never returns, and the filter command, the end signals and the
// adapter checks wait for ever.
constexpr int kBatchFrames = 1024;

// The caller's environment is instructions to libraries: the bus library, for one, starts the
// program a bus address names, and libpcap opens its bus monitors before the capabilities are
// given up. The helper needs none of it, so none of it is kept. Only without any right, where it
// can do nothing its caller could not, the driver's own override stays (tests load stand-ins).
void ClearEnvironment() {
    std::string library;
    if (!SecureExecution())
        if (const char* chosen = std::getenv("MURMEL_PCAP_LIBRARY"))
            library = chosen;
    clearenv();
    if (!library.empty())
        setenv("MURMEL_PCAP_LIBRARY", library.c_str(), 1);
}

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One write per line, so that a line is never split by another writer.
    std::string line = std::string(kReportPrefix) + text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives up every capability: effective, permitted, inheritable and ambient; the bounding set too
// where the process may change it (only with CAP_SETPCAP, as when root runs the helper); and no
// execve may ever grant new ones. A filter change on the open socket needs none of them.
bool DropCapabilities(std::string& error) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = std::string("cannot set no_new_privs: ") + std::strerror(errno);
        return false;
    }
    if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0) {
        error = std::string("cannot clear the ambient capabilities: ") + std::strerror(errno);
        return false;
    }
    cap_t current = cap_get_proc();
    cap_flag_value_t canSetPcap = CAP_CLEAR;
    if (current != nullptr) {
        cap_get_flag(current, CAP_SETPCAP, CAP_EFFECTIVE, &canSetPcap);
        cap_free(current);
    }
    if (canSetPcap == CAP_SET) {
        for (cap_value_t cap = 0; cap <= CAP_LAST_CAP; ++cap)
            if (CAP_IS_SUPPORTED(cap) && cap_drop_bound(cap) != 0) {
                error = std::string("cannot drop from the bounding set: ") + std::strerror(errno);
                return false;
            }
    }
    cap_t none = cap_init(); // every flag of every capability clear
    if (none == nullptr || cap_set_proc(none) != 0) {
        error = std::string("cannot drop the capabilities: ") + std::strerror(errno);
        if (none != nullptr)
            cap_free(none);
        return false;
    }
    cap_free(none);
    return true;
}

// Names and descriptions as lines "NAME<TAB>DESCRIPTION"; control characters become '?', so a
// line can be neither split nor forged.
int ListAdapters() {
    if (!LoadPacketDriver()) {
        Report("%s", kCannotLoadDriver);
        return 1;
    }
    std::string error;
    std::size_t leftOut = 0;
    auto adapters = ListCaptureAdapters(error, &leftOut);
    std::string dropError;
    if (!DropCapabilities(dropError)) {
        Report("%s", dropError.c_str());
        return 1;
    }
    if (!adapters) {
        Report("%s", error.c_str());
        return 1;
    }
    auto clean = [](std::string text) {
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        return text;
    };
    for (const TAdapterEntry& adapter : *adapters)
        std::printf("%s\t%s\n", clean(adapter.Name).c_str(), clean(adapter.Description).c_str());
    if (std::fflush(stdout) != 0)
        return 1;
    Report("%.*s%zu", static_cast<int>(kLeftOutReport.size()), kLeftOutReport.data(), leftOut);
    return 0;
}

// At most kMaxCaptures helpers of one user capture at once: each may pin a kernel ring of up to
// 256 MiB. A capture takes a place by binding an abstract socket named after its user and the
// place's number (no file is written, and the kernel frees the name when the process ends, as it
// may end: killed, crashed), the lowest free one, and runs when fewer than kMaxCaptures places
// below its own are held by its user: so five that start together cannot all run. A place held
// by another user (who may bind any name) is no capture of this user's and only skipped, which
// SO_PEERCRED of a connection to it tells.
constexpr int kMaxCaptures = 4;
constexpr int kPlaceNames = 32; // room for names other users squat on

sockaddr_un PlaceAddress(uid_t uid, int place, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int written = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                      "murmel-capture/%u/%d", static_cast<unsigned>(uid), place);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + written);
    return address;
}

// Whether the place's name is held by a process of uid. The holder takes each such connection
// off its queue (AnswerPlaceCheck); one whose queue is full cannot be asked and counts as held.
bool HeldBy(uid_t uid, int place) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    socklen_t length = 0;
    const sockaddr_un address = PlaceAddress(uid, place, length);
    bool held = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t peerLength = sizeof peer;
        held =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) == 0 && peer.uid == uid;
    } else {
        held = errno == EAGAIN;
    }
    ::close(fd);
    return held;
}

// Takes a place for this capture: its listening descriptor, which stays open (and the place
// held) until the process ends; -1 with the reason in error.
int TakeCapturePlace(std::string& error) {
    const uid_t uid = ::getuid();
    for (int place = 0; place < kPlaceNames; ++place) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("cannot count the captures that run: ") + std::strerror(errno);
            return -1;
        }
        socklen_t length = 0;
        const sockaddr_un address = PlaceAddress(uid, place, length);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(fd, kPlaceNames) != 0) {
            ::close(fd);
            continue; // held: by this user's capture or by someone else
        }
        int below = 0;
        for (int other = 0; other < place; ++other)
            below += HeldBy(uid, other) ? 1 : 0;
        if (below < kMaxCaptures)
            return fd;
        ::close(fd);
        break;
    }
    error = std::to_string(kMaxCaptures) + " captures of this user run already (at most " +
            std::to_string(kMaxCaptures) + " at once, as each may hold up to " +
            std::to_string(kMaxBufferMiB) + " MiB of kernel memory); end one first";
    return -1;
}

struct TPcapCloser {
    void operator()(pcap_t* handle) const { PacketDriver()->pcap_close(handle); }
};

// Opens the adapter with the capture's settings; null with the reason in error on failure.
pcap_t* OpenAdapter(const TPcapEntryPoints& pcap, const THelperOptions& options,
                    std::string& error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap.pcap_create(options.Adapter.c_str(), errbuf);
    if (handle == nullptr) {
        error = errbuf;
        return nullptr;
    }
    pcap.pcap_set_snaplen(handle, kSnapLength);
    pcap.pcap_set_promisc(handle, options.Promiscuous ? 1 : 0);
    pcap.pcap_set_timeout(handle, kReadTimeoutMs);
    pcap.pcap_set_buffer_size(handle, options.BufferMiB << 20);
    const int status = pcap.pcap_activate(handle);
    if (status < 0) {
        error = pcap.pcap_statustostr(status);
        const char* detail = pcap.pcap_geterr(handle);
        if (detail != nullptr && *detail != '\0' && error != detail)
            error += std::string(" (") + detail + ")";
        pcap.pcap_close(handle);
        return nullptr;
    }
    // A name the kernel knows may still be claimed by one of libpcap's other sources, which it
    // matches by name first: only a packet socket is a capture of an adapter.
    int domain = -1;
    socklen_t length = sizeof domain;
    const int fd = pcap.pcap_get_selectable_fd(handle);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
        domain != AF_PACKET) {
        error = kNotAnAdapter;
        pcap.pcap_close(handle);
        return nullptr;
    }
    if (pcap.pcap_setnonblock(handle, 1, errbuf) != 0) {
        error = std::string("cannot make the adapter non-blocking: ") + errbuf;
        pcap.pcap_close(handle);
        return nullptr;
    }
    return handle;
}

enum class TAdapterState { Up, Down, Gone };

// Whether the adapter opened with index openedIndex is still there, and up. "any" always is.
TAdapterState AdapterState(const std::string& name, unsigned openedIndex) {
    if (name == "any")
        return TAdapterState::Up;
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0 || index != openedIndex)
        return TAdapterState::Gone;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TAdapterState::Up; // cannot tell: reads decide
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool known = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    ::close(fd);
    if (!known)
        return TAdapterState::Gone;
    return (request.ifr_flags & IFF_UP) != 0 ? TAdapterState::Up : TAdapterState::Down;
}

// The capture stream on standard output. Its descriptor is made non-blocking and a full pipe is
// waited for in poll() beside the end signals and the end of the input: a reader that stops
// reading (paused, stopped by its terminal) must not keep the helper from ending when told to,
// as a write that blocks with the signals held would.
class TOutputStream {
public:
    explicit TOutputStream(int signalFd) : FSignalFd(signalFd) {
        FSavedFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (FSavedFlags >= 0)
            ::fcntl(STDOUT_FILENO, F_SETFL, FSavedFlags | O_NONBLOCK);
    }
    // Gives standard output its own flags back (others may share its description); the stream
    // has been flushed by then, or has failed and holds nothing.
    ~TOutputStream() {
        if (FSavedFlags >= 0)
            ::fcntl(STDOUT_FILENO, F_SETFL, FSavedFlags);
    }
    TOutputStream(const TOutputStream&) = delete;
    TOutputStream& operator=(const TOutputStream&) = delete;

    // A stdio stream whose writes go through Write; null (errno set) on failure.
    std::FILE* Open() {
        cookie_io_functions_t functions{};
        functions.write = &TOutputStream::Write;
        return fopencookie(this, "wb", functions);
    }
    // An end signal or the end of the input came while a write waited: the stream has failed.
    bool Ended() const { return FEnded; }

private:
    // stdio takes a short count as a failure and drops its buffer, so all of it is written or the
    // write fails (errno set; ECANCELED when the end came and the reader took nothing for
    // kEndWriteMs). Up to then a reader that reads still gets the whole stream.
    static ssize_t Write(void* cookie, const char* data, size_t size) {
        auto* self = static_cast<TOutputStream*>(cookie);
        size_t done = 0;
        while (done < size) {
            if (self->FEnded) {
                errno = ECANCELED;
                break;
            }
            const ssize_t written = ::write(STDOUT_FILENO, data + done, size - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN)
                break;
            int timeoutMs = -1;
            if (self->FEndSinceMs >= 0) {
                timeoutMs = static_cast<int>(self->FEndSinceMs + kEndWriteMs - NowMs());
                if (timeoutMs <= 0) {
                    self->FEnded = true;
                    continue;
                }
            }
            // The input asks for no event: only its hang-up (or error) is reported. Once the end
            // has come, only the output is waited for: the signal stays readable for the loop.
            pollfd fds[3] = {
                {STDOUT_FILENO, POLLOUT, 0}, {self->FSignalFd, POLLIN, 0}, {STDIN_FILENO, 0, 0}};
            if (::poll(fds, self->FEndSinceMs >= 0 ? 1 : 3, timeoutMs) < 0 && errno != EINTR)
                break;
            if (self->FEndSinceMs < 0 &&
                (fds[1].revents != 0 || (fds[2].revents & (POLLHUP | POLLERR)) != 0))
                self->FEndSinceMs = NowMs();
        }
        return static_cast<ssize_t>(done);
    }

    int FSignalFd;
    int FSavedFlags = -1;
    std::int64_t FEndSinceMs = -1; // when an end signal or the end of the input came
    bool FEnded = false;
};

class TCapture {
public:
    TCapture(const TPcapEntryPoints& pcap, pcap_t* handle, const THelperOptions& options,
             int placeFd)
        : FPcap(pcap), FHandle(handle), FOptions(options),
          FOpenedIndex(if_nametoindex(options.Adapter.c_str())), FPlaceFd(placeFd) {}
    ~TCapture() { FPcap.pcap_close(FHandle); }

    // Runs until a signal, the end of standard input or a failure, writing the stream to
    // output; the exit status.
    int Run(int signalFd, std::FILE* output, const TOutputStream& stream);

private:
    void ReportStats();
    void HandleInput(bool& endOfInput);
    void HandleCommand(const std::string& line);
    void SetFilter(const std::string& expression);
    bool AttachDirectly(const bpf_program& program);
    // Reads up to kBatchFrames of what is waiting and writes them out; false when the capture
    // must end (status set). full: the batch was full, more may wait.
    bool ReadBatch(int& status, bool& full);
    bool CheckAdapter(int& status, const char* readError);
    // Another capture starting asked whose this place is: the connection told it; it goes.
    void AnswerPlaceCheck();

    const TPcapEntryPoints& FPcap;
    pcap_t* FHandle;
    const THelperOptions& FOptions;
    const unsigned FOpenedIndex;
    const int FPlaceFd; // this capture's place among its user's (TakeCapturePlace)
    pcap_dumper_t* FDumper = nullptr;
    const TOutputStream* FStream = nullptr;
    int FAdapterFd = -1;
    std::string FInput;
    bool FDiscardingLine = false;
    std::int64_t FDownSinceMs = -1;
    std::int64_t FFailingSinceMs = -1;
    std::int64_t FLastCheckMs = 0;
};

void TCapture::ReportStats() {
    pcap_stat stats{};
    TKernelCounters counters;
    if (FPcap.pcap_stats(FHandle, &stats) == 0) {
        counters.Received = stats.ps_recv;
        counters.Dropped = stats.ps_drop;
        counters.InterfaceDropped = stats.ps_ifdrop;
    }
    const std::string line = FormatStatsReport(counters) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void TCapture::SetFilter(const std::string& expression) {
    if (!IsValidFilterExpression(expression)) {
        Report("%.*s(too long, or not printable ASCII)",
               static_cast<int>(kFilterRejectedReport.size()), kFilterRejectedReport.data());
        return;
    }
    bpf_program program{};
    if (FPcap.pcap_compile(FHandle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        Report("%.*s%s", static_cast<int>(kFilterRejectedReport.size()),
               kFilterRejectedReport.data(), FPcap.pcap_geterr(FHandle));
        return;
    }
    const int result = AttachDirectly(program) ? 0 : FPcap.pcap_setfilter(FHandle, &program);
    FPcap.pcap_freecode(&program);
    if (result != 0) {
        Report("%.*s%s", static_cast<int>(kFilterRejectedReport.size()),
               kFilterRejectedReport.data(), FPcap.pcap_geterr(FHandle));
        return;
    }
    if (expression.empty())
        Report("%.*s", static_cast<int>(kFilterRemovedReport.size()), kFilterRemovedReport.data());
    else
        Report("%.*s", static_cast<int>(kFilterSetReport.size()), kFilterSetReport.data());
}

// pcap_setfilter changes a socket's filter through a moment in which the socket takes no frame
// at all (so that none the old filter passed is handed out): under a flood that loses frames
// the new filter passes too, right at the lock. The kernel swaps a filter attached here at once;
// frames the old one passed may still come, and the reader's own rule drops them. Cooked
// captures ("any") need libpcap's rewriting of the program's link-layer loads: not here.
bool TCapture::AttachDirectly(const bpf_program& program) {
    constexpr int kLinuxSll = 113, kLinuxSll2 = 276;
    const int linkType = FPcap.pcap_datalink != nullptr ? FPcap.pcap_datalink(FHandle) : -1;
    if (FAdapterFd < 0 || linkType < 0 || linkType == kLinuxSll || linkType == kLinuxSll2)
        return false;
    static_assert(sizeof(sock_filter) == sizeof(bpf_insn));
    sock_fprog code{};
    code.len = static_cast<unsigned short>(program.bf_len);
    code.filter = reinterpret_cast<sock_filter*>(program.bf_insns);
    return ::setsockopt(FAdapterFd, SOL_SOCKET, SO_ATTACH_FILTER, &code, sizeof code) == 0;
}

void TCapture::HandleCommand(const std::string& line) {
    if (line == kStatsCommand) {
        ReportStats();
    } else if (line == kFilterCommand) {
        SetFilter({});
    } else if (line.compare(0, kFilterCommand.size() + 1, std::string(kFilterCommand) + " ") == 0) {
        SetFilter(line.substr(kFilterCommand.size() + 1));
    } else if (!line.empty()) {
        Report("unknown command (stats, filter EXPR, filter)");
    }
}

void TCapture::HandleInput(bool& endOfInput) {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        endOfInput = true;
        return;
    }
    for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
            if (!FDiscardingLine)
                HandleCommand(FInput);
            FInput.clear();
            FDiscardingLine = false;
        } else if (!FDiscardingLine) {
            if (FInput.size() >= kMaxCommandLength) {
                Report("command too long: ignored");
                FInput.clear();
                FDiscardingLine = true;
            } else {
                FInput += c;
            }
        }
    }
}

// Decides after a failed read, or now and then: a vanished adapter ends the capture at once, one
// that stays down (or keeps failing) for a while ends it too. False when the capture must end.
bool TCapture::CheckAdapter(int& status, const char* readError) {
    const std::int64_t now = NowMs();
    FLastCheckMs = now;
    const std::string detail =
        readError != nullptr && *readError != '\0' ? std::string(": ") + readError : "";
    switch (AdapterState(FOptions.Adapter, FOpenedIndex)) {
    case TAdapterState::Gone:
        Report("%s: %s%s", FOptions.Adapter.c_str(),
               QT_TRANSLATE_NOOP("Capture", "the adapter disappeared"), detail.c_str());
        status = 1;
        return false;
    case TAdapterState::Down:
        if (FDownSinceMs < 0)
            FDownSinceMs = now;
        if (now - FDownSinceMs >= kDownGraceMs) {
            Report("%s: %s%s", FOptions.Adapter.c_str(),
                   QT_TRANSLATE_NOOP("Capture", "the adapter went down"), detail.c_str());
            status = 1;
            return false;
        }
        break;
    case TAdapterState::Up:
        FDownSinceMs = -1;
        break;
    }
    if (readError != nullptr) {
        if (FFailingSinceMs < 0)
            FFailingSinceMs = now;
        if (now - FFailingSinceMs >= kFailingReadsMs) {
            Report("%s: %s: %s", FOptions.Adapter.c_str(),
                   QT_TRANSLATE_NOOP("Capture", "reading failed"), readError);
            status = 1;
            return false;
        }
    }
    return true;
}

void TCapture::AnswerPlaceCheck() {
    const int connection = ::accept4(FPlaceFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection >= 0)
        ::close(connection);
}

bool TCapture::ReadBatch(int& status, bool& full) {
    const int result = FPcap.pcap_dispatch(FHandle, kBatchFrames, FPcap.pcap_dump,
                                           reinterpret_cast<u_char*>(FDumper));
    full = result >= kBatchFrames;
    if (result < 0) {
        const std::string error = FPcap.pcap_geterr(FHandle);
        return CheckAdapter(status, error.empty() ? "unknown error" : error.c_str());
    }
    FFailingSinceMs = -1;
    if (result > 0 && FPcap.pcap_dump_flush(FDumper) != 0) {
        // The reader has gone (it ended the capture), the end came while the reader did not
        // read, or the stream cannot be written.
        const int error = errno;
        const bool clean = error == EPIPE || FStream->Ended();
        if (!clean)
            Report("%s: %s", QT_TRANSLATE_NOOP("Capture", "cannot write the capture stream"),
                   std::strerror(error));
        status = clean ? 0 : 1;
        return false;
    }
    return true;
}

int TCapture::Run(int signalFd, std::FILE* output, const TOutputStream& stream) {
    FStream = &stream;
    FDumper = FPcap.pcap_dump_fopen(FHandle, output);
    if (FDumper == nullptr) {
        // libpcap words it ("Can't write to stream: ..." with the system's reason).
        Report("%s: %s", QT_TRANSLATE_NOOP("Capture", "cannot write the capture stream"),
               FPcap.pcap_geterr(FHandle));
        return 1;
    }
    if (FPcap.pcap_dump_flush(FDumper) != 0) {
        const int error = errno;
        if (stream.Ended())
            return 0;
        Report("%s: %s", QT_TRANSLATE_NOOP("Capture", "cannot write the capture stream"),
               std::strerror(error));
        return 1;
    }
    const int adapterFd = FPcap.pcap_get_selectable_fd(FHandle);
    FAdapterFd = adapterFd;
    int status = 0;
    bool endOfInput = false;
    bool full = false;
    while (true) {
        // The output asks for no event: poll() reports its error or hang-up alone, the moment
        // the reader closes the pipe, so the capture ends then and not at its next frame.
        pollfd fds[5] = {{signalFd, POLLIN, 0},
                         {STDOUT_FILENO, 0, 0},
                         {STDIN_FILENO, POLLIN, 0},
                         {adapterFd, POLLIN, 0},
                         {FPlaceFd, POLLIN, 0}};
        // After a full batch the rest may lie in a ring block already taken, which poll() does
        // not report: look at the other descriptors only, then read on.
        const int ready = ::poll(fds, endOfInput ? 2 : 5, full ? 0 : kReadTimeoutMs);
        if (ready < 0 && errno != EINTR) {
            Report("%s: %s", QT_TRANSLATE_NOOP("Capture", "poll failed"), std::strerror(errno));
            status = 1;
            break;
        }
        if (fds[0].revents != 0)
            break; // SIGTERM, SIGINT or SIGHUP
        if ((fds[1].revents & (POLLERR | POLLHUP)) != 0)
            break; // the reader has gone: it ended the capture
        if (fds[2].revents != 0) {
            HandleInput(endOfInput);
            if (endOfInput)
                break;
        }
        if (fds[4].revents != 0)
            AnswerPlaceCheck();
        if (!ReadBatch(status, full))
            break;
        if (NowMs() - FLastCheckMs >= kStateCheckMs && !CheckAdapter(status, nullptr))
            break;
    }
    FPcap.pcap_dump_flush(FDumper);
    ReportStats();
    return status;
}

// SIGTERM, SIGINT and SIGHUP end the capture through a descriptor the loop waits on, so that the
// end is handled between reads: the stream stays whole and the counters are reported.
int BlockEndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal, SIG_DFL); // an inherited "ignore" would discard them
        sigaddset(&signals, signal);
    }
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return -1;
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool HasEntryPoints(const TPcapEntryPoints& pcap) {
#define MURMEL_CHECK(name)                                                                         \
    if (pcap.name == nullptr)                                                                      \
        return false;
    MURMEL_CHECK(pcap_create)
    MURMEL_CHECK(pcap_set_snaplen)
    MURMEL_CHECK(pcap_set_promisc)
    MURMEL_CHECK(pcap_set_timeout)
    MURMEL_CHECK(pcap_set_buffer_size)
    MURMEL_CHECK(pcap_activate)
    MURMEL_CHECK(pcap_setnonblock)
    MURMEL_CHECK(pcap_get_selectable_fd)
    MURMEL_CHECK(pcap_dispatch)
    MURMEL_CHECK(pcap_stats)
    MURMEL_CHECK(pcap_geterr)
    MURMEL_CHECK(pcap_statustostr)
    MURMEL_CHECK(pcap_compile)
    MURMEL_CHECK(pcap_setfilter)
    MURMEL_CHECK(pcap_freecode)
    MURMEL_CHECK(pcap_dump_fopen)
    MURMEL_CHECK(pcap_dump)
    MURMEL_CHECK(pcap_dump_flush)
    MURMEL_CHECK(pcap_close)
#undef MURMEL_CHECK
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ClearEnvironment();
    std::signal(SIGPIPE, SIG_IGN); // a gone reader shows as EPIPE
    const THelperParse parsed = ParseHelperOptions(argc, argv);
    if (!parsed.Error.empty()) {
        Report("%s", parsed.Error.c_str());
        std::fputs(kHelperUsage, stderr);
        return 2;
    }
    const THelperOptions& options = parsed.Options;
    if (options.Help || options.Version) {
        if (options.Help)
            std::fputs(kHelperUsage, stdout);
        else
            std::printf("murmel-capture %.*s\n", static_cast<int>(kVersion.size()),
                        kVersion.data());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.List)
        return ListAdapters();
    if (!IsCaptureAdapter(options.Adapter)) {
        Report("%s: %s", options.Adapter.c_str(), kNotAnAdapter);
        return 1;
    }
    if (isatty(STDOUT_FILENO)) {
        Report("standard output is a terminal: give it a pipe or a file");
        return 2;
    }
    const int signalFd = BlockEndSignals();
    if (signalFd < 0) {
        Report("cannot take the end signals: %s", std::strerror(errno));
        return 1;
    }
    if (!LoadPacketDriver()) {
        Report("%s", kCannotLoadDriver);
        return 1;
    }
    const TPcapEntryPoints& pcap = *PacketDriver();
    if (!HasEntryPoints(pcap)) {
        Report("libpcap (%s) lacks entry points the capture needs",
               PacketDriverLibraryName().c_str());
        return 1;
    }
    std::string error;
    const int placeFd = TakeCapturePlace(error);
    if (placeFd < 0) {
        Report("%s", error.c_str());
        return 1;
    }
    pcap_t* handle = OpenAdapter(pcap, options, error);
    std::string dropError;
    const bool dropped = DropCapabilities(dropError);
    if (handle == nullptr) {
        Report("%s: %s", options.Adapter.c_str(), error.c_str());
        return 1;
    }
    TCapture capture(pcap, handle, options, placeFd);
    if (!dropped) {
        Report("%s", dropError.c_str());
        return 1;
    }
    TOutputStream stream(signalFd);
    std::FILE* output = stream.Open();
    if (output == nullptr) {
        Report("%s: %s", QT_TRANSLATE_NOOP("Capture", "cannot write the capture stream"),
               std::strerror(errno));
        return 1;
    }
    static char buffer[kOutputBuffer];
    std::setvbuf(output, buffer, _IOFBF, sizeof buffer);
    const int status = capture.Run(signalFd, output, stream);
    std::fclose(output); // flushed or failed already: nothing waits
    return status;
}

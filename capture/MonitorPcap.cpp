#include "capture/MonitorPcap.h"

#include "capture/Adapters.h"
#ifdef _WIN32 // no helper: the adapter is opened in this process
#include "capture/InProcessCapture.h"
#endif
#include "capture/PacketDriver.h"
#include "capture/PcapThread.h"
#include "capture/TranslateMark.h"

#include <arpa/inet.h>
#ifdef _WIN32
#include <windows.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/utsname.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>

namespace murmel {
namespace {

constexpr std::size_t kFileBufferBytes =
    64 << 10; // a capture file's read buffer (256 KiB made the kernel's copy slower)
constexpr int kHelperStartMs = 5000; // the helper opens the adapter and writes the stream's header
constexpr int kHelperEndMs = 150;

#ifdef _WIN32 // the system's zone now, as the Windows time-zone API tells it
double LocalTimeOffsetDays() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD state = GetTimeZoneInformation(&zone);
    if (state == TIME_ZONE_ID_INVALID)
        return 0;
    long bias =
        zone.Bias + (state == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    return static_cast<double>(-bias) * 60.0 / 86400.0;
}
#else
double LocalTimeOffsetDays() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<double>(local.tm_gmtoff) / 86400.0;
}
#endif

std::optional<TLanNetwork> ParseLanNetwork(const std::string& address, const std::string& mask) {
    TLanNetwork network;
    if (inet_pton(AF_INET, address.c_str(), &network.Address) != 1 ||
        inet_pton(AF_INET, mask.c_str(), &network.Mask) != 1)
        return std::nullopt;
    return network;
}

// The entry points every capture needs, by name; "" when all are bound.
std::string MissingReadEntryPoint(const TPcapEntryPoints& pcap) {
    if (pcap.pcap_next_ex == nullptr)
        return "pcap_next_ex";
    if (pcap.pcap_close == nullptr)
        return "pcap_close";
    if (pcap.pcap_datalink == nullptr)
        return "pcap_datalink";
    return {};
}

// A capture file that is a FIFO, a pipe or the standard input ("-"): read through a waiting
// stream, so that Stop ends a read that would block. Its header is read on the capture thread.
// fd is the opened file (the stream owns it from now on), -1 for the standard input; fifo: a FIFO
// that may have no writer yet, whose reads wait for one.
bool OpenStreamFile(int fd, bool fifo, TCaptureRun& run, std::string& error) {
    const bool standardInput = fd < 0;
    std::FILE* stream =
        OpenWaitingStream(standardInput ? STDIN_FILENO : fd, !standardInput, run.Stream);
    if (stream == nullptr) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) + ": " +
                std::strerror(errno);
        return false;
    }
    run.Stream->WaitForWriter = fifo;
    run.PendingStream.reset(stream);
    return true;
}

// Starts the capture helper on the adapter and opens its output as a capture stream. The helper
// writes the stream's header once it has the adapter open; when it cannot, it ends with its
// reason, which becomes the error.
bool OpenHelperStream(const TPcapEntryPoints& pcap, const std::string& helperPath,
                      const std::string& adapter, bool promiscuous, int bufferMiB, TCaptureRun& run,
                      std::string& error) {
#ifdef _WIN32 // no helper there: the packet driver decides who may capture
    (void)helperPath;
    return OpenAdapterInProcess(pcap, adapter, promiscuous, bufferMiB, run, error);
#endif
    if (pcap.pcap_fopen_offline == nullptr) {
        error = "libpcap lacks pcap_fopen_offline";
        return false;
    }
    const std::string path = helperPath.empty() ? FindCaptureHelper() : helperPath;
    if (path.empty()) {
        error =
            std::string(QT_TRANSLATE_NOOP("Capture", "The capture helper is missing, looked for")) +
            ": " + kCaptureHelperName + ", " + CaptureHelperPlaces();
        return false;
    }
    std::vector<std::string> args = {"-i", adapter, "--buffer-size", std::to_string(bufferMiB)};
    if (promiscuous)
        args.emplace_back("--promisc");
    auto helper = TCaptureHelper::Start(path, args, error);
    if (!helper)
        return false;
    std::FILE* stream = OpenWaitingStream(helper->TakeOutputFd(), true, run.Stream);
    if (stream == nullptr) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot read the capture helper")) + ": " +
                std::strerror(errno);
        return false;
    }
    run.Stream->WakeFd = run.WakeFd.Get();
    run.Stream->DeadlineMs = TStreamCookie::NowMs() + kHelperStartMs;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    run.Handle.reset(pcap.pcap_fopen_offline(stream, errbuf));
    if (!run.Handle) {
        const bool timedOut = errno == ETIMEDOUT;
        std::fclose(stream);
        run.Stream = nullptr;
        helper->Finish(kHelperEndMs);
        if (std::string message = helper->Message(); !message.empty()) {
            // "ADAPTER: reason" from the helper; the adapter is said by whoever shows the error.
            if (message.compare(0, adapter.size() + 2, adapter + ": ") == 0)
                message = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open adapter")) + ": " +
                          message.substr(adapter.size() + 2);
            else if (helper->ExitStatus() == 2) // the helper refused the name
                message = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open adapter")) + ": " +
                          message;
            error = message;
        } else if (timedOut)
            error = std::string(QT_TRANSLATE_NOOP(
                        "Capture", "The capture helper did not open the adapter in time")) +
                    ": " + adapter;
        else
            error = helper->EndText() + ": " + errbuf;
        return false;
    }
    run.Helper = std::move(helper);
    return true;
}

// libpcap reads a file it opens itself through a stdio stream with the file system's block size
// as its buffer: one read call per 4 KiB, which costs as much as the whole packet path on short
// frames. The opened regular file fd is read through a stream with a large buffer instead; the
// stream (or, on failure, fd) is closed by this function or the handle. Null with libpcap's
// reason in error when it is no capture file.
TPcapHandle OpenCaptureFileBuffered(const TPcapEntryPoints& pcap, int fd,
                                    std::unique_ptr<char[]>& buffer, std::FILE*& file,
                                    std::string& error) {
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) + ": " +
                std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    auto block = std::make_unique<char[]>(kFileBufferBytes);
    std::setvbuf(stream, block.get(), _IOFBF, kFileBufferBytes); // else stdio's own buffer
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    TPcapHandle handle(pcap.pcap_fopen_offline(stream, errbuf));
    if (!handle) {
        std::fclose(stream);
        error =
            std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) + ": " + errbuf;
        return nullptr;
    }
    buffer = std::move(block);
    file = stream;
    return handle;
}

// Opens the capture file for reading without waiting: opening a FIFO waits for its writer, which
// may never come, and a path checked beforehand may be another file by the time it is opened, so
// what the opened descriptor is decides how the file is read. -1 with the reason in error.
int OpenCaptureFileFd(const std::string& path, bool& regular, bool& fifo, std::string& error) {
    int fd;
#ifdef _WIN32 // no FIFOs to wait for there; a capture is bytes, never text-mode lines
    fd = ::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
#else
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
#endif
    if (fd < 0) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) + ": " +
                path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) + ": " +
                path + ": " + std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
        ::close(fd);
        return -1;
    }
    regular = S_ISREG(info.st_mode);
#ifdef _WIN32
    fifo = false;
#else
    fifo = S_ISFIFO(info.st_mode);
    if (regular) // reads of a regular file do not wait; the stream's reads expect blocking ones
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return fd;
}

} // namespace

TMonitorPcap::TMonitorPcap(TUiPost postToUiThread) : FPost(std::move(postToUiThread)) {
    std::string error;
    if (!ListAdapters(error))
        FLastError = error;
    if (!FAdapterNameList.empty())
        FMonAdapter = FAdapterNameList.front();
}

bool TMonitorPcap::ListAdapters(std::string& error) {
    std::size_t leftOut = 0;
    auto adapters = ListCaptureAdapters(error, &leftOut);
    // Where listing needs the capture right, the helper lists them.
    if ((!adapters || adapters->empty()) && PacketDriver() != nullptr) {
        std::string helperError;
        const std::string helper = FCaptureHelper.empty() ? FindCaptureHelper() : FCaptureHelper;
        std::size_t helperLeftOut = 0;
        if (!helper.empty())
            if (auto listed = ListAdaptersThroughHelper(helper, helperError, &helperLeftOut);
                listed && !listed->empty()) {
                adapters = std::move(listed);
                leftOut = helperLeftOut;
            }
    }
    if (!adapters)
        return false;
    FAdaptersLeftOut = leftOut;
    FAdapterNameList.clear();
    FAdapterDescList.clear();
    for (TAdapterEntry& adapter : *adapters) {
        FAdapterNameList.push_back(std::move(adapter.Name));
        FAdapterDescList.push_back(std::move(adapter.Description));
    }
    return true;
}

bool TMonitorPcap::RefreshAdapters() {
    std::string error;
    if (ListAdapters(error))
        return true;
    if (!Connected())
        SetLastError(error.empty() ? std::string(QT_TRANSLATE_NOOP("Capture",
                                                                   "The adapters cannot be listed"))
                                   : error);
    return false;
}

TMonitorPcap::~TMonitorPcap() {
    StopCapture();
    // Posted notifications that run from now on find their token expired.
    FLifeToken.reset();
}

std::string TMonitorPcap::LastError() const {
    std::lock_guard lock(FErrorMutex);
    return FLastError;
}

void TMonitorPcap::SetLastError(std::string text) {
    std::lock_guard lock(FErrorMutex);
    FLastError = std::move(text);
}

#ifdef _WIN32 // the capture runs on the packet driver's library: its name is the version
std::string TMonitorPcap::DriverVersion() const {
    return "Windows";
}
#else
std::string TMonitorPcap::DriverVersion() const {
    utsname system{};
    if (uname(&system) != 0)
        return "Linux";
    return std::string(system.sysname) + " " + system.release;
}
#endif

std::string TMonitorPcap::PacketVersion() const {
    if (!LoadPacketDriver() || PacketDriver()->pcap_lib_version == nullptr)
        return {};
    const char* version = PacketDriver()->pcap_lib_version();
    return version != nullptr ? version : "";
}

TCaptureStats TMonitorPcap::Stats() const {
    return FCounters.Snapshot();
}

int TMonitorPcap::LinkType() const {
    return FLinkType.load();
}

bool TMonitorPcap::SetKernelFilter(std::string expression) {
    if (!helper::IsValidFilterExpression(expression))
        return false;
    std::shared_ptr<TCaptureHelper> helper;
    std::shared_ptr<TKernelFilterBox> inProcess;
    {
        std::lock_guard lock(FHelperMutex);
        helper = FHelper;
        inProcess = FLiveFilter;
    }
    if (inProcess) {
        inProcess->Post(std::move(expression));
        return true;
    }
    if (!helper)
        return false;
    const std::string command = expression.empty()
                                    ? std::string(helper::kFilterCommand)
                                    : std::string(helper::kFilterCommand) + " " + expression;
    return helper->Send(command);
}

bool TMonitorPcap::OnOwnCaptureThread() const {
    const TPcapThread* current = TPcapThread::Current();
    return current != nullptr && &current->Owner() == this;
}

bool TMonitorPcap::StartCapture() {
    if (OnOwnCaptureThread()) {
        SetLastError(
            QT_TRANSLATE_NOOP("Capture", "StartCapture is not possible on a capture thread"));
        return false;
    }
    if (FThread) {
        if (!FThread->Ended()) {
            SetLastError(QT_TRANSLATE_NOOP("Capture", "A capture runs already"));
            return false;
        }
        FThread.reset(); // ended on its own and not stopped yet
        ForgetHelper();
    }
    const bool fromFile = !FCaptureFile.empty();
    if (!fromFile && (FAdapterNameList.empty() || FMonAdapter.empty())) {
        SetLastError(QT_TRANSLATE_NOOP("Capture", "No adapter to capture on"));
        return false;
    }
    if (!LoadPacketDriver()) {
        SetLastError(kCannotLoadDriver);
        return false;
    }
    const TPcapEntryPoints& pcap = *PacketDriver();
    if (const std::string missing = MissingReadEntryPoint(pcap); !missing.empty()) {
        SetLastError("libpcap lacks " + missing);
        return false;
    }

    TCaptureRun run;
    run.FromFile = fromFile;
    run.Source = fromFile ? FCaptureFile : FMonAdapter;
    std::string error;
    try {
        run.WakeFd = MakeWakeFd();
    } catch (const std::exception& failure) {
        SetLastError(std::string(QT_TRANSLATE_NOOP("Capture", "Cannot start the capture")) + ": " +
                     failure.what());
        return false;
    }
    if (fromFile) {
        if (pcap.pcap_open_offline == nullptr) {
            SetLastError("libpcap lacks pcap_open_offline");
            return false;
        }
        if (FCaptureFile == "-") {
            if (pcap.pcap_fopen_offline == nullptr) {
                SetLastError("libpcap lacks pcap_fopen_offline");
                return false;
            }
            if (!OpenStreamFile(-1, false, run, error)) {
                SetLastError(error);
                return false;
            }
        } else {
            bool regular = false, fifo = false;
            const int fd = OpenCaptureFileFd(FCaptureFile, regular, fifo, error);
            if (fd < 0) {
                SetLastError(error);
                return false;
            }
            if (pcap.pcap_fopen_offline == nullptr) {
                // An old libpcap opens files itself: the opened one, by its name in /proc, and
                // no FIFO or pipe, whose reads it could not end.
                if (!regular) {
                    ::close(fd);
                    SetLastError(QT_TRANSLATE_NOOP("Capture", "libpcap lacks pcap_fopen_offline"));
                    return false;
                }
                char errbuf[PCAP_ERRBUF_SIZE] = {};
#ifdef _WIN32 // the driver's library takes no stream of another C runtime: it opens the name
                const std::string opened = FCaptureFile;
#else
                const std::string opened = "/proc/self/fd/" + std::to_string(fd);
#endif
                run.Handle.reset(pcap.pcap_open_offline(opened.c_str(), errbuf));
                ::close(fd);
                if (!run.Handle) {
                    SetLastError(
                        std::string(QT_TRANSLATE_NOOP("Capture", "Cannot open capture file")) +
                        ": " + errbuf);
                    return false;
                }
            } else if (regular) {
                run.Handle =
                    OpenCaptureFileBuffered(pcap, fd, run.FileBuffer, run.FileStream, error);
                if (!run.Handle) {
                    SetLastError(error);
                    return false;
                }
            } else if (!OpenStreamFile(fd, fifo, run, error)) {
                SetLastError(error);
                return false;
            }
        }
    } else {
        if (!OpenHelperStream(pcap, FCaptureHelper, FMonAdapter, FPromiscuous, FKernelBufferMiB,
                              run, error)) {
            SetLastError(error);
            return false;
        }
        run.OwnMac = ReadHardwareAddress(FMonAdapter).value_or(std::array<std::uint8_t, 6>{});
    }
    if (run.Handle)
        run.LinkType = pcap.pcap_datalink(run.Handle.get());
    run.TzOffsetDays = LocalTimeOffsetDays();
    run.Lan = ParseLanNetwork(FAddr, FAddrMask);
    run.Counters = &FCounters;
    run.Filters = &FFilters;
    run.ReportError = [this](std::string text) { SetLastError(std::move(text)); };
    run.Ended = [this](std::uint64_t generation) { CaptureThreadEnded(generation); };
    run.OnPacketEvent = OnPacketEvent;
    run.OnCaptureEnd = OnCaptureEnd;
    run.OnBatchEnd = OnBatchEnd;
    run.Generation = FGeneration.fetch_add(1) + 1;
    run.LinkTypeOut = &FLinkType;
    FLinkType.store(run.LinkType);
    // Known before the thread runs: its first frame may set the lock and with it the filter.
    {
        std::lock_guard lock(FHelperMutex);
        FHelper = run.Helper;
        FLiveFilter = run.LiveFilter;
    }

    // LastError tells about this capture from now on: a file's read error must not be confused
    // with an earlier refusal.
    SetLastError({});
    FCounters.Reset();
    if (run.FileStream != nullptr) {
        struct stat info {};
        if (::fstat(fileno(run.FileStream), &info) == 0 && S_ISREG(info.st_mode))
            FCounters.FileBytes.store(static_cast<std::uint64_t>(info.st_size));
    }
    FConnected.store(true);
    try {
        FThread = std::make_unique<TPcapThread>(*this, std::move(run));
    } catch (const std::exception& failure) {
        FConnected.store(false);
        ForgetHelper();
        SetLastError(std::string(QT_TRANSLATE_NOOP("Capture", "Cannot start the capture thread")) +
                     ": " + failure.what());
        return false;
    }
    return true;
}

void TMonitorPcap::ForgetHelper() {
    FLinkType.store(-1);
    std::lock_guard lock(FHelperMutex);
    FHelper.reset();
    FLiveFilter.reset();
}

void TMonitorPcap::StopCapture() {
    if (OnOwnCaptureThread()) {
        // Inside the packet event: the thread cannot wait for itself. It ends after this frame.
        TPcapThread::Current()->RequestTermination();
        return;
    }
    FConnected.store(false);
    FGeneration.fetch_add(1); // whatever end notification is still queued is stale from now on
    FThread.reset();          // asks the thread to end, joins it, closes the adapter
    ForgetHelper();
}

bool TMonitorPcap::WaitForEnd(int timeoutMs) {
    if (!FThread)
        return true;
    if (OnOwnCaptureThread() || !FThread->WaitForEnd(timeoutMs))
        return false;
    if (!FPost) {
        FThread.reset();
        ForgetHelper();
    }
    return true;
}

void TMonitorPcap::CaptureThreadEnded(std::uint64_t generation) {
    if (!FPost) {
        EndOnCaptureThread(generation);
        return;
    }
    std::weak_ptr<int> alive = FLifeToken;
    FPost([this, alive, generation] {
        if (alive.lock())
            HandleCaptureEnd(generation);
    });
}

void TMonitorPcap::EndOnCaptureThread(std::uint64_t generation) {
    if (FGeneration.load() != generation)
        return; // ended by StopCapture or superseded: nothing to report
    FConnected.store(false);
    if (const auto& onEnd = TPcapThread::Current()->OnCaptureEnd()) {
        try {
            onEnd(this);
        } catch (...) {
            // Nothing may escape a thread's function; the end shows in Connected anyway.
        }
    }
}

void TMonitorPcap::HandleCaptureEnd(std::uint64_t generation) {
    if (OnOwnCaptureThread()) {
        // A poster that ran the call at once, on the capture thread: behave as without a poster.
        EndOnCaptureThread(generation);
        return;
    }
    if (!FThread || FThread->Generation() != generation || FGeneration.load() != generation)
        return;
    FConnected.store(false);
    auto onEnd = FThread->OnCaptureEnd();
    FThread.reset(); // joins the ending thread and closes the adapter
    ForgetHelper();
    if (onEnd)
        onEnd(this);
}

} // namespace murmel

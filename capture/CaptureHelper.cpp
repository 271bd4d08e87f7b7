#include "capture/CaptureHelper.h"

#include "capture/StreamCookie.h"
#include "capture/TranslateMark.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

extern char** environ;

namespace murmel {
namespace {

constexpr std::size_t kMaxReportLine = 4096;
constexpr int kListDeadlineMs = 5000;

std::filesystem::path OwnFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    return std::filesystem::path(std::string(path, static_cast<std::size_t>(length))).parent_path();
}

std::vector<std::filesystem::path> HelperCandidates() {
    const std::filesystem::path folder = OwnFolder();
    if (folder.empty())
        return {};
    return {folder / kCaptureHelperName,
            (folder / MURMEL_HELPER_FROM_BIN / kCaptureHelperName).lexically_normal()};
}

struct TPipe {
    int Read = -1;
    int Write = -1;
    bool Open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        Read = fds[0];
        Write = fds[1];
        return true;
    }
    void Close() {
        for (int* fd : {&Read, &Write})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
};

// write() that leaves this process alive when the reader has gone: a helper that ended before
// its end was read (the reader paused, a stopped terminal job) must not take the whole program
// with it by SIGPIPE. The signal is blocked on this thread for the write, and the one it raised,
// if any, is taken before the mask is restored; one that was pending already stays.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !wasPending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = writeError;
    return written;
}

} // namespace

std::string FindCaptureHelper() {
    for (const std::filesystem::path& candidate : HelperCandidates()) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate.string();
    }
    return {};
}

std::string CaptureHelperPlaces() {
    std::string places;
    for (const std::filesystem::path& candidate : HelperCandidates())
        places += (places.empty() ? "" : ", ") + candidate.string();
    return places.empty() ? std::string("(the program's own folder is unknown)") : places;
}

std::shared_ptr<TCaptureHelper> TCaptureHelper::Start(const std::string& path,
                                                      const std::vector<std::string>& args,
                                                      std::string& error) {
    TPipe input, output, reports;
    if (!input.Open() || !output.Open() || !reports.Open()) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot start the capture helper")) +
                ": " + std::strerror(errno);
        input.Close();
        output.Close();
        reports.Close();
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input.Read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.Write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, reports.Write, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A clean start whatever this process does with signals; a process group of its own, so a
    // terminal's Ctrl-C reaches only the program, which then ends the helper in order.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argvText;
    argvText.push_back(path);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int failure =
        posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input.Read);
    ::close(output.Write);
    ::close(reports.Write);
    if (failure != 0) {
        error = std::string(QT_TRANSLATE_NOOP("Capture", "Cannot run the capture helper")) + ": " +
                path + ": " + std::strerror(failure);
        if (failure == EACCES)
            error += " (members of the group murmel-capture may run it)";
        ::close(input.Write);
        ::close(output.Read);
        ::close(reports.Read);
        return nullptr;
    }
    std::shared_ptr<TCaptureHelper> helper(new TCaptureHelper());
    helper->FPid = pid;
    helper->FInputFd = input.Write;
    helper->FOutputFd = output.Read;
    helper->FReportFd = reports.Read;
    // Commands must never block their sender; reports are read when poll() says so.
    ::fcntl(helper->FInputFd, F_SETFL, ::fcntl(helper->FInputFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(helper->FReportFd, F_SETFL, ::fcntl(helper->FReportFd, F_GETFL) | O_NONBLOCK);
    return helper;
}

TCaptureHelper::~TCaptureHelper() {
    Finish(0);
    if (FOutputFd >= 0)
        ::close(FOutputFd);
}

int TCaptureHelper::TakeOutputFd() {
    const int fd = FOutputFd;
    FOutputFd = -1;
    return fd;
}

bool TCaptureHelper::Send(std::string_view command) {
    std::string line(command);
    line += '\n';
    std::lock_guard lock(FInputMutex);
    if (FInputFd < 0)
        return false;
    // A command is far shorter than PIPE_BUF: it goes in whole or not at all.
    const ssize_t written = WriteWithoutSigpipe(FInputFd, line.data(), line.size());
    return written == static_cast<ssize_t>(line.size());
}

void TCaptureHelper::CloseInput() {
    std::lock_guard lock(FInputMutex);
    if (FInputFd >= 0)
        ::close(FInputFd);
    FInputFd = -1;
}

bool TCaptureHelper::ReadReports() {
    if (FReportFd < 0)
        return false;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(FReportFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return true;
        if (got <= 0) {
            if (!FPartial.empty())
                HandleLine(std::exchange(FPartial, {}));
            ::close(FReportFd);
            FReportFd = -1;
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n')
                HandleLine(std::exchange(FPartial, {}));
            else if (FPartial.size() < kMaxReportLine)
                FPartial += buffer[i];
        }
    }
}

void TCaptureHelper::HandleLine(std::string line) {
    using namespace helper;
    std::string_view text = line;
    const bool prefixed = text.substr(0, kReportPrefix.size()) == kReportPrefix;
    if (prefixed)
        text.remove_prefix(kReportPrefix.size());
    if (text.substr(0, kStatsReport.size()) == kStatsReport) {
        if (const auto counters = ParseStatsReport(text.substr(kStatsReport.size()));
            counters && OnStats)
            OnStats(*counters);
        return;
    }
    if (text == kFilterSetReport || text == kFilterRemovedReport) {
        if (OnFilter)
            OnFilter(true, std::string(text));
        return;
    }
    if (text.substr(0, kLeftOutReport.size()) == kLeftOutReport) {
        const std::string_view count = text.substr(kLeftOutReport.size());
        std::size_t value = 0;
        const auto [end, failure] =
            std::from_chars(count.data(), count.data() + count.size(), value);
        if (failure == std::errc() && end == count.data() + count.size())
            FLeftOut = value;
        return;
    }
    if (text.substr(0, kFilterRejectedReport.size()) == kFilterRejectedReport) {
        if (OnFilter)
            OnFilter(false, std::string(text));
        return;
    }
    // Anything else is a message for the user; the helper words it, control characters aside.
    // Its own reports win over other lines (its usage text, or the system's loader saying that
    // it cannot start it).
    if (!prefixed && FMessageFromHelper)
        return;
    std::string message;
    for (const char c : text)
        message += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (!message.empty()) {
        FMessage = std::move(message);
        FMessageFromHelper = prefixed;
    }
}

void TCaptureHelper::Finish(int deadlineMs) {
    if (FFinished)
        return;
    FFinished = true;
    CloseInput(); // the end of its input ends it, also when the signal cannot reach it
    ::kill(FPid, SIGTERM);
    const std::int64_t deadline = TStreamCookie::NowMs() + deadlineMs;
    while (FReportFd >= 0) {
        const std::int64_t left = deadline - TStreamCookie::NowMs();
        if (left <= 0)
            break;
        pollfd fd = {FReportFd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        ReadReports();
    }
    if (FReportFd >= 0) {
        ::kill(FPid, SIGKILL); // still there: it is not ours to wait for
        ::close(FReportFd);
        FReportFd = -1;
    }
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status)
                                    : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    FExitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string TCaptureHelper::EndText() const {
    if (FExitSignal == 0)
        return std::string(
                   QT_TRANSLATE_NOOP("Capture", "The capture helper ended with exit status")) +
               ": " + std::to_string(FExitStatus);
    const char* name = sigabbrev_np(FExitSignal);
    return std::string(QT_TRANSLATE_NOOP("Capture", "The capture helper was killed by signal")) +
           ": " + std::to_string(FExitSignal) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
}

std::optional<std::vector<TAdapterEntry>>
ListAdaptersThroughHelper(const std::string& path, std::string& error, std::size_t* leftOut) {
    auto helper = TCaptureHelper::Start(path, {"--list"}, error);
    if (!helper)
        return std::nullopt;
    const int outputFd = helper->TakeOutputFd();
    std::string listing;
    const std::int64_t deadline = TStreamCookie::NowMs() + kListDeadlineMs;
    bool outputOpen = true;
    while (outputOpen) {
        const std::int64_t left = deadline - TStreamCookie::NowMs();
        if (left <= 0)
            break;
        pollfd fds[2] = {{outputFd, POLLIN, 0}, {helper->ReportFd(), POLLIN, 0}};
        if (::poll(fds, helper->ReportFd() >= 0 ? 2 : 1, static_cast<int>(left)) < 0 &&
            errno != EINTR)
            break;
        if (fds[1].revents != 0)
            helper->ReadReports();
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t got = ::read(outputFd, buffer, sizeof buffer);
            if (got > 0 && listing.size() < (1 << 20))
                listing.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (got < 0 && errno != EINTR))
                outputOpen = false;
        }
    }
    ::close(outputFd);
    helper->Finish(outputOpen ? 0 : kListDeadlineMs);
    if (outputOpen || helper->ExitStatus() != 0) {
        error = helper->Message().empty()
                    ? std::string(QT_TRANSLATE_NOOP(
                          "Capture", "The capture helper could not list the adapters"))
                    : helper->Message();
        return std::nullopt;
    }
    if (leftOut != nullptr)
        *leftOut = helper->LeftOut();
    std::vector<TAdapterEntry> adapters;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        adapters.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return adapters;
}

} // namespace murmel

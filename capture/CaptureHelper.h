#pragma once
// The capture helper (murmel-capture) seen from the capture component: finding it, starting it
// with its frames, its commands and its reports on three pipes, and ending it. Internal to the
// capture library.
#include "capture/Adapters.h"
#include "capture/helper/ControlProtocol.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

inline constexpr const char* kCaptureHelperName = "murmel-capture";

// The helper beside the running program, else in the install's libexec/murmel folder seen from
// the program's folder; "" when neither exists. Never looked up through PATH or the environment:
// which program reads the adapter for the user must not be the environment's choice.
std::string FindCaptureHelper();
// The places FindCaptureHelper looks at, for messages.
std::string CaptureHelperPlaces();

class TCaptureHelper {
public:
    // Starts the helper at path with args; null with the reason in error when it cannot run.
    static std::shared_ptr<TCaptureHelper>
    Start(const std::string& path, const std::vector<std::string>& args, std::string& error);
    // Ends the helper when Finish has not.
    ~TCaptureHelper();
    TCaptureHelper(const TCaptureHelper&) = delete;
    TCaptureHelper& operator=(const TCaptureHelper&) = delete;

    // The read end of its standard output; the caller owns it from now on (-1 once taken).
    int TakeOutputFd();
    int ReportFd() const { return FReportFd; }

    // Any thread: sends one command line (without its newline); false when the helper is no
    // longer listening or its input is full. Never blocks.
    bool Send(std::string_view command);

    // Reads the reports waiting on its standard error; false once that has closed. One thread
    // at a time, the one that also calls Finish.
    bool ReadReports();
    // Ends the helper: closes its input, asks it to end, reads its last reports for up to
    // deadlineMs, then kills it if it is still there, and reaps it. Idempotent.
    void Finish(int deadlineMs);
    // After Finish: the exit code, or 128 + the signal that ended it.
    int ExitStatus() const { return FExitStatus; }
    // After Finish: how it ended, a translatable lead and its detail: "The capture helper ended
    // with exit status: 1", "The capture helper was killed by signal: 9 (SIGKILL)".
    std::string EndText() const;
    // The last line it reported that is neither a counter nor a filter report ("" when none).
    const std::string& Message() const { return FMessage; }
    // After --list: how many of libpcap's other sources it left out (0 when it did not say).
    std::size_t LeftOut() const { return FLeftOut; }

    // Called from ReadReports, on its thread.
    std::function<void(const helper::TKernelCounters&)> OnStats;
    std::function<void(bool accepted, const std::string& report)> OnFilter;

private:
    TCaptureHelper() = default;
    void HandleLine(std::string line);
    void CloseInput();

    pid_t FPid = -1;
    int FOutputFd = -1;
    int FReportFd = -1;
    std::mutex FInputMutex;
    int FInputFd = -1; // guarded by FInputMutex
    std::string FPartial;
    std::string FMessage;
    bool FMessageFromHelper = false;
    std::size_t FLeftOut = 0;
    int FExitStatus = -1;
    int FExitSignal = 0; // the signal that ended it, 0 when it exited
    bool FFinished = false;
};

// The adapters as the helper lists them (`murmel-capture --list`), for systems where listing
// needs the capture right; leftOut as ListCaptureAdapters sets it. nullopt with the reason in
// error on failure.
std::optional<std::vector<TAdapterEntry>> ListAdaptersThroughHelper(const std::string& path,
                                                                    std::string& error,
                                                                    std::size_t* leftOut = nullptr);

} // namespace murmel

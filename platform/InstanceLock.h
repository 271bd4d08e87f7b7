#pragma once
// The single-instance guard: an exclusive advisory lock (flock) on a lock file named after the
// guard's name, held until the object dies or the process ends. The kernel drops the lock of a
// process that crashed, so a stale lock file never blocks a new start.
//
// The lock file is "<name>.lock" in $XDG_RUNTIME_DIR (private to the user), else in the folder
// "murmel-<uid>" of $TMPDIR or /tmp, which the first start creates with mode 0700 and every
// start checks: a folder there that is not this user's own, or that others may enter, is never
// used (another user could otherwise take the names in it first). The lock file is opened
// without following a symbolic link and is not inherited by programs started later
// (close-on-exec). A lock file that another user owns is not trusted.
//
// The holder may also listen for calls: a second copy asks it something through a local socket
// beside the lock file ("<name>.call"). Both ends make sure the other is a process of the same
// user (the socket file's owner and the peer's credentials), so no other user can call the
// holder or answer a caller.
//
// One thread at a time (the holder may hand its calls to a thread of their own once it listens:
// TakeCall and TInstanceCall then run there, Release after that thread has ended); not
// copyable.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmel {

enum class TLockResult {
    Acquired,    // this object holds the lock now
    HeldByOther, // another process (or another open of the same file) holds it
    Unavailable, // no lock could be taken: no usable lock file (LastError says why)
};

// One caller's request, read whole; its connection stays open for the answer. Move-only.
class TInstanceCall {
public:
    TInstanceCall(int fd, std::string message) : FFd(fd), FMessage(std::move(message)) {}
    TInstanceCall(TInstanceCall&& other) noexcept
        : FFd(std::exchange(other.FFd, -1)), FMessage(std::move(other.FMessage)) {}
    TInstanceCall& operator=(TInstanceCall&&) = delete;
    ~TInstanceCall();

    const std::string& Message() const { return FMessage; }
    // Sends one answer line (without its end, at most kMaxCallLength bytes) without waiting for
    // the caller, and hangs up; false when it could not be sent whole. Once only.
    bool Answer(std::string_view answer);

private:
    int FFd;
    std::string FMessage;
};

class TInstanceLock {
public:
    TInstanceLock() = default;
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;
    ~TInstanceLock();

    // False only when another process holds the lock: the caller is a second copy. When no
    // lock file can be used at all, the guard is lost but the program may run (true, Held()
    // false), as a start whose guard cannot be created goes on unguarded.
    bool TryAcquire(std::string_view name);
    TLockResult Acquire(std::string_view name);

    bool Held() const { return FFd >= 0; }
    // The lock file of the last attempt.
    const std::string& LockPath() const { return FLockPath; }
    // Why the last attempt gave Unavailable; empty otherwise.
    const std::string& LastError() const { return FLastError; }
    // Drops the lock and stops listening (also done by the destructor). Harmless when not held.
    void Release();

    // Where the lock file for that name lies, from the environment of this moment.
    static std::string LockPathFor(std::string_view name);
    // Where the call socket of that name lies: beside the lock file.
    static std::string CallPathFor(std::string_view name);

    // While the lock is held: listens on the call socket, replacing a stale one of this user's.
    // The descriptor to watch for readability (non-blocking, owned by this object), or -1 with
    // LastError set (not held, or the socket's place is taken by something that is not ours).
    int ListenForCalls();
    int CallSocket() const { return FListenFd; }
    // One waiting caller's request: a line of at most kMaxCallLength bytes (without its end),
    // which must arrive whole within kCallTimeoutMs of the accept, however the caller spreads
    // its bytes. No value when no caller waits, the caller is another user's process (it is hung
    // up on), or its line did not come in time.
    std::optional<TInstanceCall> TakeCall();
    // TakeCall, answered with "ok": the message.
    std::optional<std::string> AcceptCall();

    // The second copy's side: sends message to the holder of the lock of that name and returns
    // its answer line, all within timeoutMs. No value, with error set, when nobody listens, the
    // socket or its folder is not this user's, or no answer came.
    static std::optional<std::string> Ask(std::string_view name, std::string_view message,
                                          std::string& error, int timeoutMs = kAnswerTimeoutMs);
    // Ask, true when the answer is "ok"; any other answer is the error.
    static bool Call(std::string_view name, std::string_view message, std::string& error,
                     int timeoutMs = kAnswerTimeoutMs);

    // Room for a message that carries a file name, escaped.
    static constexpr std::size_t kMaxCallLength = 16384;
    static constexpr int kCallTimeoutMs = 1000;
    // The holder may have to end a capture before it answers.
    static constexpr int kAnswerTimeoutMs = 10000;

private:
    int FFd = -1;
    int FListenFd = -1;
    std::string FCallPath; // the socket this object made, removed again by Release
    std::string FLockPath;
    std::string FLastError;
};

} // namespace murmel

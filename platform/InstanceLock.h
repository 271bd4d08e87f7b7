#pragma once
// The single-instance guard: an exclusive advisory lock (flock) on a lock file named after the
// guard's name, held until the object dies or the process ends. The kernel drops the lock of a
// process that crashed, so a stale lock file never blocks a new start.
//
// The lock file is "<name>.lock" in $XDG_RUNTIME_DIR (private to the user), else
// "<name>-<uid>.lock" in $TMPDIR or /tmp. It is opened without following a symbolic link and
// is not inherited by programs started later (close-on-exec). A lock file that another user owns
// is not trusted.
//
// User-interface thread (or any single thread); not copyable.
#include <string>
#include <string_view>

namespace murmel {

enum class TLockResult {
    Acquired,    // this object holds the lock now
    HeldByOther, // another process (or another open of the same file) holds it
    Unavailable, // no lock could be taken: no usable lock file (LastError says why)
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
    // Drops the lock (also done by the destructor). Harmless when not held.
    void Release();

    // Where the lock file for that name lies, from the environment of this moment.
    static std::string LockPathFor(std::string_view name);

private:
    int FFd = -1;
    std::string FLockPath;
    std::string FLastError;
};

} // namespace murmel

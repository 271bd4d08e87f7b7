// The single-instance guard between real processes: forked copies of this test, and the system's
// own flock(1) as an independent holder of the same lock.
#include "platform/InstanceLock.h"
#include "tests/platform/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murmel {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteBytes;

const char* const kGuardName = "Murmel_Capture";

// Keeps an environment variable as it was before the test.
class TEnvKeeper {
public:
    explicit TEnvKeeper(const char* name) : FName(name) {
        if (const char* value = std::getenv(name))
            FValue = value;
    }
    ~TEnvKeeper() {
        if (FValue)
            ::setenv(FName, FValue->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FValue;
};

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", FRuntime.Path().c_str(), 1); }

    TEnvKeeper FKeepRuntime{"XDG_RUNTIME_DIR"};
    TEnvKeeper FKeepTemp{"TMPDIR"};
    TTempDir FRuntime;
};

// A second copy of the program in a process of its own: it tries the guard, reports the result
// and keeps whatever it got until told to end.
class TOtherProcess {
public:
    explicit TOtherProcess(const char* name) {
        int report[2], release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe");
        FPid = ::fork();
        if (FPid < 0)
            throw std::runtime_error("fork");
        if (FPid == 0) {
            ::close(report[0]);
            ::close(release[1]);
            TInstanceLock lock;
            const char result = static_cast<char>(lock.Acquire(name));
            (void)!::write(report[1], &result, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        FRelease = release[1];
        char result = -1;
        if (::read(report[0], &result, 1) != 1)
            throw std::runtime_error("no report");
        ::close(report[0]);
        FResult = static_cast<TLockResult>(result);
    }
    ~TOtherProcess() {
        if (FPid > 0)
            End();
    }
    TLockResult Result() const { return FResult; }
    // Lets the process end normally and waits for it.
    void End() {
        ::close(FRelease);
        Wait();
    }
    // Kills it as a crash would, without any clean-up of its own.
    void Kill() {
        ::kill(FPid, SIGKILL);
        ::close(FRelease);
        Wait();
    }

private:
    pid_t FPid = -1;
    int FRelease = -1;
    TLockResult FResult = TLockResult::Unavailable;

    void Wait() {
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }
};

// Runs a program and returns its exit code.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const kFlockTool = "/usr/bin/flock";
constexpr int kFlockConflict = 99;

// flock(1) exits with kFlockConflict when someone else holds the lock on the file.
int FlockProbe(const std::string& path) {
    return Run({kFlockTool, "-n", "-E", std::to_string(kFlockConflict), path, "/bin/true"});
}

// A second copy in a process of its own that calls the holder; its exit code is 0 when the call
// was answered, 1 when not, and it writes the caller's error to a pipe.
class TCaller {
public:
    TCaller(const char* name, const char* message, uid_t asUser = ::geteuid()) {
        int report[2];
        if (::pipe(report) != 0)
            throw std::runtime_error("pipe");
        FPid = ::fork();
        if (FPid < 0)
            throw std::runtime_error("fork");
        if (FPid == 0) {
            ::close(report[0]);
            if (asUser != ::geteuid() && (::setgid(asUser) != 0 || ::setuid(asUser) != 0))
                ::_exit(2);
            std::string error;
            const bool answered = TInstanceLock::Call(name, message, error);
            (void)!::write(report[1], error.data(), error.size());
            ::_exit(answered ? 0 : 1);
        }
        ::close(report[1]);
        FReport = report[0];
    }
    ~TCaller() {
        if (FPid > 0)
            ExitCode();
    }
    // Waits for the caller to end.
    int ExitCode() {
        int status = 0;
        while (FPid > 0 && ::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(FReport, buffer, sizeof buffer)) > 0)
            FError.append(buffer, static_cast<std::size_t>(got));
        ::close(FReport);
        FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return FExit;
    }
    const std::string& Error() const { return FError; }

private:
    pid_t FPid = -1;
    int FReport = -1;
    int FExit = -1;
    std::string FError;
};

// The holder's side: waits (up to a deadline) for a caller on the socket and accepts one call.
std::optional<std::string> AcceptWithin(TInstanceLock& lock, int timeoutMs) {
    pollfd watch{lock.CallSocket(), POLLIN, 0};
    if (::poll(&watch, 1, timeoutMs) != 1)
        return std::nullopt;
    return lock.AcceptCall();
}

TEST_F(InstanceLockTest, LockFileLiesInTheRuntimeFolder) {
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName),
              (FRuntime.Path() / "Murmel_Capture.lock").string());
}

TEST_F(InstanceLockTest, WithoutRuntimeFolderTheTempFolderNamesTheUser) {
    TTempDir temp;
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    const std::string expected =
        (temp.Path() / ("murmel-" + std::to_string(::geteuid())) / "Murmel_Capture.lock").string();
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName), expected);
    // A runtime folder that is relative or does not exist is not used either.
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName), expected);
    ::setenv("XDG_RUNTIME_DIR", (FRuntime.Path() / "missing").c_str(), 1);
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName), expected);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName),
              "/tmp/murmel-" + std::to_string(::geteuid()) + "/Murmel_Capture.lock");
}

// Without a runtime folder the lock and the call socket live in a folder of the user's own,
// made private by the first start.
TEST_F(InstanceLockTest, WithoutRuntimeFolderAPrivateFolderIsMadeAndUsed) {
    TTempDir temp;
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path folder = temp.Path() / ("murmel-" + std::to_string(::geteuid()));
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired) << lock.LastError();
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_GE(lock.ListenForCalls(), 0) << lock.LastError();
    EXPECT_EQ(fs::path(TInstanceLock::CallPathFor(kGuardName)).parent_path(), folder);
    TCaller caller(kGuardName, "raise");
    EXPECT_EQ(AcceptWithin(lock, 10000), std::optional<std::string>("raise"));
    EXPECT_EQ(caller.ExitCode(), 0) << caller.Error();
}

// What someone else may have put at the folder's name in the shared folder before the first
// start: it is never used, neither for the lock nor for a call, and stays as it was.
struct TPlantedFolder {
    const char* Name;
    bool NeedsRoot;
    // Makes the thing at path; other is a folder elsewhere in the shared folder.
    void (*Plant)(const fs::path& path, const fs::path& other);
};

class InstanceLockFolderPlanted : public InstanceLockTest,
                                  public ::testing::WithParamInterface<TPlantedFolder> {};

TEST_P(InstanceLockFolderPlanted, IsNeitherUsedNorCalledThrough) {
    if (GetParam().NeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    TTempDir temp;
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path folder = temp.Path() / ("murmel-" + std::to_string(::geteuid()));
    const fs::path other = temp.Path() / "elsewhere";
    fs::create_directory(other);
    GetParam().Plant(folder, other);
    struct stat before {};
    ASSERT_EQ(::lstat(folder.c_str(), &before), 0);

    TInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kGuardName), TLockResult::Unavailable);
    EXPECT_NE(lock.LastError().find("not a folder of this user's own"), std::string::npos)
        << lock.LastError();
    EXPECT_FALSE(lock.Held());
    std::string error;
    EXPECT_FALSE(TInstanceLock::Call(kGuardName, "raise", error));
    EXPECT_NE(error.find("not a folder of this user's own"), std::string::npos) << error;
    // Nothing was made in it, nor through it.
    struct stat after {};
    ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(fs::is_empty(other));
    if (fs::is_directory(fs::symlink_status(folder))) {
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceLockFolderPlanted,
    ::testing::Values(TPlantedFolder{"AnotherUsersFolder", true,
                                     [](const fs::path& path, const fs::path&) {
                                         fs::create_directory(path);
                                         ::chmod(path.c_str(), 0700);
                                         ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
                                     }},
                      TPlantedFolder{"AnotherUsersOpenFolder", true,
                                     [](const fs::path& path, const fs::path&) {
                                         fs::create_directory(path);
                                         ::chmod(path.c_str(), 01777);
                                         ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
                                     }},
                      TPlantedFolder{"OwnFolderOthersMayEnter", false,
                                     [](const fs::path& path, const fs::path&) {
                                         fs::create_directory(path);
                                         ::chmod(path.c_str(), 0777);
                                     }},
                      TPlantedFolder{"SymbolicLinkToAFolder", false,
                                     [](const fs::path& path, const fs::path& other) {
                                         ::chmod(other.c_str(), 0700);
                                         fs::create_directory_symlink(other, path);
                                     }},
                      TPlantedFolder{
                          "RegularFile", false,
                          [](const fs::path& path, const fs::path&) { WriteBytes(path, "x"); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InstanceLockTest, NameCannotLeaveTheFolder) {
    EXPECT_EQ(TInstanceLock::LockPathFor("../../etc/x"),
              (FRuntime.Path() / "_.._.._etc_x.lock").string());
    EXPECT_EQ(TInstanceLock::LockPathFor(""), (FRuntime.Path() / "_.lock").string());
}

TEST_F(InstanceLockTest, SecondProcessIsRefusedWhileTheFirstRuns) {
    TInstanceLock first;
    ASSERT_EQ(first.Acquire(kGuardName), TLockResult::Acquired) << first.LastError();
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(first.LockPath(), TInstanceLock::LockPathFor(kGuardName));

    TOtherProcess second(kGuardName);
    EXPECT_EQ(second.Result(), TLockResult::HeldByOther);
    // The refusal does not disturb the holder.
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(TOtherProcess(kGuardName).Result(), TLockResult::HeldByOther);
}

TEST_F(InstanceLockTest, OtherProcessHoldsItUntilItEnds) {
    TOtherProcess first(kGuardName);
    ASSERT_EQ(first.Result(), TLockResult::Acquired);
    TInstanceLock second;
    EXPECT_EQ(second.Acquire(kGuardName), TLockResult::HeldByOther);
    EXPECT_FALSE(second.TryAcquire(kGuardName));
    EXPECT_FALSE(second.Held());
    first.End();
    EXPECT_TRUE(second.TryAcquire(kGuardName));
    EXPECT_TRUE(second.Held());
}

TEST_F(InstanceLockTest, CrashedHolderLeavesNoStaleLock) {
    TOtherProcess first(kGuardName);
    ASSERT_EQ(first.Result(), TLockResult::Acquired);
    first.Kill();
    EXPECT_TRUE(fs::exists(TInstanceLock::LockPathFor(kGuardName)));
    TInstanceLock next;
    EXPECT_EQ(next.Acquire(kGuardName), TLockResult::Acquired) << next.LastError();
}

TEST_F(InstanceLockTest, ReleaseAndDestructionLetTheNextCopyIn) {
    {
        TInstanceLock lock;
        ASSERT_TRUE(lock.TryAcquire(kGuardName));
        lock.Release();
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(TOtherProcess(kGuardName).Result(), TLockResult::Acquired);
        ASSERT_TRUE(lock.TryAcquire(kGuardName));
    }
    EXPECT_EQ(TOtherProcess(kGuardName).Result(), TLockResult::Acquired);
}

TEST_F(InstanceLockTest, IsARealFlockThatOtherProgramsSee) {
    if (::access(kFlockTool, X_OK) != 0)
        GTEST_SKIP() << "no flock(1)";
    const std::string path = TInstanceLock::LockPathFor(kGuardName);
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    EXPECT_EQ(FlockProbe(path), kFlockConflict);
    lock.Release();
    EXPECT_EQ(FlockProbe(path), 0);
}

TEST_F(InstanceLockTest, ProgramsStartedLaterDoNotInheritTheLock) {
    if (::access(kFlockTool, X_OK) != 0)
        GTEST_SKIP() << "no flock(1)";
    const std::string path = TInstanceLock::LockPathFor(kGuardName);
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    // A long-running program started while the lock is held.
    char sleepTool[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepTool, seconds, nullptr};
    pid_t sleeper = -1;
    ASSERT_EQ(::posix_spawn(&sleeper, sleepTool, nullptr, nullptr, argv, environ), 0);
    lock.Release();
    const int probe = FlockProbe(path);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(probe, 0) << "the started program kept the lock";
}

// What lies under the lock file's name may be planted by someone else: it is never followed,
// never blocks, and costs only the guard, not the start.
struct TPlanted {
    const char* Name;
    void (*Plant)(const std::string& path, const TTempDir& dir);
};

void PrintTo(const TPlanted& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class InstanceLockPlanted : public InstanceLockTest,
                            public ::testing::WithParamInterface<TPlanted> {};

TEST_P(InstanceLockPlanted, GivesUnavailableButLetsTheProgramRun) {
    const std::string path = TInstanceLock::LockPathFor(kGuardName);
    GetParam().Plant(path, FRuntime);
    TInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kGuardName), TLockResult::Unavailable);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.LastError().rfind(path + ": ", 0), 0u) << lock.LastError();
    EXPECT_TRUE(lock.TryAcquire(kGuardName));
    EXPECT_FALSE(lock.Held());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceLockPlanted,
    ::testing::Values(TPlanted{"SymbolicLink",
                               [](const std::string& path, const TTempDir& dir) {
                                   WriteBytes(dir.File("victim"), "keep");
                                   fs::create_symlink(dir.File("victim"), path);
                               }},
                      TPlanted{"Fifo",
                               [](const std::string& path, const TTempDir&) {
                                   if (::mkfifo(path.c_str(), 0600) != 0)
                                       throw std::runtime_error("mkfifo");
                               }},
                      TPlanted{"Folder", [](const std::string& path,
                                            const TTempDir&) { fs::create_directory(path); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InstanceLockTest, SymbolicLinkTargetIsNotTouched) {
    WriteBytes(FRuntime.File("victim"), "keep");
    fs::create_symlink(FRuntime.File("victim"), TInstanceLock::LockPathFor(kGuardName));
    TInstanceLock lock;
    lock.Acquire(kGuardName);
    EXPECT_EQ(test::ReadBytes(FRuntime.File("victim")), "keep");
}

TEST_F(InstanceLockTest, LockFileOfAnotherUserIsNotTrusted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    const std::string path = TInstanceLock::LockPathFor(kGuardName);
    WriteBytes(path, "");
    ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
    TInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kGuardName), TLockResult::Unavailable);
}

TEST_F(InstanceLockTest, NewLockFileIsPrivate) {
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat(lock.LockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// --- The call socket: a second copy asks the holder to show itself ---

TEST_F(InstanceLockTest, SecondCopysCallReachesTheHolderAndIsAnswered) {
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    ASSERT_GE(lock.ListenForCalls(), 0) << lock.LastError();
    EXPECT_EQ(lock.ListenForCalls(), lock.CallSocket()); // once is enough
    struct stat st {};
    ASSERT_EQ(::lstat(TInstanceLock::CallPathFor(kGuardName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_FALSE(lock.AcceptCall().has_value()); // nobody calls yet: no wait

    TCaller caller(kGuardName, "raise");
    EXPECT_EQ(AcceptWithin(lock, 10000), std::optional<std::string>("raise"));
    EXPECT_EQ(caller.ExitCode(), 0) << caller.Error();

    // Gone with the lock: a later caller finds nobody and says so.
    lock.Release();
    EXPECT_NE(::lstat(TInstanceLock::CallPathFor(kGuardName).c_str(), &st), 0);
    std::string error;
    EXPECT_FALSE(TInstanceLock::Call(kGuardName, "raise", error));
    EXPECT_NE(error.find(TInstanceLock::CallPathFor(kGuardName)), std::string::npos) << error;
}

TEST_F(InstanceLockTest, StaleSocketOfACrashedHolderIsReplaced) {
    {
        // A holder that died without its clean-up left its socket behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = TInstanceLock::CallPathFor(kGuardName);
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    ASSERT_GE(lock.ListenForCalls(), 0) << lock.LastError();
    TCaller caller(kGuardName, "raise");
    EXPECT_EQ(AcceptWithin(lock, 10000), std::optional<std::string>("raise"));
    EXPECT_EQ(caller.ExitCode(), 0) << caller.Error();
}

TEST_F(InstanceLockTest, PlaceTakenByAFileIsNeitherUsedNorCalled) {
    WriteBytes(TInstanceLock::CallPathFor(kGuardName), "not a socket");
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    EXPECT_LT(lock.ListenForCalls(), 0);
    EXPECT_NE(lock.LastError().find("not a socket of this user"), std::string::npos)
        << lock.LastError();
    std::string error;
    EXPECT_FALSE(TInstanceLock::Call(kGuardName, "raise", error));
    EXPECT_NE(error.find("not a socket of this user"), std::string::npos) << error;
    EXPECT_EQ(test::ReadBytes(TInstanceLock::CallPathFor(kGuardName)), "not a socket");
}

TEST_F(InstanceLockTest, AnotherUsersCopyCannotCallTheHolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller as another user";
    // The other user reaches the folder (a shared one, as /tmp is), not the socket.
    ASSERT_EQ(::chmod(FRuntime.Path().c_str(), 0755), 0);
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    ASSERT_GE(lock.ListenForCalls(), 0) << lock.LastError();
    TCaller caller(kGuardName, "raise", 65534);
    EXPECT_EQ(caller.ExitCode(), 1) << caller.Error();
    EXPECT_NE(caller.Error().find("not a socket of this user"), std::string::npos)
        << caller.Error();
    EXPECT_FALSE(AcceptWithin(lock, 200).has_value());

    // Even where the socket's mode let it in, the holder hangs up on another user's process.
    const std::string path = TInstanceLock::CallPathFor(kGuardName);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t intruder = ::fork();
    ASSERT_GE(intruder, 0);
    if (intruder == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        (void)!::send(fd, "raise\n", 6, MSG_NOSIGNAL);
        char answer = 0;
        // The holder hangs up without an answer (a reset: the line it did not read).
        ::_exit(::read(fd, &answer, 1) <= 0 ? 0 : 4);
    }
    EXPECT_FALSE(AcceptWithin(lock, 10000).has_value());
    int status = 0;
    while (::waitpid(intruder, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A caller that sends its line a byte at a time gets one deadline for the whole line, not one
// per byte: the holder hangs up long before such a line could end.
TEST_F(InstanceLockTest, CallerTricklingItsLineIsHungUpOnAtTheDeadline) {
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    ASSERT_GE(lock.ListenForCalls(), 0) << lock.LastError();
    constexpr int kMaxBytes = 400;
    constexpr int kGapMs = 100;
    std::atomic<int> sent{0};
    std::atomic<bool> hungUp{false};
    std::thread trickler([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        TInstanceLock::CallPathFor(kGuardName).copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        for (int i = 0; i < kMaxBytes; ++i) {
            // The hang-up shows as the end of the stream, or as a send that fails.
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, kGapMs) == 1 || ::send(fd, "r", 1, MSG_NOSIGNAL) != 1) {
                hungUp.store(true);
                break;
            }
            sent.fetch_add(1);
        }
        ::close(fd);
    });
    const std::optional<std::string> call = AcceptWithin(lock, 10000);
    trickler.join();
    EXPECT_FALSE(call.has_value());
    EXPECT_TRUE(hungUp.load()) << "the holder read all " << kMaxBytes << " bytes";
    // 1 s of trickle at the deadline; well below what a deadline per byte lets through.
    EXPECT_LT(sent.load(), 3 * TInstanceLock::kCallTimeoutMs / kGapMs)
        << "hung up only after " << sent.load() << " bytes";
}

// A plain user made for the test, with a group of its own; removed again at the end.
class TPlainUser {
public:
    TPlainUser() {
        const std::string name = "murmellk" + std::to_string(::getpid());
        if (Run({"/usr/sbin/useradd", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                 "/usr/sbin/nologin", "--user-group", name}) != 0)
            return;
        FName = name;
        if (const passwd* entry = ::getpwnam(name.c_str())) {
            FUid = entry->pw_uid;
            FGid = entry->pw_gid;
        }
    }
    ~TPlainUser() {
        if (!FName.empty()) {
            Run({"/usr/sbin/userdel", FName}); // the user's own group goes with it
        }
    }
    bool Made() const { return FUid != 0; }
    uid_t Uid() const { return FUid; }
    gid_t Gid() const { return FGid; }

private:
    std::string FName;
    uid_t FUid = 0;
    gid_t FGid = 0;
};

// Another user's program that listens at the call path first (the folder let it in) and answers
// "ok" to anything: the holder neither removes nor replaces its socket, and a second copy never
// talks to it.
TEST_F(InstanceLockTest, AnotherUsersSocketAtTheCallPathIsNeitherReplacedNorCalled) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a plain user";
    TPlainUser other;
    if (!other.Made())
        GTEST_SKIP() << "useradd cannot make a user here";
    ASSERT_EQ(::chmod(FRuntime.Path().c_str(), 01777), 0);
    const std::string path = TInstanceLock::CallPathFor(kGuardName);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        ::close(ready[0]);
        if (::setgid(other.Gid()) != 0 || ::setuid(other.Uid()) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.c_str(), 0777) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            const int caller = ::accept(fd, nullptr, nullptr);
            if (caller >= 0) {
                (void)!::send(caller, "ok\n", 3, MSG_NOSIGNAL);
                ::close(caller);
            }
        }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    struct TEnd {
        pid_t Pid;
        ~TEnd() {
            ::kill(Pid, SIGKILL);
            while (::waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    } end{squatter};
    ASSERT_TRUE(listening) << "the other user's program could not listen at " << path;
    struct stat planted {};
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);
    ASSERT_EQ(planted.st_uid, other.Uid());

    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kGuardName), TLockResult::Acquired);
    EXPECT_LT(lock.ListenForCalls(), 0);
    EXPECT_NE(lock.LastError().find("not a socket of this user"), std::string::npos)
        << lock.LastError();
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino) << "the other user's socket was replaced";
    EXPECT_EQ(after.st_uid, other.Uid());
    std::string error;
    EXPECT_FALSE(TInstanceLock::Call(kGuardName, "raise", error));
    EXPECT_NE(error.find("not a socket of this user"), std::string::npos) << error;
}

} // namespace
} // namespace murmel

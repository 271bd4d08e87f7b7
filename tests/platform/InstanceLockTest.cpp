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

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

TEST_F(InstanceLockTest, LockFileLiesInTheRuntimeFolder) {
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName),
              (FRuntime.Path() / "Murmel_Capture.lock").string());
}

TEST_F(InstanceLockTest, WithoutRuntimeFolderTheTempFolderNamesTheUser) {
    TTempDir temp;
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    const std::string expected =
        (temp.Path() / ("Murmel_Capture-" + std::to_string(::geteuid()) + ".lock")).string();
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName), expected);
    // A runtime folder that is relative or does not exist is not used either.
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName), expected);
    ::setenv("XDG_RUNTIME_DIR", (FRuntime.Path() / "missing").c_str(), 1);
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName), expected);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(TInstanceLock::LockPathFor(kGuardName),
              "/tmp/Murmel_Capture-" + std::to_string(::geteuid()) + ".lock");
}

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

} // namespace
} // namespace murmel

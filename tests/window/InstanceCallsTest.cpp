// The running window's answers to a second start, through a real instance lock and call socket:
// a file handed over is read as File > Open would read it, a file it cannot read is refused with
// the status line's reason, and a caller that sends slowly never holds up the window's thread.
#include "app/InstanceCalls.h"
#include "app/StatusLabel.h"
#include "platform/InstanceLock.h"
#include "tests/support/WaitFor.h"
#include "tests/window/WindowFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace murmel {
namespace {

const char* const kName = "Murmel_Capture_Test";
const QString kChatCapture = QStringLiteral(MURMEL_GOLDEN_INPUT "/chat.pcap");

class InstanceCallsTest : public test::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRuntime.isValid());
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            FOldRuntime = old;
        ::setenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit().constData(), 1);
        WindowTest::SetUp();
        ASSERT_EQ(FLock.Acquire(kName), TLockResult::Acquired) << FLock.LastError();
        ASSERT_GE(FLock.ListenForCalls(), 0) << FLock.LastError();
        FCalls = std::make_unique<TInstanceCalls>(FLock, Form());
        ASSERT_TRUE(FCalls->Listening());
    }
    void TearDown() override {
        FCalls.reset();
        FLock.Release();
        WindowTest::TearDown();
        if (FOldRuntime)
            ::setenv("XDG_RUNTIME_DIR", FOldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // A second start's question, asked from another thread while this one runs the event loop.
    std::optional<std::string> Ask(const std::string& message, std::string& error) {
        auto asked = std::async(std::launch::async,
                                [&] { return TInstanceLock::Ask(kName, message, error); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            static_cast<int>(std::chrono::milliseconds(murmel::test::kWaitDeadline).count())));
        return asked.get();
    }

    QTemporaryDir FRuntime;
    std::optional<std::string> FOldRuntime;
    TInstanceLock FLock;
    std::unique_ptr<TInstanceCalls> FCalls;
};

TEST_F(InstanceCallsTest, FileOfASecondStartIsReadAsFileOpenReadsIt) {
    std::string error;
    EXPECT_EQ(Ask(TInstanceCalls::OpenMessage(kChatCapture), error),
              std::optional<std::string>(TInstanceCalls::kAnswerOk))
        << error;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form().ChatOutput->Items().Count() >= 3; }, 20000))
        << "status: " << Form().StatusText->text().toStdString();
}

TEST_F(InstanceCallsTest, FileTheWindowCannotReadIsRefusedWithTheReason) {
    const QString missing = FRuntime.filePath(QStringLiteral("no such\ncapture.pcap"));
    std::string error;
    const std::optional<std::string> answer = Ask(TInstanceCalls::OpenMessage(missing), error);
    ASSERT_TRUE(answer.has_value()) << error;
    EXPECT_NE(*answer, TInstanceCalls::kAnswerOk);
    // The status line's reason, on one line, naming the file.
    EXPECT_EQ(QString::fromStdString(*answer), Form().StatusText->text().simplified());
    EXPECT_NE(answer->find("capture.pcap"), std::string::npos) << *answer;
    EXPECT_FALSE(Form().ReadingFile());
}

TEST_F(InstanceCallsTest, RequestsThatAreNotOneAreRefused) {
    std::string error;
    for (const char* message : {"open ", "open relative.pcap", "open %2Fa%00b", "shutdown"}) {
        const std::optional<std::string> answer = Ask(message, error);
        ASSERT_TRUE(answer.has_value()) << message << ": " << error;
        EXPECT_EQ(*answer, "unknown request") << message;
    }
    EXPECT_FALSE(Form().ReadingFile());
}

TEST(InstanceCallsMessage, AnyAbsoluteNameSurvivesTheTrip) {
    for (const QString& path :
         {QStringLiteral("/tmp/a b.pcap"), QStringLiteral("/tmp/line\nbreak%41.pcap"),
          QString::fromUtf8("/tmp/기록 100%.pcapng")}) {
        const std::string message = TInstanceCalls::OpenMessage(path);
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(TInstanceCalls::OpenedPath(message), std::optional<QString>(path)) << message;
    }
    EXPECT_FALSE(TInstanceCalls::OpenedPath(TInstanceCalls::kRaise).has_value());
}

// A caller that sends a byte now and then is read on the calls' own thread: the window's thread
// keeps turning its event loop meanwhile, at most a byte or so of the trickle per turn (a read on
// the window's thread would hold one turn for the whole deadline or longer).
TEST_F(InstanceCallsTest, SlowCallerDoesNotHoldTheWindowsThread) {
    constexpr int kGapMs = 50;
    std::atomic<int> sent{0};
    std::atomic<bool> ended{false};
    std::thread trickler([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        TInstanceLock::CallPathFor(kName).copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            for (int i = 0; i < 200; ++i) {
                pollfd watch{fd, POLLIN, 0};
                if (::poll(&watch, 1, kGapMs) == 1 || ::send(fd, "r", 1, MSG_NOSIGNAL) != 1)
                    break; // hung up on
                sent.fetch_add(1);
            }
        }
        ::close(fd);
        ended.store(true);
    });
    int mostPerTurn = 0;
    while (!ended.load()) {
        const int before = sent.load();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        mostPerTurn = std::max(mostPerTurn, sent.load() - before);
    }
    trickler.join();
    EXPECT_LT(mostPerTurn, TInstanceLock::kCallTimeoutMs / kGapMs / 2)
        << "one turn of the window's event loop took " << mostPerTurn << " trickled bytes";
    EXPECT_LT(sent.load(), 200) << "the caller was never hung up on";
    // The calls still work afterwards.
    std::string error;
    EXPECT_EQ(Ask(TInstanceCalls::kRaise, error),
              std::optional<std::string>(TInstanceCalls::kAnswerOk))
        << error;
}

} // namespace
} // namespace murmel

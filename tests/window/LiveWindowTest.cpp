// The viewer's live capture in a network namespace of its own (tests/live/in-netns.sh runs this
// program there and names the namespace in MURMEL_TEST_NETNS; without it every test is skipped,
// so that no adapter of the machine is ever made or deleted): the kernel filter that the lock
// sets, a Start that begins without it, and an adapter that vanishes or goes down for good
// during the capture, which halts the window with the reason on its status line.
#include "tests/window/WindowFixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace murmel {
namespace {

using test::ChatLine;
using test::TLoopbackChat;
using test::WindowTest;

constexpr int WaitMs = 10000;
constexpr int kUnrelated = 2000; // datagrams of another port

bool InTestNamespace() {
    const char* name = std::getenv("MURMEL_TEST_NETNS");
    return name != nullptr && *name != '\0';
}

// Runs an ip(8) command line in this namespace; true when it succeeded.
bool Ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

int AdapterRow(TForm1& form, const std::string& name) {
    const auto& names = form.PacketMonitor()->AdapterNameList();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// Datagrams from one socket to another on 127.0.0.1, neither of them the chat's port. The
// receiving socket is never read: what does not fit its queue is dropped there.
class TUnrelatedTraffic {
public:
    TUnrelatedTraffic() {
        FSink = socket(AF_INET, SOCK_DGRAM, 0);
        FSource = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        FReady = FSink >= 0 && FSource >= 0 && bind(FSink, raw, length) == 0 &&
                 getsockname(FSink, raw, &length) == 0 && connect(FSource, raw, length) == 0;
    }
    ~TUnrelatedTraffic() {
        for (int fd : {FSink, FSource})
            if (fd >= 0)
                close(fd);
    }
    TUnrelatedTraffic(const TUnrelatedTraffic&) = delete;
    TUnrelatedTraffic& operator=(const TUnrelatedTraffic&) = delete;

    bool Ready() const { return FReady; }
    // Sends count datagrams; the number the kernel took.
    int Send(int count) {
        const std::string payload(200, 'u');
        int sent = 0;
        for (int i = 0; i < count; ++i)
            if (send(FSource, payload.data(), payload.size(), 0) > 0)
                ++sent;
        return sent;
    }

private:
    int FSink = -1, FSource = -1;
    bool FReady = false;
};

class LiveWindow : public WindowTest {
protected:
    void SetUp() override {
        if (!InTestNamespace())
            GTEST_SKIP() << "runs only in a namespace of its own (tests/live/in-netns.sh)";
        if (!CanCaptureOn("lo"))
            GTEST_SKIP() << "no capture right (run as root)";
        WindowTest::SetUp();
    }

    // Starts a capture on the adapter named so; false (with a failure) when it does not run.
    bool StartOn(const std::string& adapter) {
        TForm1& form = Form();
        const int row = AdapterRow(form, adapter);
        if (row < 0) {
            ADD_FAILURE() << adapter << " is not listed";
            return false;
        }
        form.AdapterList->setCurrentRow(row);
        form.btnStartClick();
        if (!form.PacketMonitor()->Connected()) {
            ADD_FAILURE() << "not started: " << form.StatusText->text().toStdString();
            return false;
        }
        return true;
    }

    static std::uint64_t FramesRead(TForm1& form) {
        return form.PacketMonitor()->Stats().FramesRead;
    }
};

TEST_F(LiveWindow, LockSetsTheKernelFilterAndStartBeginsWithout) {
    TForm1& form = Form();
    ASSERT_TRUE(StartOn("lo"));
    TLoopbackChat chat;
    TUnrelatedTraffic unrelated;
    ASSERT_TRUE(unrelated.Ready());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            chat.Send("CHAT_HELLO\r\n");
            return form.Label1->text() == QString::number(chat.ServerPort()) &&
                   form.PacketMonitor()->Stats().FilterUpdates >= 1;
        },
        WaitMs))
        << "Label1 " << form.Label1->text().toStdString() << ", filter updates "
        << form.PacketMonitor()->Stats().FilterUpdates;
    EXPECT_EQ(form.PacketMonitor()->Stats().FilterRejections, 0u);

    // Locked: frames of other ports stay in the kernel; the chat still comes, after them.
    const std::uint64_t before = FramesRead(form);
    ASSERT_EQ(unrelated.Send(kUnrelated), kUnrelated);
    chat.Send(ChatLine("ch", "Speaker", "after the flood") + "\r\n");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return HasLine(form, "Speaker(ch) : after the flood\r"); }, WaitMs));
    EXPECT_LT(FramesRead(form) - before, 50u) << "frames of other ports reached the capture";

    // A new Start: a new capture, without the filter, and searching again.
    form.btnStopClick();
    ASSERT_TRUE(StartOn("lo"));
    EXPECT_EQ(form.PacketMonitor()->Stats().FilterUpdates, 0u);
    ASSERT_EQ(unrelated.Send(kUnrelated), kUnrelated);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FramesRead(form) >= kUnrelated; }, WaitMs))
        << FramesRead(form) << " frames read of " << kUnrelated << " sent";
    EXPECT_EQ(form.Label1->text(), "0");
    chat.Send(ChatLine("ch", "Speaker", "relocked") + "\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return HasLine(form, "Speaker(ch) : relocked\r"); }, WaitMs));
    form.btnStopClick();
}

struct TAdapterFault {
    const char* Name;
    const char* Command; // ip(8) arguments done to the capture's adapter mtw0 or its peer mtw1
    const char* Reason;  // what the status line must say
};

class LiveWindowAdapter : public LiveWindow, public ::testing::WithParamInterface<TAdapterFault> {
protected:
    void SetUp() override {
        // Made before the window lists the adapters.
        if (InTestNamespace()) {
            ASSERT_TRUE(Ip("link add mtw0 type veth peer name mtw1"));
            ASSERT_TRUE(Ip("link set mtw0 up") && Ip("link set mtw1 up"));
        }
        LiveWindow::SetUp();
    }
    void TearDown() override {
        LiveWindow::TearDown();
        if (InTestNamespace())
            Ip("link del mtw0"); // gone already where the test deleted it
    }
};

TEST_P(LiveWindowAdapter, StopsByItselfWithTheReasonOnTheStatusLine) {
    const TAdapterFault& fault = GetParam();
    TForm1& form = Form();
    ASSERT_TRUE(StartOn("mtw0"));
    ASSERT_TRUE(Ip(fault.Command));
    // A vanished adapter is seen within half a second, a downed one after two; the window is
    // then stopped again by itself: the list and Start enabled, the reason kept.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.btnStart->isEnabled(); }, 5000));
    EXPECT_FALSE(form.PacketMonitor()->Connected());
    EXPECT_TRUE(form.AdapterList->isEnabled());
    const QString status = form.StatusText->text();
    EXPECT_TRUE(status.startsWith("The capture ended: ")) << status.toStdString();
    EXPECT_TRUE(status.contains(fault.Reason)) << status.toStdString();
    EXPECT_TRUE(QString::fromStdString(LastLineText(form)).startsWith("----- End on mtw0, "))
        << LastLineText(form);
    // Stop adds nothing more: the capture's end has its separator already.
    const int lines = form.ChatOutput->Items().LockedCount();
    form.btnStopClick();
    EXPECT_EQ(form.ChatOutput->Items().LockedCount(), lines);
    EXPECT_EQ(form.StatusText->text(), status);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LiveWindowAdapter,
    ::testing::Values(TAdapterFault{"Deleted", "link del mtw0", "the adapter disappeared"},
                      TAdapterFault{"PeerDeleted", "link del mtw1", "the adapter disappeared"},
                      TAdapterFault{"Down", "link set mtw0 down", "the adapter went down"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The list follows the adapters that come and go while the window is open, and the user's choice
// stays where it is still listed.
TEST_F(LiveWindow, AdapterListFollowsAdaptersThatComeAndGo) {
    TForm1& form = Form();
    auto listed = [&](const std::string& name) { return AdapterRow(form, name) >= 0; };
    auto rowText = [&](const std::string& name) {
        const int row = AdapterRow(form, name);
        return row >= 0 && row < form.AdapterList->count()
                   ? form.AdapterList->item(row)->text().toStdString()
                   : std::string();
    };
    auto chosen = [&]() -> std::string {
        const QList<QListWidgetItem*> selected = form.AdapterList->selectedItems();
        if (selected.size() != 1)
            return {};
        return form.PacketMonitor()->AdapterNameList()[form.AdapterList->row(selected.first())];
    };
    ASSERT_FALSE(listed("mtd0"));
    form.AdapterList->setCurrentRow(AdapterRow(form, "lo"));
    ASSERT_EQ(chosen(), "lo");

    // A veth pair: this kernel may have no dummy adapters.
    ASSERT_TRUE(Ip("link add mtd0 type veth peer name mtd1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed("mtd0"); }, WaitMs)) << "mtd0 not listed";
    EXPECT_EQ(chosen(), "lo");
    EXPECT_EQ(form.AdapterList->count(),
              static_cast<int>(form.PacketMonitor()->AdapterNameList().size()));

    // An address and the state show in its line.
    ASSERT_TRUE(Ip("addr add 10.77.0.1/24 dev mtd0") && Ip("link set mtd0 up") &&
                Ip("link set mtd1 up"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string text = rowText("mtd0");
            return text.find("10.77.0.1") != std::string::npos &&
                   text.find(", up") != std::string::npos;
        },
        WaitMs))
        << rowText("mtd0");

    form.AdapterList->setCurrentRow(AdapterRow(form, "mtd0"));
    ASSERT_EQ(chosen(), "mtd0");
    ASSERT_TRUE(Ip("link del mtd0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed("mtd0") && !listed("mtd1"); }, WaitMs))
        << "the pair is still listed";
    // Its choice went with it: nothing is chosen, and Start says so.
    EXPECT_EQ(chosen(), "");
    form.btnStartClick();
    EXPECT_TRUE(form.StatusText->text().contains("Choose an adapter"))
        << form.StatusText->text().toStdString();
}

} // namespace
} // namespace murmel

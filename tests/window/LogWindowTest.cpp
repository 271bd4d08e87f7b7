// The log inside the main window: capture times reach the lines and the saved file, the status
// line's counters, and section VIEW of the INI file (adapter, switches, log options).
#include "WindowFixture.h"
#include "tests/support/OwnNetwork.h"

#include "app/MainMenu.h"
#include "logview/LogText.h"
#include "platform/IniFile.h"
#include "platform/qt/FormPlacement.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <ctime>

namespace murmel::test {
namespace {

// 2026-12-22 05:12:09.123456 UTC.
constexpr std::int64_t kSampleUs = 1797916329123456;

class LogWindowTest : public WindowTest {
protected:
    void Feed(TForm1& form, std::uint16_t port, const std::string& payload,
              std::int64_t timeUs = 0) {
        TPacketInfo info = UdpRecord(port, payload);
        info.TimeUs = timeUs;
        form.MonitorPacketEvent(form.PacketMonitor(), info);
    }
    static std::string ReadAll(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }
};

TEST_F(LogWindowTest, TheCaptureTimeOfTheFrameReachesTheLogAndTheSavedFile) {
    setenv("TZ", "UTC0", 1);
    tzset();
    TForm1& form = Form();
    LockOnPort(form, 7000);
    Feed(form, 7000, ChatLine("ch", "Speaker", "hello") + "\nNOTICE x\n", kSampleUs);
    Feed(form, 7000, "LATER y\n", kSampleUs + 2000000);
    {
        TStringListColor& items = form.ChatOutput->Items();
        std::scoped_lock lock(items);
        ASSERT_EQ(items.Count(), 4); // the marker line, the two of the first frame, the third
        EXPECT_EQ(items.GetTimeUs(1), kSampleUs);
        EXPECT_EQ(items.GetTimeUs(2), kSampleUs);
        EXPECT_EQ(items.GetTimeUs(3), kSampleUs + 2000000);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    ASSERT_TRUE(form.ChatOutput->SaveToFile(path));
    const std::string saved = ReadAll(path);
    EXPECT_NE(saved.find("2026-12-22 05:12:09.123 Speaker(ch) : hello\n"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("2026-12-22 05:12:09.123 NOTICE x\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("2026-12-22 05:12:11.123 LATER y\n"), std::string::npos) << saved;
    unsetenv("TZ");
    tzset();
}

TEST_F(LogWindowTest, StatusCountsShowLinesKeptEvictedAndFramesWithinTheRefreshInterval) {
    TForm1& form = Form();
    EXPECT_EQ(form.ChatOutput->MaxCount(), 1000);
    EXPECT_EQ(form.StatusCounts->text().toStdString(),
              "0/1000 lines, 0 evicted | 0 frames, 0 dropped");
    form.ChatOutput->SetMaxCount(3);
    LockOnPort(form, 7000);
    Feed(form, 7000, "a\nb\nc\nd\ne\n");
    // Not on every add: the figures change at the status timer's next tick.
    const std::string before = form.StatusCounts->text().toStdString();
    EXPECT_NE(before, "3/3 lines, 3 evicted | 0 frames, 0 dropped");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form.StatusCounts->text() ==
                   QStringLiteral("3/3 lines, 3 evicted | 0 frames, 0 dropped");
        },
        3 * TForm1::kStatusCountsInterval))
        << form.StatusCounts->text().toStdString();
    // Evictions count from Start on.
    form.btnStartClick();
    form.btnStopClick();
    // Start searches for the marker again: the marker's line and one more.
    LockOnPort(form, 7000);
    Feed(form, 7000, "f\n");
    form.UpdateStatusCounts();
    EXPECT_EQ(form.StatusCounts->text().toStdString(),
              "3/3 lines, 2 evicted | 0 frames, 0 dropped");
}

TEST_F(LogWindowTest, CtrlLFiltersFromAnywhereInTheWindowAndTheStatusLineCountsTheShownLines) {
    TForm1& form = Form();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    LockOnPort(form, 7000);
    Feed(form, 7000,
         ChatLine("ch", "Bob", "hi") + "\n" + ChatLine("ch", "Ann", "hello") + "\nNOTICE x\n" +
             ChatLine("trade", "Bob", "sell") + "\n");
    form.UpdateStatusCounts();
    EXPECT_EQ(form.StatusCounts->text().toStdString(),
              "5/1000 lines, 0 evicted | 0 frames, 0 dropped");

    // Ctrl+L with the focus in the adapter list, away from the log.
    form.AdapterList->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.AdapterList->hasFocus(); }, 5000));
    QTest::keyClick(form.AdapterList, Qt::Key_L, Qt::ControlModifier);
    TLogFilterBar* bar = form.ChatOutput->FilterBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->Edit()->hasFocus());
    EXPECT_TRUE(form.MainMenu->ViewMenu->actions().contains(form.MainMenu->Filter));

    // Each change of the filter shows at once, without waiting for the status timer.
    QTest::keyClicks(bar->Edit(), "speaker:bob");
    EXPECT_EQ(form.StatusCounts->text().toStdString(),
              "2 of 5 lines shown, 0 evicted | 0 frames, 0 dropped");
    // New lines count at the timer's tick, shown or not.
    Feed(form, 7000, ChatLine("ch", "Bob", "again") + "\nNOTICE y\n");
    form.UpdateStatusCounts();
    EXPECT_EQ(form.StatusCounts->text().toStdString(),
              "3 of 7 lines shown, 0 evicted | 0 frames, 0 dropped");

    QTest::keyClick(bar->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(form.StatusCounts->text().toStdString(),
              "7/1000 lines, 0 evicted | 0 frames, 0 dropped");
}

// The chat stream's losses join the counters once there are some: the frames with a wrong
// checksum, and the bytes that gaps skipped.
TEST_F(LogWindowTest, StatusCountsTellWrongChecksumsAndBytesMissing) {
    TForm1& form = Form();
    LockOnPort(form, 7000);
    form.UpdateStatusCounts();
    EXPECT_EQ(form.StatusCounts->text().toStdString().find("checksum"), std::string::npos);
    // A datagram whose IPv4 header checksum is wrong.
    static const std::uint8_t kHeader[20] = {0x45, 0,    0,  20, 0, 0, 0x40, 0, 64, 17,
                                             0x12, 0x34, 10, 0,  0, 1, 10,   0, 0,  2};
    TPacketInfo suspect = UdpRecord(7000, "dropped\n");
    suspect.Datagram = std::string_view(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    suspect.DatagramLength = sizeof kHeader;
    form.MonitorPacketEvent(form.PacketMonitor(), suspect);
    // TCP of the locked port with 98 bytes lost, given up 30 s on.
    auto tcp = [&](std::uint32_t seq, std::string payload, std::int64_t timeUs) {
        TPacketInfo info = UdpRecord(7000, std::move(payload));
        info.IpProtocol = 6;
        info.TcpSeq = seq;
        info.TimeUs = timeUs;
        form.MonitorPacketEvent(form.PacketMonitor(), info);
    };
    tcp(0, "a\n", 0);
    tcp(100, "b\n", 1);
    tcp(102, "c\n", 30000002);
    form.UpdateStatusCounts();
    const std::string text = form.StatusCounts->text().toStdString();
    EXPECT_NE(text.find("0 dropped, 1 with a wrong checksum | 98 bytes missing"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("not filled in"), std::string::npos) << text;
    // A whole run of frames with a wrong checksum: the adapter fills in none, and the counters
    // say that such frames are taken as good from now on.
    for (unsigned i = 0; i < TChatPipeline::kSuspectsInARow; ++i)
        form.MonitorPacketEvent(form.PacketMonitor(), suspect);
    form.UpdateStatusCounts();
    EXPECT_NE(form.StatusCounts->text().toStdString().find(
                  "with a wrong checksum (checksums not filled in: taken as good)"),
              std::string::npos)
        << form.StatusCounts->text().toStdString();
}

TEST_F(LogWindowTest, LargeCountsAreShownWholeBesideTheMessage) {
    TForm1& form = Form();
    form.ChatOutput->SetMaxCount(32767);
    form.btnStartClick(); // no adapter chosen: a message on the left
    ASSERT_FALSE(form.StatusText->text().isEmpty());
    LockOnPort(form, 7000);
    std::string lines;
    for (int i = 0; i < 33000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    Feed(form, 7000, lines);
    form.UpdateStatusCounts();
    const QString text = form.StatusCounts->text();
    ASSERT_TRUE(text.startsWith(QStringLiteral("32767/32767 lines, "))) << text.toStdString();
    const QRect counts = form.StatusCounts->geometry();
    EXPECT_GE(counts.width(), form.StatusCounts->sizeHint().width()) << text.toStdString();
    EXPECT_LE(counts.right(), form.width());
    EXPECT_FALSE(counts.intersects(form.StatusText->geometry()));
    // Back to short figures: the design's width again, the message gets its room back.
    form.ChatOutput->ClearAll();
    form.btnStartClick();
    form.UpdateStatusCounts();
    EXPECT_EQ(form.StatusText->geometry().right() + 1, form.StatusCounts->geometry().left());
    EXPECT_LT(form.StatusCounts->geometry().width(), counts.width());
}

// UDP datagrams between two sockets on 127.0.0.1: each one is exactly one frame on loopback.
class TLoopbackDatagrams {
public:
    TLoopbackDatagrams() {
        FReceiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        FSender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        FAddress.sin_family = AF_INET;
        FAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof FAddress;
        Ready = FReceiver >= 0 && FSender >= 0 &&
                bind(FReceiver, reinterpret_cast<sockaddr*>(&FAddress), sizeof FAddress) == 0 &&
                getsockname(FReceiver, reinterpret_cast<sockaddr*>(&FAddress), &length) == 0;
    }
    ~TLoopbackDatagrams() {
        for (int fd : {FReceiver, FSender})
            if (fd >= 0)
                close(fd);
    }
    bool Send(int count) {
        for (int i = 0; i < count; ++i)
            if (sendto(FSender, "count me", 8, 0, reinterpret_cast<sockaddr*>(&FAddress),
                       sizeof FAddress) != 8)
                return false;
        return true;
    }
    bool Ready = false;

private:
    int FReceiver = -1;
    int FSender = -1;
    sockaddr_in FAddress{};
};

// The counts are those of the frames this test sends: in a network namespace of the test's own
// nothing else crosses its loopback adapter, and a datagram to a bound socket is one frame.
TEST_F(LogWindowTest, LiveStatusCountsShowTheFramesCaptured) {
    TForm1& form = Form();
    if (!CanCaptureOn("lo") || !EnterOwnNetworkNamespace())
        GTEST_SKIP() << "no capture right on lo or no network namespace of its own (run as root)";
    TLoopbackDatagrams datagrams;
    ASSERT_TRUE(datagrams.Ready);
    form.AdapterList->setCurrentRow(LoopbackRow(form));
    form.btnStartClick(); // the adapter is open once it returns: every frame after it counts
    ASSERT_TRUE(form.PacketMonitor()->Connected());
    ASSERT_TRUE(datagrams.Send(5));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form.StatusCounts->text().endsWith(QStringLiteral(" 5 frames, 0 dropped")); },
        10000))
        << form.StatusCounts->text().toStdString();
    ASSERT_TRUE(datagrams.Send(3));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form.StatusCounts->text().endsWith(QStringLiteral(" 8 frames, 0 dropped")); },
        10000))
        << form.StatusCounts->text().toStdString();
    form.btnStopClick();
}

TEST_F(LogWindowTest, ViewSectionKeepsTheAdapterSwitchesAndLogOptionsAndLeavesFormAlone) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("viewer.INI");
    const std::string form = "[FORM]\nFormVersion=0\nNormPos=1,2,600,400\n; a comment\n\n";
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(form.data(), static_cast<qint64>(form.size()));
    }
    TForm1& first = Form();
    first.FormPlacement1->SetIniFileName(ini);
    const int lo = LoopbackRow(first);
    if (lo >= 0)
        first.AdapterList->setCurrentRow(lo);
    first.chkRaw->setChecked(true);
    first.chkChat->setChecked(false);
    first.chkSystem->setChecked(false);
    first.ChatOutput->ContextMenu()->TimeStampsAction()->trigger();
    first.ChatOutput->SetMaxCount(5000);
    first.SaveViewSettings();

    const std::string text = ReadAll(ini);
    EXPECT_EQ(text.substr(0, form.size()), form);
    const TIniText parsed = TIniText::Parse(text);
    EXPECT_EQ(parsed.ReadString("FORM", "NormPos", ""), "1,2,600,400");
    EXPECT_EQ(parsed.ReadString("VIEW", "Adapter", "?"), lo >= 0 ? "lo" : "");
    EXPECT_EQ(parsed.ReadInteger("VIEW", "Raw", -1), 1);
    EXPECT_EQ(parsed.ReadInteger("VIEW", "Chat", -1), 0);
    EXPECT_EQ(parsed.ReadInteger("VIEW", "System", -1), 0);
    EXPECT_EQ(parsed.ReadInteger("VIEW", "TimeStamps", -1), 1);
    EXPECT_EQ(parsed.ReadInteger("VIEW", "MaxCount", -1), 5000);

    // Not read before the window is shown, or before it is told the file.
    TForm1 second;
    ASSERT_EQ(second.AdapterList->currentRow(), -1);
    ASSERT_TRUE(second.chkChat->isChecked());
    second.FormPlacement1->SetIniFileName(ini);
    second.RestoreViewSettings();
    EXPECT_TRUE(second.chkRaw->isChecked());
    EXPECT_FALSE(second.chkChat->isChecked());
    EXPECT_FALSE(second.chkSystem->isChecked());
    EXPECT_TRUE(second.ChatOutput->ShowTimes());
    EXPECT_EQ(second.ChatOutput->MaxCount(), 5000);
    if (lo >= 0) {
        EXPECT_EQ(second.AdapterList->currentRow(), lo);
        EXPECT_EQ(second.PacketMonitor()->MonAdapter(), "lo");
    }
    // Restoring wrote nothing.
    EXPECT_EQ(ReadAll(ini), text);

    // An adapter that is no longer listed is not chosen; values out of range are clamped or
    // ignored.
    TIniFile file(ini.toStdString());
    ASSERT_TRUE(file.WriteString("VIEW", "Adapter", "gone0"));
    ASSERT_TRUE(file.WriteString("VIEW", "MaxCount", "99999"));
    ASSERT_TRUE(file.WriteString("VIEW", "Raw", "7"));
    TForm1 third;
    third.FormPlacement1->SetIniFileName(ini);
    third.RestoreViewSettings();
    EXPECT_EQ(third.AdapterList->currentRow(), -1);
    EXPECT_EQ(third.ChatOutput->MaxCount(), TLogListTm::kMaxCountLimit);
    EXPECT_FALSE(third.chkRaw->isChecked());
}

} // namespace
} // namespace murmel::test

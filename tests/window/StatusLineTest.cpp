// The status line tells why a Start did nothing or a capture ended, without a box, and the next
// Start clears it; the adapter list shows nothing as chosen until the user chooses.
#include "tests/window/WindowFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace murmel {
namespace {

using test::WindowTest;

constexpr int kWaitMs = 5000;

QString Status(TForm1& form) {
    return form.StatusText->text();
}

// While it lives, the capture helper started from this thread runs without the capture right, as
// it does for an ordinary user without the grant: root's programs gain no capabilities at exec
// (SECBIT_NOROOT), and this thread's own CAP_NET_RAW is out of its effective set.
class TWithoutCaptureRight {
public:
    TWithoutCaptureRight() {
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
        FSecureBits = ::prctl(PR_GET_SECUREBITS);
        if (FSecureBits >= 0)
            FNoRoot = ::prctl(PR_SET_SECUREBITS, FSecureBits | SECBIT_NOROOT) == 0;
        lowered[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
        FLowered = ::syscall(SYS_capset, &FHeader, lowered) == 0;
    }
    ~TWithoutCaptureRight() {
        if (FLowered)
            ::syscall(SYS_capset, &FHeader, FSaved);
        if (FNoRoot)
            ::prctl(PR_SET_SECUREBITS, FSecureBits);
    }
    TWithoutCaptureRight(const TWithoutCaptureRight&) = delete;
    TWithoutCaptureRight& operator=(const TWithoutCaptureRight&) = delete;

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FLowered = false;
    int FSecureBits = -1;
    bool FNoRoot = false;
};

// A capture file whose one record claims more bytes than the file holds.
std::string WriteTruncatedCapture(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("truncated.pcap").toStdString();
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    put32(0xa1b2c3d4); // this machine's byte order, microseconds
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(1); // Ethernet
    put32(0); // seconds, microseconds, captured and original length
    put32(0);
    put32(100);
    put32(100);
    out.write("0123456789", 10);
    return path;
}

class StatusLine : public WindowTest {
protected:
    // Selects a row by hand, as a click does; false when no adapter is listed.
    bool SelectSomeAdapter(int row = 0) {
        if (Form().AdapterList->count() <= row)
            return false;
        Form().AdapterList->setCurrentRow(row);
        return true;
    }
};

TEST_F(StatusLine, StartWithoutAnAdapterSaysToChooseOne) {
    TForm1& form = Form();
    ASSERT_TRUE(form.DriverLoaded());
    form.btnStartClick();
    EXPECT_TRUE(Status(form).contains("Choose an adapter")) << Status(form).toStdString();
    EXPECT_TRUE(form.AdapterList->isEnabled());
    EXPECT_TRUE(form.btnStart->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(StatusLine, StartOnAnAdapterThatIsGoneShowsLibpcapsMessage) {
    TForm1& form = Form();
    if (!SelectSomeAdapter())
        GTEST_SKIP() << "no adapters listed";
    // Listed at start-up, gone since.
    form.PacketMonitor()->SetMonAdapter("murmel-gone0");
    form.btnStartClick();
    const std::string error = form.PacketMonitor()->LastError();
    ASSERT_FALSE(error.empty());
    EXPECT_TRUE(Status(form).startsWith("Not started: ")) << Status(form).toStdString();
    EXPECT_TRUE(Status(form).contains(QString::fromStdString(error).section('.', 0, 0)))
        << Status(form).toStdString() << " / " << error;
    EXPECT_TRUE(Status(form).contains("The adapter is gone")) << Status(form).toStdString();
    EXPECT_TRUE(form.btnStart->isEnabled()); // stopped again by itself
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(StatusLine, StartWithoutTheCaptureRightShowsTheMessageAndTheHint) {
    TForm1& form = Form();
    const int lo = LoopbackRow(form);
    if (lo < 0)
        GTEST_SKIP() << "no loopback adapter listed";
    SelectSomeAdapter(lo);
    // A copy of the helper carries no file capability, whatever grant the built one has.
    QTemporaryDir dir;
    const QString helper = dir.filePath(QStringLiteral("murmel-capture"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/murmel-capture", helper));
    form.PacketMonitor()->SetCaptureHelper(helper.toStdString());
    {
        TWithoutCaptureRight without;
        if (CanCaptureOn("lo"))
            GTEST_SKIP() << "the capture right could not be taken away";
        form.btnStartClick();
    }
    const std::string error = form.PacketMonitor()->LastError();
    ASSERT_FALSE(error.empty());
    EXPECT_TRUE(Status(form).contains(QString::fromStdString(error).section('.', 0, 0)))
        << Status(form).toStdString() << " / " << error;
    // A helper outside libexec/murmel is a built one: its right is granted, not a group's.
    EXPECT_TRUE(Status(form).contains("scripts/grant-capture.sh " + dir.path()))
        << Status(form).toStdString();
    EXPECT_FALSE(Status(form).contains("group")) << Status(form).toStdString();
    form.btnStopClick();
    // Stop leaves the reason to read; the next Start clears it.
    EXPECT_FALSE(Status(form).isEmpty());
}

TEST_F(StatusLine, FileThatEndsOnAFailureSaysSoAndTheNextReadClearsIt) {
    TForm1& form = Form();
    if (!form.DriverLoaded())
        GTEST_SKIP() << "no libpcap";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The open itself succeeds; the read error comes on the capture thread, and the status line
    // hears of it through the event loop.
    ASSERT_TRUE(form.OpenCapture(QString::fromStdString(WriteTruncatedCapture(dir))))
        << Status(form).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ReadingFile(); }, kWaitMs))
        << Status(form).toStdString();
    const std::string error = form.PacketMonitor()->LastError();
    ASSERT_FALSE(error.empty());
    // The failure first, so that a status line too short for the whole text still shows it.
    EXPECT_TRUE(Status(form).startsWith("Reading truncated.pcap ended early: " +
                                        QString::fromStdString(error).section(';', 0, 0)))
        << Status(form).toStdString() << " / " << error;
    EXPECT_TRUE(Status(form).contains("; 0 frames read")) << Status(form).toStdString();
    EXPECT_TRUE(form.btnStart->isEnabled()); // Idle: a file read halts nothing

    const QString good = QStringLiteral(MURMEL_GOLDEN_INPUT "/chat.pcap");
    ASSERT_TRUE(form.OpenCapture(good));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ReadingFile(); }, kWaitMs));
    EXPECT_TRUE(Status(form).startsWith("Read chat.pcap: ")) << Status(form).toStdString();
    EXPECT_FALSE(Status(form).contains("Read failed")) << Status(form).toStdString();
    EXPECT_TRUE(Status(form).contains("locked on port 7777")) << Status(form).toStdString();
}

TEST_F(StatusLine, AdapterListShowsNothingChosenUntilTheUserChooses) {
    TForm1& form = Form();
    if (form.AdapterList->count() == 0)
        GTEST_SKIP() << "no adapters listed";
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.AdapterList->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), form.AdapterList);
    // No row is current, so none is drawn as if chosen.
    EXPECT_EQ(form.AdapterList->currentRow(), -1);
    EXPECT_TRUE(form.AdapterList->selectedItems().isEmpty());
    // The first arrow key chooses the first adapter, which Start then opens.
    QTest::keyClick(form.AdapterList, Qt::Key_Down);
    EXPECT_EQ(form.AdapterList->currentRow(), 0);
    ASSERT_EQ(form.AdapterList->selectedItems().size(), 1);
    EXPECT_EQ(form.PacketMonitor()->MonAdapter(), form.PacketMonitor()->AdapterNameList()[0]);
}

} // namespace
} // namespace murmel

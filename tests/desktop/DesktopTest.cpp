// The real programs on a real X server (Xvfb, started around this test by CTest): the viewer
// opens its window, a second start ends at once, the demo feed's chat shows after the user picks
// the loopback adapter and presses Start, and SIGTERM ends the viewer cleanly with its placement
// file written. Clicks go through xdotool; what the window shows is read back from the screen.
#include "tests/desktop/XSession.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using murmel::test::RunTool;

const QString kViewerPath = QStringLiteral(MURMEL_VIEW_PATH);
const QString kFeedPath = QStringLiteral(MURMEL_FEED_PATH);
const QString kDumpPath = QStringLiteral(MURMEL_DUMP_PATH);
const char* const kWindowTitle = "무르멜 보기";

// The window's design places, relative to its client area under the menu bar; the client area
// lies at the screen's top left: there is no window manager under Xvfb to move it or add a frame.
constexpr int kListLeft = 8, kListTop = 8, kItemHeight = 13;
const QRect kStartButton(501, 8, 75, 25);
const QRect kChatArea(8, 88, 568, 243);

QStringList WindowsTitled(const char* title) {
    return RunTool("xdotool", {"search", "--name", QString::fromUtf8(title)})
        .split('\n', Qt::SkipEmptyParts);
}

void Click(QPoint at) {
    RunTool("xdotool",
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

struct TInk {
    int Blue = 0; // the colon of a chat entry and every system line
    int Dark = 0; // the speaker and the message
};

TInk InkIn(const QImage& image, QRect area) {
    TInk ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 160 && c.red() < 90 && c.green() < 90)
                ++ink.Blue;
            if (c.blue() < 70 && c.red() < 70 && c.green() < 70)
                ++ink.Dark;
        }
    return ink;
}

bool CanCapture() {
    int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRuntime.isValid());
        // A private lock-file folder: a viewer the user runs elsewhere does not count as ours.
        FEnvironment = QProcessEnvironment::systemEnvironment();
        FEnvironment.insert("XDG_RUNTIME_DIR", FRuntime.path());
        // The viewer's chat archive in the case's folder, never the user's.
        FEnvironment.insert("XDG_DATA_HOME", FRuntime.filePath("data"));
        FEnvironment.remove("QT_QPA_PLATFORM");
        QFile::remove(PlacementFile());
    }
    void TearDown() override {
        for (QProcess* process : {&FViewer, &FFeed})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
    }
    static QString PlacementFile() { return kViewerPath + ".INI"; }

    void StartViewer() {
        FViewer.setProcessEnvironment(FEnvironment);
        FViewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FViewer.start(kViewerPath, {});
        ASSERT_TRUE(FViewer.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([] { return WindowsTitled(kWindowTitle).size() == 1; }, 20000))
            << "no window titled " << kWindowTitle;
    }

    QTemporaryDir FRuntime;
    QProcessEnvironment FEnvironment;
    QProcess FViewer;
    QProcess FFeed;
};

TEST_F(Desktop, ViewerShowsTheFeedsChatAndEndsCleanly) {
    StartViewer();

    // A second copy ends at once with exit code 0 and opens no window.
    QProcess second;
    second.setProcessEnvironment(FEnvironment);
    second.start(kViewerPath, {});
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second copy did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(WindowsTitled(kWindowTitle).size(), 1);

    if (!CanCapture())
        GTEST_SKIP() << "no capture right (run as root): chat part skipped";

    FFeed.setProcessEnvironment(FEnvironment);
    FFeed.start(kFeedPath, {"--rate", "20"});
    ASSERT_TRUE(FFeed.waitForStarted(5000));

    const int row = murmel::test::LoopbackRow(kDumpPath);
    ASSERT_GE(row, 0) << "no loopback adapter listed";
    ASSERT_LT(row, 5) << "the loopback adapter is not in the list's visible rows";
    const QStringList windows = WindowsTitled(kWindowTitle);
    ASSERT_EQ(windows.size(), 1);
    const int menu = murmel::test::MenuBarHeight(windows.first());
    ASSERT_GT(menu, 0) << "no menu bar above the design's controls";
    // The row shows its selection before Start is pressed.
    const QRect rowArea(kListLeft + 2, menu + kListTop + 2 + row * kItemHeight, 100, kItemHeight);
    ASSERT_TRUE(murmel::test::ClickUntilChanged({kListLeft + 40, rowArea.top() + kItemHeight / 2},
                                                rowArea, 20000))
        << "the loopback adapter's row shows no selection";
    Click(kStartButton.translated(0, menu).center());

    TInk ink;
    const bool shown = QTest::qWaitFor(
        [&] {
            ink = InkIn(Screen(), kChatArea.translated(0, menu).adjusted(2, 2, -20, -20));
            return ink.Blue > 30 && ink.Dark > 300;
        },
        20000);
    const QImage window = Screen().copy(0, 0, 584, 339 + menu);
    const QString shot = QString::fromUtf8(
        std::getenv("MURMEL_SCREENSHOT") ? std::getenv("MURMEL_SCREENSHOT") : "desktop-test.png");
    window.save(shot);
    EXPECT_TRUE(shown) << "blue " << ink.Blue << ", dark " << ink.Dark << "; see "
                       << shot.toStdString();

    // SIGTERM closes the window as the user would: exit code 0, placement written.
    FViewer.terminate();
    ASSERT_TRUE(FViewer.waitForFinished(10000));
    EXPECT_EQ(FViewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FViewer.exitCode(), 0);
    QFile placement(PlacementFile());
    ASSERT_TRUE(placement.open(QIODevice::ReadOnly)) << PlacementFile().toStdString();
    const QByteArray text = placement.readAll();
    EXPECT_TRUE(text.contains("[FORM]")) << text.toStdString();
    EXPECT_TRUE(text.contains("NormPos=")) << text.toStdString();
    placement.close();
    QFile::remove(PlacementFile());
}

} // namespace

int main(int argc, char** argv) {
    // The screen is read back from the X server, whatever platform the other tests are told to use.
    return murmel::test::RunTests(argc, argv, "xcb");
}

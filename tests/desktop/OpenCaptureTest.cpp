// The real viewer on a real X server (Xvfb with openbox, started around this test) opening a
// capture file as a person would: named on the command line, and dragged from another window and
// dropped on the viewer's. Either way the log then holds murmel-dump -r's lines for the file,
// read back through the clipboard (Ctrl+A, Ctrl+C). No capture right is needed for a file.
#include "tests/desktop/XSession.h"

#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

using murmel::test::RunTool;
using murmel::test::TViewerCase;
using murmel::test::TWindowManager;

const QString ViewerPath = QStringLiteral(MURMEL_VIEW_PATH);
const QString DumpPath = QStringLiteral(MURMEL_DUMP_PATH);
const QString ChatCapture = QStringLiteral(MURMEL_GOLDEN_INPUT "/chat.pcap");
const char* const WindowTitle = "무르멜 보기";
constexpr int WaitMs = 20000;
// A point inside the log, in the window's client area (its design place).
const QPoint InLog(200, 150);

// Lines of text without the protocol's CR in front of each line end.
QStringList Lines(const QString& text) {
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// A window that starts a drag of one file when the mouse is pressed on it. The drag runs its
// own event loop; Target is where the pointer goes then, and the button is let go there once the
// window under it has accepted the drag.
class TDragSource : public QRasterWindow {
public:
    QString File;
    QPoint Target;
    Qt::DropAction Result = Qt::IgnoreAction;
    bool Dragged = false;

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(File)});
        // On the heap, owned by this window: the X drag protocol hands the data over after exec
        // has returned.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // Inside the drag's loop: the pointer goes over the target, and the button is let go
        // once the target has said it takes the drop (or after a deadline, so the drag ends).
        auto release = [this] {
            if (!FReleased)
                RunTool("xdotool", {"mouseup", "1"});
            FReleased = true;
        };
        QObject::connect(drag, &QDrag::actionChanged, this, [release](Qt::DropAction action) {
            if (action != Qt::IgnoreAction)
                release();
        });
        QTimer::singleShot(0, this, [this] {
            for (const QPoint& at : {Target, Target + QPoint(4, 4)})
                RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        });
        QTimer::singleShot(10000, this, release);
        Result = drag->exec(Qt::CopyAction);
        Dragged = true;
    }

private:
    bool FReleased = false;
};

class OpenCaptureDesktop : public TViewerCase {
protected:
    static void SetUpTestSuite() { TWindowManager::Start(WaitMs); }
    static void TearDownTestSuite() { TWindowManager::Stop(); }

    void SetUp() override {
        for (const char* tool : {"xdotool", "xclip", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/ensure-deps.sh)";
        TViewerCase::SetUp();
    }
    void TearDown() override {
        if (FViewer.state() != QProcess::NotRunning) {
            FViewer.terminate();
            if (!FViewer.waitForFinished(5000))
                FViewer.kill();
            FViewer.waitForFinished(5000);
        }
        TViewerCase::TearDown();
    }

    // Starts the viewer with the arguments and waits for its framed window.
    void StartViewer(const QStringList& arguments) {
        FViewer.setProcessEnvironment(FEnvironment);
        FViewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FViewer.start(ViewerPath, arguments);
        ASSERT_TRUE(FViewer.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                const QStringList windows = RunTool("xdotool", {"search", "--onlyvisible", "--name",
                                                                QString::fromUtf8(WindowTitle)})
                                                .split('\n', Qt::SkipEmptyParts);
                FWindow = windows.isEmpty() ? QString() : windows.first();
                if (FWindow.isEmpty() ||
                    !RunTool("xprop", {"-id", FWindow, "_NET_FRAME_EXTENTS"}).contains("="))
                    return false;
                const QString info = RunTool("xwininfo", {"-id", FWindow});
                const auto x =
                    QRegularExpression(R"(Absolute upper-left X:\s*(-?\d+))").match(info);
                const auto y =
                    QRegularExpression(R"(Absolute upper-left Y:\s*(-?\d+))").match(info);
                if (!x.hasMatch() || !y.hasMatch())
                    return false;
                FOrigin = QPoint(x.captured(1).toInt(), y.captured(1).toInt());
                return true;
            },
            WaitMs))
            << "no framed window titled " << WindowTitle;
    }

    // The log's lines through the clipboard, once it holds as many as expected (or the time is
    // up).
    QStringList CopiedLines(int expected) {
        QStringList lines;
        // The caller compares the lines; a wait that ran out shows there as lines missing.
        (void)QTest::qWaitFor(
            [&] {
                const QPoint at = FOrigin + InLog;
                RunTool("xdotool", {"windowactivate", "--sync", FWindow});
                RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                    "click", "1"});
                RunTool("xdotool", {"key", "--clearmodifiers", "ctrl+a"});
                RunTool("xdotool", {"key", "--clearmodifiers", "ctrl+c"});
                lines =
                    Lines(RunTool("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}));
                return lines.size() >= expected;
            },
            WaitMs);
        return lines;
    }

    // The reading's separator (the file's name and when it was read), then the file's lines.
    QStringList ReadLines(const QString& file, int expected) {
        QStringList lines = CopiedLines(expected + 1);
        if (lines.isEmpty())
            return lines;
        const QRegularExpression separator(
            QStringLiteral("^----- %1, read \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d -----$")
                .arg(QRegularExpression::escape(QFileInfo(file).fileName())));
        EXPECT_TRUE(separator.match(lines.front()).hasMatch()) << lines.front().toStdString();
        lines.removeFirst();
        return lines;
    }

    static QStringList DumpedLines(const QString& file) {
        return Lines(RunTool(DumpPath, {"-r", file, "--color", "never"}));
    }

    QString FWindow;
    QPoint FOrigin;
};

TEST_F(OpenCaptureDesktop, FileOnTheCommandLineIsReadIntoTheLog) {
    const QStringList expected = DumpedLines(ChatCapture);
    ASSERT_GE(expected.size(), 3);
    ASSERT_NO_FATAL_FAILURE(StartViewer({ChatCapture}));
    EXPECT_EQ(ReadLines(ChatCapture, static_cast<int>(expected.size())), expected);
}

// A second start with a file (named relative to its own folder) has the running window read it;
// one the window cannot read ends the second start with the reason and exit code 1.
TEST_F(OpenCaptureDesktop, FileOfASecondStartIsReadByTheRunningWindow) {
    const QStringList expected = DumpedLines(ChatCapture);
    ASSERT_GE(expected.size(), 3);
    ASSERT_NO_FATAL_FAILURE(StartViewer({}));
    auto startSecond = [this](const QString& file, QString& errors) {
        QProcess second;
        second.setProcessEnvironment(FEnvironment);
        second.setWorkingDirectory(QStringLiteral(MURMEL_GOLDEN_INPUT));
        second.start(ViewerPath, {file});
        if (!second.waitForFinished(WaitMs)) {
            second.kill();
            second.waitForFinished(5000);
            return -1;
        }
        errors = QString::fromUtf8(second.readAllStandardError());
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    };
    QString errors;
    EXPECT_EQ(startSecond(QStringLiteral("chat.pcap"), errors), 0) << errors.toStdString();
    EXPECT_EQ(ReadLines(ChatCapture, static_cast<int>(expected.size())), expected);

    EXPECT_EQ(startSecond(QStringLiteral("no-such-capture.pcap"), errors), 1);
    EXPECT_TRUE(errors.contains("no-such-capture.pcap")) << errors.toStdString();
    EXPECT_EQ(FViewer.state(), QProcess::Running);
}

TEST_F(OpenCaptureDesktop, FileDroppedOnTheWindowIsReadIntoTheLog) {
    const QStringList expected = DumpedLines(ChatCapture);
    ASSERT_GE(expected.size(), 3);
    ASSERT_NO_FATAL_FAILURE(StartViewer({}));

    TDragSource source;
    source.File = ChatCapture;
    source.Target = FOrigin + InLog;
    source.setGeometry(700, 500, 120, 120);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    const QPoint press = source.geometry().center();
    RunTool("xdotool", {"mousemove", QString::number(press.x()), QString::number(press.y())});
    RunTool("xdotool", {"mousedown", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.Dragged; }, WaitMs)) << "no drag happened";
    EXPECT_EQ(source.Result, Qt::CopyAction) << "the viewer did not take the drop";
    source.hide();
    EXPECT_EQ(ReadLines(ChatCapture, static_cast<int>(expected.size())), expected);
}

} // namespace

int main(int argc, char** argv) {
    // Real windows on the test's X server: the drag goes through the X server's drag protocol.
    return murmel::test::RunTests(argc, argv, "xcb");
}

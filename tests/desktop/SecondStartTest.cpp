// The real viewer under openbox on Xvfb (both started around this test): a second start brings
// the running window to the front, minimised or not, and ends with exit code 0 without a window
// of its own; the menu's keys work with the focus on a button, away from the log.
#include "tests/desktop/XSession.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using murmel::test::RunTool;
using murmel::test::TWindowManager;

const QString kViewerPath = QStringLiteral(MURMEL_VIEW_PATH);
const char* const kWindowTitle = "무르멜 보기";
// The log's save dialog.
const char* const kSaveTitle = "^Save the log$";
constexpr int kWaitMs = 15000;
// The Stop button's design place, under the menu bar.
const QRect kStopButton(501, 47, 75, 25);

QStringList WindowsNamed(const QString& pattern, bool visibleOnly = true) {
    QStringList arguments = {"search"};
    if (visibleOnly)
        arguments << "--onlyvisible";
    arguments << "--name" << pattern;
    return RunTool("xdotool", arguments).split('\n', Qt::SkipEmptyParts);
}

QString Field(const QString& window, const char* name) {
    const QString info = RunTool("xwininfo", {"-id", window});
    const QRegularExpressionMatch m =
        QRegularExpression(QString::fromLatin1(name) + R"(:\s*(.+))").match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

bool Viewable(const QString& window) {
    return Field(window, "Map State") == "IsViewable";
}

// The window that has the focus, as the window manager says (a decimal id, as xdotool prints).
QString ActiveWindow() {
    return RunTool("xdotool", {"getactivewindow"}).trimmed();
}

class SecondStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TWindowManager::Start(kWaitMs); }
    static void TearDownTestSuite() { TWindowManager::Stop(); }

    void SetUp() override {
        ASSERT_TRUE(FRuntime.isValid() && FConfig.isValid());
        FEnvironment = QProcessEnvironment::systemEnvironment();
        // A private lock, call socket and settings: a viewer of the user's does not answer.
        FEnvironment.insert("XDG_RUNTIME_DIR", FRuntime.path());
        FEnvironment.insert("XDG_CONFIG_HOME", FConfig.path());
        FEnvironment.remove("QT_QPA_PLATFORM");
        QFile::remove(kViewerPath + ".INI");
    }
    void TearDown() override {
        if (FViewer.state() != QProcess::NotRunning) {
            FViewer.kill();
            FViewer.waitForFinished(5000);
        }
        QFile::remove(kViewerPath + ".INI");
    }

    void StartViewer() {
        FViewer.setProcessEnvironment(FEnvironment);
        FViewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FViewer.start(kViewerPath, {});
        ASSERT_TRUE(FViewer.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                const QStringList windows = WindowsNamed(QString::fromUtf8(kWindowTitle));
                FWindow = windows.isEmpty() ? QString() : windows.first();
                return !FWindow.isEmpty() && ActiveWindow() == FWindow;
            },
            kWaitMs))
            << "no active window titled " << kWindowTitle;
    }

    // A second start: its exit code, and what it wrote on standard error.
    int StartSecond(QString& errors) {
        QProcess second;
        second.setProcessEnvironment(FEnvironment);
        second.start(kViewerPath, {});
        if (!second.waitForFinished(kWaitMs)) {
            second.kill();
            second.waitForFinished(5000);
            return -1;
        }
        errors = QString::fromUtf8(second.readAllStandardError());
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    QTemporaryDir FRuntime;
    QTemporaryDir FConfig;
    QProcessEnvironment FEnvironment;
    QProcess FViewer;
    QString FWindow;
};

TEST_F(SecondStart, BringsTheMinimisedWindowBackToTheFront) {
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    RunTool("xdotool", {"windowminimize", "--sync", FWindow});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Viewable(FWindow); }, kWaitMs))
        << "the window did not go away";

    QString errors;
    EXPECT_EQ(StartSecond(errors), 0) << errors.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return Viewable(FWindow) && ActiveWindow() == FWindow; }, kWaitMs))
        << "map state " << Field(FWindow, "Map State").toStdString() << ", active "
        << ActiveWindow().toStdString() << " (the viewer's is " << FWindow.toStdString() << ")";
    // One window, the first copy's, and the first copy still runs.
    EXPECT_EQ(WindowsNamed(QString::fromUtf8(kWindowTitle), false), QStringList{FWindow});
    EXPECT_EQ(FViewer.state(), QProcess::Running);

    // Not minimised, but behind a window of another program that has the focus.
    QRasterWindow other;
    other.setTitle("another program");
    other.setGeometry(0, 0, 800, 600);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));
    ASSERT_NE(ActiveWindow(), FWindow);
    QString again;
    EXPECT_EQ(StartSecond(again), 0) << again.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return ActiveWindow() == FWindow; }, kWaitMs))
        << "active " << ActiveWindow().toStdString();
    // On top of the other window: the viewer's stacking is above it (xdotool lists bottom up).
    const QStringList stack = RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"})
                                  .section('#', 1)
                                  .split(',', Qt::SkipEmptyParts);
    QStringList ids;
    for (const QString& id : stack)
        ids << QString::number(id.trimmed().toULongLong(nullptr, 16));
    EXPECT_EQ(ids.last(), FWindow) << stack.join(',').toStdString();
}

TEST_F(SecondStart, MenuKeysWorkWithTheFocusOnAButton) {
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const int menu = murmel::test::MenuBarHeight(FWindow);
    ASSERT_GT(menu, 0);
    const int x = Field(FWindow, "Absolute upper-left X").toInt();
    const int y = Field(FWindow, "Absolute upper-left Y").toInt() + menu;
    // A click on Stop (harmless while nothing runs) puts the focus on it.
    const QPoint stop = kStopButton.center() + QPoint(x, y);
    RunTool("xdotool",
            {"mousemove", QString::number(stop.x()), QString::number(stop.y()), "click", "1"});

    RunTool("xdotool", {"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(QTest::qWaitFor([] { return !WindowsNamed(kSaveTitle).isEmpty(); }, kWaitMs))
        << "Ctrl+S opened no save dialog";
    RunTool("xdotool", {"key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([] { return WindowsNamed(kSaveTitle).isEmpty(); }, kWaitMs));

    // Ctrl+Q ends the viewer as closing it does.
    RunTool("xdotool", {"windowactivate", "--sync", FWindow});
    RunTool("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
    ASSERT_TRUE(FViewer.waitForFinished(kWaitMs)) << "Ctrl+Q did not end the viewer";
    EXPECT_EQ(FViewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FViewer.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(kViewerPath + ".INI")) << "the placement was not saved";
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

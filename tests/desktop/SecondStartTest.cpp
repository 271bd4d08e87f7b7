// The real viewer under openbox on Xvfb (both started around this test): a second start brings
// the running window to the front, minimised or not, and ends with exit code 0 without a window
// of its own; the menu's keys work with the focus on a button, away from the log.
#include "tests/desktop/XSession.h"

#include <QFile>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using murmel::test::RunTool;
using murmel::test::TViewerCase;
using murmel::test::TWindowManager;

const QString kViewerPath = QStringLiteral(MURMEL_VIEW_PATH);
const char* const kWindowTitle = "무르멜 보기";
constexpr int kWaitMs = 15000;
// The Stop button's design place, under the menu bar.
const QRect kStopButton(501, 47, 75, 25);

QString Field(const QString& window, const char* name) {
    const QString info = RunTool("xwininfo", {"-id", window});
    const QRegularExpressionMatch m =
        QRegularExpression(QString::fromLatin1(name) + R"(:\s*(.+))").match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The windows of process pid whose title is exactly title, mapped or not. (Found by their
// process and read by xdotool's name, which is the UTF-8 one: a search by a Hangul name misses the
// windows of a viewer that runs under a Korean locale, whose legacy WM_NAME is not UTF-8.)
QStringList WindowsOf(qint64 pid, const QString& title) {
    QStringList titled;
    const QString found = RunTool("xdotool", {"search", "--pid", QString::number(pid)});
    for (const QString& window : found.split('\n', Qt::SkipEmptyParts))
        if (RunTool("xdotool", {"getwindowname", window}).trimmed() == title)
            titled << window;
    return titled;
}

QString ActiveTitle() {
    return RunTool("xdotool", {"getactivewindow", "getwindowname"}).trimmed();
}

bool Viewable(const QString& window) {
    return Field(window, "Map State") == "IsViewable";
}

// The window that has the focus, as the window manager says (a decimal id, as xdotool prints).
QString ActiveWindow() {
    return RunTool("xdotool", {"getactivewindow"}).trimmed();
}

class SecondStart : public TViewerCase {
protected:
    static void SetUpTestSuite() { TWindowManager::Start(kWaitMs); }
    static void TearDownTestSuite() { TWindowManager::Stop(); }

    void StartViewer() {
        FViewer.setProcessEnvironment(FEnvironment);
        FViewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FViewer.start(kViewerPath, {});
        ASSERT_TRUE(FViewer.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                if (ActiveTitle() != QString::fromUtf8(kWindowTitle))
                    return false;
                FWindow = ActiveWindow();
                return WindowsOf(FViewer.processId(), ActiveTitle()) == QStringList{FWindow};
            },
            kWaitMs))
            << "no active window titled " << kWindowTitle << " (active: "
            << RunTool("xdotool", {"getwindowname", ActiveWindow()}).trimmed().toStdString() << ")";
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
    EXPECT_EQ(WindowsOf(FViewer.processId(), QString::fromUtf8(kWindowTitle)),
              QStringList{FWindow});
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

// The viewer in a language, and the title its save dialog has in it.
struct TLanguage {
    const char* Name;
    const char* Lang;
    const char* SaveTitle;
};

class SecondStartIn : public SecondStart, public ::testing::WithParamInterface<TLanguage> {};

TEST_P(SecondStartIn, MenuKeysWorkWithTheFocusOnAButton) {
    const QString saveTitle = QString::fromUtf8(GetParam().SaveTitle);
    FEnvironment.insert("LANG", QString::fromLatin1(GetParam().Lang));
    FEnvironment.remove("LC_ALL");
    FEnvironment.remove("LC_MESSAGES");
    FEnvironment.remove("LANGUAGE");
    // The title is the program's name in every language.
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveTitle() == saveTitle; }, kWaitMs))
        << "Ctrl+S opened no dialog titled " << saveTitle.toStdString()
        << " (active: " << ActiveTitle().toStdString() << ")";
    RunTool("xdotool", {"key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveTitle() != saveTitle; }, kWaitMs));

    // Ctrl+Q ends the viewer as closing it does.
    RunTool("xdotool", {"windowactivate", "--sync", FWindow});
    RunTool("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
    ASSERT_TRUE(FViewer.waitForFinished(kWaitMs)) << "Ctrl+Q did not end the viewer";
    EXPECT_EQ(FViewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FViewer.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(kViewerPath + ".INI")) << "the placement was not saved";
}

INSTANTIATE_TEST_SUITE_P(Languages, SecondStartIn,
                         ::testing::Values(TLanguage{"English", "C.UTF-8", "Save the log"},
                                           TLanguage{"Korean", "ko_KR.UTF-8", "기록 저장"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

int main(int argc, char** argv) {
    return murmel::test::RunTests(argc, argv, "xcb");
}

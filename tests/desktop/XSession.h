#pragma once
// What the desktop tests share: running the X tools (xdotool, xprop, xwininfo, xclip) with a
// deadline, openbox as the window manager of the test's X server, the fixture of a case that
// starts the real viewer, and the test program's main.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace murmel::test {

// The tool's standard output; a tool that hangs is killed after timeoutMs.
inline QString RunTool(const QString& program, const QStringList& arguments,
                       int timeoutMs = 10000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The loopback adapter's row in the viewer's list, which shows the adapters in the order
// `murmel-dump -L` lists them; -1 when it is not listed.
inline int LoopbackRow(const QString& dumpPath) {
    const QStringList adapters = RunTool(dumpPath, {"-L"}).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < adapters.size(); ++i)
        if (adapters[i].section('\t', 0, 0) == "lo")
            return i;
    return -1;
}

// How far below the client area's top the window's design places begin: the menu bar's height,
// read from a window at its design size (584 x 339 under the bar); -1 when xwininfo cannot say.
inline int MenuBarHeight(const QString& window) {
    constexpr int kDesignClientHeight = 339;
    const QString info = RunTool("xwininfo", {"-id", window});
    const qsizetype at = info.indexOf("Height:");
    if (at < 0)
        return -1;
    bool ok = false;
    const int height = info.mid(at + 7).section('\n', 0, 0).trimmed().toInt(&ok);
    return ok && height > kDesignClientHeight ? height - kDesignClientHeight : -1;
}

// The screen's pixels in area (root window coordinates); for tests on the xcb platform.
inline QImage GrabScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area).convertToFormat(
        QImage::Format_RGB32);
}

// Clicks at `at` (root window coordinates) until area looks other than before the first click,
// as a list row does once it is selected; a click the program missed (it was busy mapping its
// window, say) is made again. False when area never changed within timeoutMs.
inline bool ClickUntilChanged(QPoint at, const QRect& area, int timeoutMs) {
    const QImage before = GrabScreen(area);
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        RunTool("xdotool",
                {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        if (QTest::qWaitFor([&] { return GrabScreen(area) != before; }, timeoutMs / kAttempts))
            return true;
    }
    return false;
}

// openbox on the test's display from Start (once per suite) until Stop.
class TWindowManager {
public:
    // Fails the calling test when openbox does not start or is not ready within waitMs. Ready is
    // when it has run its start-up command: openbox announces itself on the root window
    // (_NET_SUPPORTING_WM_CHECK) as soon as it holds the screen, before it has read its
    // configuration and theme and looked at the windows already there, and a window mapped in
    // that span stayed unmanaged (unmapped, never framed) on a busy machine.
    static void Start(int waitMs) {
        gReadyDir = new QTemporaryDir;
        ASSERT_TRUE(gReadyDir->isValid());
        const QString ready = gReadyDir->filePath("ready");
        gProcess = new QProcess;
        gProcess->setProcessChannelMode(QProcess::MergedChannels);
        gProcess->start("openbox", {"--sm-disable", "--startup", "touch " + ready});
        ASSERT_TRUE(gProcess->waitForStarted(10000)) << "openbox does not start";
        const bool started = QTest::qWaitFor(
            [&] {
                return gProcess->state() != QProcess::Running ||
                       (QFile::exists(ready) &&
                        RunTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                            .contains("window id"));
            },
            waitMs);
        ASSERT_EQ(gProcess->state(), QProcess::Running)
            << "openbox ended at its start (exit code " << gProcess->exitCode()
            << "): " << gProcess->readAll().toStdString();
        ASSERT_TRUE(started) << "openbox did not take the screen: "
                             << gProcess->readAll().toStdString();
    }
    static void Stop() {
        if (gProcess) {
            gProcess->terminate();
            if (!gProcess->waitForFinished(5000))
                gProcess->kill();
            delete gProcess;
            gProcess = nullptr;
        }
        delete gReadyDir;
        gReadyDir = nullptr;
    }

private:
    static inline QProcess* gProcess = nullptr;
    static inline QTemporaryDir* gReadyDir = nullptr;
};

// A case that starts the real viewer (MURMEL_VIEW_PATH): a private lock, call socket and
// settings (XDG_RUNTIME_DIR and XDG_CONFIG_HOME in folders of the case's own), so a viewer of the
// user's neither counts nor answers and nothing of the user's changes; the viewer chooses its
// own platform, not the test's; no placement file beside the viewer before or after the case.
// The viewer is killed at the end of the case if it still runs; a suite that ends it otherwise,
// or runs more programs, ends them in its TearDown before calling this one's.
class TViewerCase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRuntime.isValid() && FConfig.isValid());
        FEnvironment = QProcessEnvironment::systemEnvironment();
        FEnvironment.insert("XDG_RUNTIME_DIR", FRuntime.path());
        FEnvironment.insert("XDG_CONFIG_HOME", FConfig.path());
        // The viewer's chat archive goes to the case's folder too, never the user's.
        FEnvironment.insert("XDG_DATA_HOME", FConfig.filePath("data"));
        FEnvironment.remove("QT_QPA_PLATFORM");
        QFile::remove(PlacementFile());
    }
    void TearDown() override {
        Kill(FViewer);
        QFile::remove(PlacementFile());
    }

    static QString PlacementFile() { return QStringLiteral(MURMEL_VIEW_PATH ".INI"); }
    // Kills process if it still runs and waits for its end.
    static void Kill(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QTemporaryDir FRuntime;
    QTemporaryDir FConfig;
    QProcessEnvironment FEnvironment;
    QProcess FViewer;
};

// The test program's main: Qt on platform (xcb where the test shows windows of its own or reads
// the screen back; offscreen where the X tools alone talk to the X server), then every case.
inline int RunTests(int argc, char** argv, const char* platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace murmel::test

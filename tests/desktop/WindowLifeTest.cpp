// The real viewer under a real window manager (openbox on Xvfb, both started around this test):
// its placement comes back exactly run after run, for a normal and a maximised window; a window
// closed while minimised comes back normal; and with a placement that cannot be written
// anywhere, a quit signal ends the viewer with exit code 0, error box open or not, while the
// error itself is shown once; and a plain user's first run of a copy in a folder not theirs
// keeps the switches and the placement in ~/.config without a word. Every wait is for the
// window manager's state (the frame, the window's state properties) or the process's end, never
// for a time alone.
//
// The frame's rectangle is read from the X server: the client window's place and size
// (xwininfo) grown by the frame the window manager announces (_NET_FRAME_EXTENTS).
#include "tests/desktop/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using murmel::test::RunTool;
using murmel::test::TViewerCase;
using murmel::test::TWindowManager;

const QString kViewerPath = QStringLiteral(MURMEL_VIEW_PATH);
const char* const kWindowTitle = "무르멜 보기";
// The error box of a placement that cannot be written carries the program's name.
const char* const kBoxTitle = "^murmel-view$";
constexpr int kWaitMs = 15000;

QStringList WindowsNamed(const QString& pattern) {
    return RunTool("xdotool", {"search", "--onlyvisible", "--name", pattern})
        .split('\n', Qt::SkipEmptyParts);
}

// The frame rectangle of a managed client window; nullopt until the manager has framed it.
std::optional<QRect> Frame(const QString& window) {
    const QString extents = RunTool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    const QRegularExpressionMatch e =
        QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))").match(extents);
    if (!e.hasMatch())
        return std::nullopt;
    const QString info = RunTool("xwininfo", {"-id", window});
    auto field = [&info](const char* name) -> std::optional<int> {
        const QRegularExpressionMatch m =
            QRegularExpression(QString::fromLatin1(name) + R"(:\s*(-?\d+))").match(info);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt();
    };
    const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
    const auto w = field("Width"), h = field("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    const int left = e.captured(1).toInt(), right = e.captured(2).toInt();
    const int top = e.captured(3).toInt(), bottom = e.captured(4).toInt();
    return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
}

// The root window's size: what a maximised frame fills.
QSize RootSize() {
    const QString info = RunTool("xwininfo", {"-root"});
    const QRegularExpressionMatch w = QRegularExpression(R"(Width:\s*(\d+))").match(info);
    const QRegularExpressionMatch h = QRegularExpression(R"(Height:\s*(\d+))").match(info);
    return w.hasMatch() && h.hasMatch() ? QSize(w.captured(1).toInt(), h.captured(1).toInt())
                                        : QSize();
}

bool Maximised(const QString& window) {
    return RunTool("xprop", {"-id", window, "_NET_WM_STATE"})
        .contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// The rectangle as the placement file writes it: left,top,right,bottom, the last two exclusive.
QString Edges(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(r.left())
        .arg(r.top())
        .arg(r.left() + r.width())
        .arg(r.top() + r.height());
}

std::string Show(const std::optional<QRect>& r) {
    if (!r)
        return "(no frame)";
    return Edges(*r).toStdString();
}

// openbox toggles maximisation on a double click on the title bar, as a user does it.
void DoubleClickTitle(const QRect& frame) {
    RunTool("xdotool",
            {"mousemove", QString::number(frame.left() + 120), QString::number(frame.top() + 8),
             "click", "--repeat", "2", "--delay", "80", "1"});
}

class WindowLife : public TViewerCase {
protected:
    static void SetUpTestSuite() { TWindowManager::Start(kWaitMs); }
    static void TearDownTestSuite() { TWindowManager::Stop(); }

    // Starts the program and waits for its window to be framed and shown (WM_STATE Normal).
    void Start(const QString& program, const QStringList& arguments = {}) {
        FViewer.setProcessEnvironment(FEnvironment);
        FViewer.setProcessChannelMode(QProcess::SeparateChannels);
        FViewer.start(program, arguments);
        ASSERT_TRUE(FViewer.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                const QStringList windows = WindowsNamed(QString::fromUtf8(kWindowTitle));
                FWindow = windows.isEmpty() ? QString() : windows.first();
                return !FWindow.isEmpty() && Frame(FWindow).has_value() &&
                       RunTool("xprop", {"-id", FWindow, "WM_STATE"}).contains("Normal");
            },
            kWaitMs))
            << "no framed window titled " << kWindowTitle;
    }

    // Moves the frame's top left to topLeft and sizes the client area to size (when valid) as a
    // user would, through the window manager; the frame once the manager has placed it there.
    std::optional<QRect> Place(QPoint topLeft, QSize size = {}) {
        RunTool("xdotool", {"windowmove", FWindow, QString::number(topLeft.x()),
                            QString::number(topLeft.y())});
        if (size.isValid())
            RunTool("xdotool", {"windowsize", FWindow, QString::number(size.width()),
                                QString::number(size.height())});
        std::optional<QRect> frame;
        [[maybe_unused]] const bool placed = QTest::qWaitFor(
            [&] {
                // The client's size first, then the frame: read the other way round, a resize
                // between the two reads paired the new size with the old frame.
                const QString info = RunTool("xwininfo", {"-id", FWindow});
                frame = Frame(FWindow);
                return frame && frame->topLeft() == topLeft &&
                       (!size.isValid() ||
                        (info.contains(QStringLiteral("Width: %1\n").arg(size.width())) &&
                         info.contains(QStringLiteral("Height: %1\n").arg(size.height())) &&
                         frame->width() >= size.width() && frame->height() >= size.height()));
            },
            kWaitMs);
        return frame;
    }

    // Waits until the manager has maximised the window: the state, and a frame as wide as the
    // screen.
    bool WaitUntilMaximised() {
        const QSize root = RootSize();
        return QTest::qWaitFor(
            [&] {
                const std::optional<QRect> frame = Frame(FWindow);
                return Maximised(FWindow) && frame && frame->width() == root.width();
            },
            kWaitMs);
    }

    // Closes the window as a user does, with Alt+F4 through the window manager, until done()
    // holds. A key sent while openbox is still busy with the window can go astray (once in 25
    // runs under load, after openbox's start-up had ended): it is sent again while nothing has
    // come of it.
    bool CloseByKey(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            RunTool("xdotool", {"windowactivate", "--sync", FWindow});
            RunTool("xdotool", {"key", "--clearmodifiers", "alt+F4"});
            if (QTest::qWaitFor(done, kWaitMs / 3))
                return true;
        }
        return false;
    }

    bool WaitForFrame(const QRect& expected) {
        return QTest::qWaitFor([&] { return Frame(FWindow) == expected; }, kWaitMs);
    }

    // Sends the signal and waits for the end; the time it took, or -1 when it did not end.
    qint64 EndBy(int signalNumber, int timeoutMs = kWaitMs) {
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(FViewer.processId()), signalNumber);
        if (!FViewer.waitForFinished(timeoutMs))
            return -1;
        return clock.elapsed();
    }

    void ExpectCleanExit() {
        EXPECT_EQ(FViewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FViewer.exitCode(), 0) << FViewer.readAllStandardError().toStdString();
    }

    QString IniValue(const char* key) const {
        QFile file(kViewerPath + ".INI");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(?m)^%1=(.*)$").arg(QLatin1String(key)))
                .match(QString::fromUtf8(file.readAll()));
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    }

    QString FWindow;
};

TEST_F(WindowLife, NormalPlacementComesBackExactlyRunAfterRun) {
    ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
    // Moved and resized as a user would, through the window manager.
    const std::optional<QRect> placed = Place({150, 120}, {640, 400});
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->topLeft(), QPoint(150, 120)) << Show(placed);
    ASSERT_GT(placed->width(), 640) << "no frame around the window: " << Show(placed);
    ASSERT_GE(EndBy(SIGTERM), 0);
    ExpectCleanExit();
    EXPECT_EQ(IniValue("NormPos"), Edges(*placed));

    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("restart " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
        EXPECT_TRUE(WaitForFrame(*placed))
            << "saved " << Show(placed) << ", restored " << Show(Frame(FWindow));
        ASSERT_GE(EndBy(SIGTERM), 0);
        ExpectCleanExit();
        EXPECT_EQ(IniValue("NormPos"), Edges(*placed));
    }
}

// Saved at one scale and started at twice it: the saved place, read in the larger logical
// pixels, would put most of the window (Start, Stop, the status line) beyond the screen; it comes
// back wholly on it, moved and shrunk. Run on a screen where the window's minimum size fits at
// scale 2 (desktop.PlacementAtAnotherScale).
TEST_F(WindowLife, PlacementSavedAtScaleOneComesBackWhollyOnTheScreenAtScaleTwo) {
    const QSize root = RootSize();
    if (root.width() < 1400 || root.height() < 1000)
        GTEST_SKIP() << "needs a screen of 1400x1000 or more";
    ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
    const std::optional<QRect> placed = Place({root.width() / 4, root.height() / 4}, {700, 450});
    ASSERT_TRUE(placed);
    ASSERT_GE(EndBy(SIGTERM), 0);
    ExpectCleanExit();
    ASSERT_EQ(IniValue("NormPos"), Edges(*placed));

    FEnvironment.insert("QT_SCALE_FACTOR", "2");
    ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
    std::optional<QRect> frame;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frame = Frame(FWindow);
            return frame && QRect(QPoint(0, 0), root).contains(*frame);
        },
        kWaitMs))
        << "restored " << Show(frame) << " on a screen of " << root.width() << "x" << root.height();
    ASSERT_GE(EndBy(SIGTERM), 0);
    ExpectCleanExit();
}

TEST_F(WindowLife, MaximisedPlacementComesBackWithItsNormalRectangle) {
    ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
    const std::optional<QRect> normal = Place({90, 70}, {700, 450});
    ASSERT_TRUE(normal);
    DoubleClickTitle(*normal);
    ASSERT_TRUE(WaitUntilMaximised());
    ASSERT_GE(EndBy(SIGTERM), 0);
    ExpectCleanExit();
    EXPECT_EQ(IniValue("ShowCmd"), "3");
    EXPECT_EQ(IniValue("NormPos"), Edges(*normal));

    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("restart " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
        EXPECT_TRUE(WaitUntilMaximised()) << "the window did not come back maximised";
        // Un-maximised, it has its normal rectangle again.
        const std::optional<QRect> maximised = Frame(FWindow);
        ASSERT_TRUE(maximised);
        DoubleClickTitle(*maximised);
        EXPECT_TRUE(WaitForFrame(*normal))
            << "normal " << Show(normal) << ", un-maximised " << Show(Frame(FWindow));
        // And maximised again for the next start.
        DoubleClickTitle(*normal);
        ASSERT_TRUE(WaitUntilMaximised());
        ASSERT_GE(EndBy(SIGTERM), 0);
        ExpectCleanExit();
        EXPECT_EQ(IniValue("NormPos"), Edges(*normal));
    }
}

TEST_F(WindowLife, WindowClosedWhileMinimisedComesBackNormal) {
    ASSERT_NO_FATAL_FAILURE(Start(kViewerPath));
    const std::optional<QRect> normal = Place({120, 100});
    ASSERT_TRUE(normal);
    RunTool("xdotool", {"windowminimize", FWindow});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return RunTool("xprop", {"-id", FWindow, "WM_STATE"}).contains("Iconic");
        },
        kWaitMs));
    ASSERT_GE(EndBy(SIGTERM), 0);
    ExpectCleanExit();
    EXPECT_EQ(IniValue("ShowCmd"), "2");

    ASSERT_NO_FATAL_FAILURE(Start(kViewerPath)); // waits for a visible, framed window
    EXPECT_FALSE(Maximised(FWindow));
    EXPECT_TRUE(WaitForFrame(*normal))
        << "normal " << Show(normal) << ", restored " << Show(Frame(FWindow));
}

// ---- A placement that can be written nowhere ----

// A copy of the viewer in a folder of its own, with the user's settings folder beside it; both
// are made unwritable, for root too: by a read-only bind mount in a mount namespace of the
// viewer's own when running as root, by the folders' modes otherwise.
class WindowLifeUnwritable : public WindowLife, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        WindowLife::SetUp();
        ASSERT_TRUE(FRoot.isValid());
        const QString bin = FRoot.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(FRoot.filePath("config")));
        FCopy = bin + "/murmel-view";
        ASSERT_TRUE(QFile::copy(kViewerPath, FCopy));
        ASSERT_TRUE(QFile::setPermissions(FCopy, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
        FEnvironment.insert("XDG_CONFIG_HOME", FRoot.filePath("config"));
        FEnvironment.insert("XDG_DATA_HOME", FRoot.filePath("data")); // the chat archive's
        if (::geteuid() != 0) {
            for (const QString& folder : {bin, FRoot.filePath("config")})
                ::chmod(QFile::encodeName(folder).constData(), 0555);
        }
    }
    void TearDown() override {
        WindowLife::TearDown();
        for (const char* folder : {"bin", "config"})
            ::chmod(QFile::encodeName(FRoot.filePath(folder)).constData(), 0755);
    }

    void StartUnwritable() {
        if (::geteuid() != 0)
            return Start(FCopy);
        const QString root = FRoot.path();
        Start("unshare", {"-m", "--propagation", "private", "--", "sh", "-c",
                          "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                          "exec \"$2\"",
                          "sh", root, FCopy});
    }

    QTemporaryDir FRoot;
    QString FCopy;
};

TEST_P(WindowLifeUnwritable, SignalEndsTheViewerAtOnceWithTheWindowOpen) {
    ASSERT_NO_FATAL_FAILURE(StartUnwritable());
    // Nothing holds it: a viewer that waited for anything (a box, the failed save) would still run
    // at the deadline. How long it takes is shown, not bounded.
    const qint64 took = EndBy(GetParam());
    ASSERT_GE(took, 0) << "the viewer did not end";
    RecordProperty("end_ms", static_cast<int>(took));
    ExpectCleanExit();
    // Told once, on standard error: nobody waits for a box while a signal ends the program.
    const QString errors = QString::fromUtf8(FViewer.readAllStandardError());
    EXPECT_EQ(errors.count("Unable to write to"), 1) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(FRoot.filePath("bin/murmel-view.INI")));
}

TEST_P(WindowLifeUnwritable, SignalEndsTheViewerAtOnceWithTheErrorBoxOpen) {
    ASSERT_NO_FATAL_FAILURE(StartUnwritable());
    // The user closes the window: the save fails in both places and the box says so.
    // A key sent while the window manager is still busy with the window can go astray: it is
    // sent again while no box has come.
    ASSERT_TRUE(CloseByKey([] { return !WindowsNamed(kBoxTitle).isEmpty(); })) << "no error box";
    const qint64 took = EndBy(GetParam());
    ASSERT_GE(took, 0) << "the viewer did not end with its error box open";
    RecordProperty("end_ms", static_cast<int>(took));
    ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowLifeUnwritable, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(WindowLifeUnwritable, ErrorIsShownOnceAndTheViewerEnds) {
    ASSERT_NO_FATAL_FAILURE(StartUnwritable());
    QString box;
    ASSERT_TRUE(CloseByKey([&box] {
        const QStringList boxes = WindowsNamed(kBoxTitle);
        box = boxes.isEmpty() ? QString() : boxes.first();
        return !box.isEmpty();
    })) << "no error box";
    // Answered by the user; the save at the window's destruction fails again without a box.
    RunTool("xdotool", {"windowactivate", "--sync", box});
    RunTool("xdotool", {"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(FViewer.waitForFinished(kWaitMs)) << "the viewer waits for something";
    ExpectCleanExit();
    const QString errors = QString::fromUtf8(FViewer.readAllStandardError());
    EXPECT_EQ(errors.count("Unable to write to"), 1) << errors.toStdString();
}

// ---- A plain user's first run of a copy in a folder that is not theirs ----

// The copy's folder is root's (as /usr/bin is), the user's home has no ~/.config yet. As root
// the viewer runs as the unprivileged user 65534 with a home, a runtime folder and a copy of the
// X server's cookie of its own; as any other user it runs as that user, the folder made
// read-only.
class WindowLifeFirstRun : public WindowLife {
protected:
    static constexpr uid_t kPlainUser = 65534;
    static constexpr gid_t kPlainGroup = 65534;

    void SetUp() override {
        WindowLife::SetUp();
        ASSERT_TRUE(FRoot.isValid());
        for (const char* folder : {"bin", "home", "run"})
            ASSERT_TRUE(QDir().mkpath(FRoot.filePath(folder)));
        FCopy = FRoot.filePath("bin/murmel-view");
        ASSERT_TRUE(QFile::copy(kViewerPath, FCopy));
        ASSERT_EQ(::chmod(Local(FCopy), 0755), 0);
        ASSERT_EQ(::chmod(Local(FRoot.path()), 0755), 0);
        ASSERT_EQ(::chmod(Local(FRoot.filePath("run")), 0700), 0);
        FEnvironment.insert("HOME", FRoot.filePath("home"));
        FEnvironment.remove("XDG_CONFIG_HOME");
        FEnvironment.insert("XDG_RUNTIME_DIR", FRoot.filePath("run"));
        if (::geteuid() != 0) {
            ASSERT_EQ(::chmod(Local(FRoot.filePath("bin")), 0555), 0);
            return;
        }
        // The X server lets in whoever shows its cookie: the user gets a copy of its own.
        const QString cookie = FEnvironment.value("XAUTHORITY");
        if (!cookie.isEmpty()) {
            const QString copy = FRoot.filePath("run/Xauthority");
            ASSERT_TRUE(QFile::copy(cookie, copy));
            FEnvironment.insert("XAUTHORITY", copy);
        }
        // The sanitizers read their suppression files at the first report, as this user: a
        // file in a folder closed to others (a clone under /root or mktemp -d) failed the read,
        // and the viewer exited 1 at its end.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            QStringList options = FEnvironment.value(name).split(':', Qt::SkipEmptyParts);
            for (QString& option : options)
                if (option.startsWith("suppressions=")) {
                    const QString copy = FRoot.filePath("run/" + QString::fromLatin1(name));
                    ASSERT_TRUE(QFile::copy(option.mid(13), copy)) << option.toStdString();
                    ASSERT_EQ(::chown(Local(copy), kPlainUser, kPlainGroup), 0);
                    option = "suppressions=" + copy;
                }
            if (!options.isEmpty())
                FEnvironment.insert(name, options.join(':'));
        }
        for (const char* path : {"home", "run", "run/Xauthority"})
            if (QFile::exists(FRoot.filePath(path))) {
                ASSERT_EQ(::chown(Local(FRoot.filePath(path)), kPlainUser, kPlainGroup), 0);
            }
    }
    void TearDown() override {
        WindowLife::TearDown();
        ::chmod(Local(FRoot.filePath("bin")), 0755);
    }

    void StartAsPlainUser() {
        if (::geteuid() != 0)
            return Start(FCopy);
        Start("setpriv",
              {"--reuid=" + QString::number(kPlainUser), "--regid=" + QString::number(kPlainGroup),
               "--clear-groups", "--", FCopy});
    }

    static const char* Local(const QString& path) {
        static QByteArray bytes;
        bytes = QFile::encodeName(path);
        return bytes.constData();
    }
    static mode_t ModeOf(const QString& path) {
        struct stat st {};
        return ::stat(Local(path), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    QString UserFile() const { return FRoot.filePath("home/.config/murmel-view/murmel-view.INI"); }
    QString UserFileText() const {
        QFile file(UserFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir FRoot;
    QString FCopy;
};

TEST_F(WindowLifeFirstRun, ViewSettingsAndPlacementGoToTheUserFileWithoutAWord) {
    ASSERT_NO_FATAL_FAILURE(StartAsPlainUser());
    // The user turns on "Raw": the click lands on the switch at its design place in the window,
    // under the menu bar.
    RunTool("xdotool", {"windowactivate", "--sync", FWindow});
    const int menu = murmel::test::MenuBarHeight(FWindow);
    ASSERT_GT(menu, 0);
    RunTool("xdotool",
            {"mousemove", "--window", FWindow, "407", QString::number(33 + menu), "click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([this] { return UserFileText().contains("Raw=1"); }, kWaitMs))
        << "the switch was not written to " << UserFile().toStdString() << ": "
        << UserFileText().toStdString();
    ASSERT_TRUE(CloseByKey([this] {
        return FViewer.state() == QProcess::NotRunning || !WindowsNamed(kBoxTitle).isEmpty();
    })) << "the viewer did not end";
    ASSERT_EQ(FViewer.state(), QProcess::NotRunning)
        << "an error box: " << FViewer.readAllStandardError().toStdString();
    ExpectCleanExit();
    const QString errors = QString::fromUtf8(FViewer.readAllStandardError());
    EXPECT_FALSE(errors.contains("Unable to write")) << errors.toStdString();

    const QString text = UserFileText();
    EXPECT_TRUE(text.contains("[VIEW]") && text.contains("Raw=1")) << text.toStdString();
    EXPECT_TRUE(text.contains("[FORM]") && text.contains("NormPos=")) << text.toStdString();
    EXPECT_FALSE(QFile::exists(FCopy + ".INI"));
    EXPECT_FALSE(QFile::exists(FRoot.filePath("bin/murmel-view.INI")));
    EXPECT_EQ(ModeOf(FRoot.filePath("home/.config")), 0700u);
    EXPECT_EQ(ModeOf(FRoot.filePath("home/.config/murmel-view")), 0700u);
    if (::geteuid() == 0) {
        struct stat st {};
        ASSERT_EQ(::stat(Local(UserFile()), &st), 0);
        EXPECT_EQ(st.st_uid, kPlainUser);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The tools talk to the X server around this test; Qt itself only waits and measures.
    return murmel::test::RunTests(argc, argv, "offscreen");
}

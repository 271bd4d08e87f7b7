// The real viewer on a real X server (Xvfb with openbox, started around this test) while the
// demo feed's chat flows on loopback, driven by xdotool as a reader would:
// - the scroll bar's thumb dragged to the top, a turn of the wheel and Ctrl+Home hold the view
//   while lines keep coming (the rows on the screen stay as they are and the "N new" indicator
//   counts); a click on the indicator and Ctrl+End follow again;
// - Ctrl+A, Ctrl+C put the decoded chat on the clipboard as UTF-8, and Ctrl+S saves it behind
//   the capture times: the same lines murmel-dump prints for the same stream;
// - with fewer lines kept (section VIEW) than arrive, a held page stays while the oldest lines
//   are evicted, and the find bar finds "ping" in "PING 12345" (case-insensitive by default).
//
// What the window shows is read back from the screen, and every wait is for what it shows: a
// moving page is one whose rows change; a held page is one whose rows stay the same while the
// indicator's count changes (new lines came meanwhile); the indicator is the only ink in the
// lower right corner of the short demo lines' log.
//
// As root the test runs in a network namespace of its own (see main), so that the viewer locks
// onto the feed's stream and no other.
#include "tests/desktop/XSession.h"
#include "tests/support/OwnNetwork.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using murmel::test::RunTool;
using murmel::test::TViewerCase;
using murmel::test::TWindowManager;

const QString ViewerPath = QStringLiteral(MURMEL_VIEW_PATH);
const QString FeedPath = QStringLiteral(MURMEL_FEED_PATH);
const QString DumpPath = QStringLiteral(MURMEL_DUMP_PATH);
const char* const WindowTitle = "무르멜 보기";
constexpr int WaitMs = 20000;

// The window's design places in its client area.
constexpr int ListLeft = 8, ListTop = 8, ItemHeight = 13;
const QRect StartButton(501, 8, 75, 25);
// The log's lines inside its sunken edge, less the caret's column at the left and the vertical
// scroll bar at the right.
const QRect LogLines(8 + 2 + 4, 88 + 2, 568 - 4 - 4 - 20, 229 - 4);
// The top rows, where a held page must stand still, and the corner the indicator sits in.
const QRect TopRows(LogLines.left(), LogLines.top(), LogLines.width(), 40);
const QRect IndicatorCorner(LogLines.right() - 110, LogLines.bottom() - 30, 110, 30);

// The demo feed's words (cli/feed): a chat line shows as "speaker(channel) : message". The
// feed ends its lines with CR LF, and a message keeps its CR.
const char* const ChatLinePattern =
    "^(홍길동|김철수|이영희|박지성|최민수|달빛기사|무르멜)\\((1채널|2채널|길드|파티|거래)\\) : "
    "(안녕하세요!|오늘 레이드 가실 분\\?|ㅋㅋㅋ 그거 진짜 웃기네요|3 > 2 는 맞죠|"
    "<길드원 모집> 초보 환영합니다|좋은 아침입니다 :\\)|잠시 자리 비웁니다 -- 곧 올게요|"
    "검 팝니다 <3|감사합니다~)\r?$";

// The design's top left on the screen (the client area's, under the menu bar), once the window
// manager has framed the window.
std::optional<QPoint> ClientOrigin(const QString& window) {
    if (!RunTool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).contains("="))
        return std::nullopt;
    const QString info = RunTool("xwininfo", {"-id", window});
    const QRegularExpressionMatch x =
        QRegularExpression(R"(Absolute upper-left X:\s*(-?\d+))").match(info);
    const QRegularExpressionMatch y =
        QRegularExpression(R"(Absolute upper-left Y:\s*(-?\d+))").match(info);
    const int menu = murmel::test::MenuBarHeight(window);
    if (!x.hasMatch() || !y.hasMatch() || menu < 0)
        return std::nullopt;
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt() + menu);
}

QImage Grab(const QRect& area) {
    return murmel::test::GrabScreen(area);
}

// Pixels that are not the log's white background.
int Ink(const QImage& image) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++ink;
    return ink;
}

class Reading : public TViewerCase {
protected:
    static void SetUpTestSuite() { TWindowManager::Start(WaitMs); }
    static void TearDownTestSuite() { TWindowManager::Stop(); }

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "not root: no capture right for the viewer's helper";
        for (const char* tool : {"xdotool", "xclip", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/ensure-deps.sh)";
        TViewerCase::SetUp();
    }
    void TearDown() override {
        for (QProcess* process : {&FViewer, &FDump, &FFeed})
            Kill(*process);
        TViewerCase::TearDown();
    }

    void Start(QProcess& process, const QString& program, const QStringList& arguments) {
        process.setProcessEnvironment(FEnvironment);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    }

    QPoint On(QPoint client) const { return FOrigin + client; }
    QRect On(const QRect& client) const { return client.translated(FOrigin); }

    void Click(QPoint client) {
        const QPoint at = On(client);
        RunTool("xdotool",
                {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    void Key(const char* keys) {
        RunTool("xdotool", {"windowactivate", "--sync", FWindow});
        RunTool("xdotool", {"key", "--clearmodifiers", QString::fromLatin1(keys)});
    }

    bool IndicatorShown() { return Ink(Grab(On(IndicatorCorner))) > 20; }
    // Waits until the indicator's count changes: new lines have come since.
    bool WaitForNewLines() {
        const QImage indicator = Grab(On(IndicatorCorner));
        return QTest::qWaitFor([&] { return Grab(On(IndicatorCorner)) != indicator; }, WaitMs);
    }
    // Whether the area stays as it is while new lines come (the indicator counts them). page:
    // the area as it stood.
    bool StillWhileLinesCome(const QRect& client, QImage* page = nullptr) {
        const QImage before = Grab(On(client));
        if (page)
            *page = before;
        return IndicatorShown() && WaitForNewLines() && Grab(On(client)) == before;
    }
    // The view holds: the indicator shows, and the area, once the view has settled (the first
    // interval in which it stays while lines come), stays while more lines come.
    bool Holds(const QRect& client, QImage* page = nullptr) {
        if (!QTest::qWaitFor([&] { return IndicatorShown(); }, WaitMs))
            return false;
        if (!QTest::qWaitFor([&] { return StillWhileLinesCome(client); }, WaitMs))
            return false;
        return StillWhileLinesCome(client, page);
    }
    // Waits until the area changes: the page moves with the new lines.
    bool WaitUntilMoving(const QRect& client) {
        const QImage before = Grab(On(client));
        return QTest::qWaitFor([&] { return Grab(On(client)) != before; }, WaitMs);
    }

    void StartFlowing(int Rate, const QByteArray& Ini = {});
    QString CopyAll();

    // Ctrl+S with a file name typed into the dialog; the file's text.
    QString SaveAll();
    // murmel-dump's lines so far.
    QStringList DumpedLines() const;
    // Whether Lines come, in that order and none left out, in murmel-dump's output.
    bool InDumpInOrder(const QStringList& Lines);
    // Whether Lines stand in Whole in that order, one after the other.
    static bool IsRunOf(const QStringList& Lines, const QStringList& Whole) {
        for (qsizetype start = 0; start + Lines.size() <= Whole.size(); ++start)
            if (Whole.mid(start, Lines.size()) == Lines)
                return !Lines.isEmpty();
        return false;
    }

    void SaveScreen(const char* name) {
        const QString folder = QString::fromUtf8(
            std::getenv("MURMEL_SCREENSHOT_DIR") ? std::getenv("MURMEL_SCREENSHOT_DIR") : ".");
        Grab(On(QRect(0, 0, 584, 339))).save(folder + "/" + QString::fromLatin1(name) + ".png");
    }

    QProcess FFeed;
    QProcess FDump;
    QByteArray FDumped; // murmel-dump's output so far
    QString FWindow;
    QPoint FOrigin;
};

// The feed at Rate lines a second, murmel-dump and the viewer (with Ini as its settings file),
// loopback chosen and started, until the log moves.
void Reading::StartFlowing(int Rate, const QByteArray& Ini) {
    ASSERT_NO_FATAL_FAILURE(Start(FFeed, FeedPath, {"--rate", QString::number(Rate)}));
    // murmel-dump watches the same stream from before the viewer's start: it has every line the
    // viewer shows, decoded by the other path.
    FDump.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&FDump, &QProcess::readyReadStandardOutput,
                     [this] { FDumped += FDump.readAllStandardOutput(); });
    ASSERT_NO_FATAL_FAILURE(Start(FDump, DumpPath, {"-i", "lo", "--color", "never"}));

    if (!Ini.isEmpty()) {
        QFile ini(ViewerPath + ".INI");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly) && ini.write(Ini) == Ini.size());
    }
    FViewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_NO_FATAL_FAILURE(Start(FViewer, ViewerPath, {}));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const QStringList windows = RunTool("xdotool", {"search", "--onlyvisible", "--name",
                                                            QString::fromUtf8(WindowTitle)})
                                            .split('\n', Qt::SkipEmptyParts);
            FWindow = windows.isEmpty() ? QString() : windows.first();
            const std::optional<QPoint> origin =
                FWindow.isEmpty() ? std::nullopt : ClientOrigin(FWindow);
            FOrigin = origin.value_or(QPoint());
            return origin.has_value();
        },
        WaitMs))
        << "no framed window titled " << WindowTitle;
    RunTool("xdotool", {"windowactivate", "--sync", FWindow});

    const int row = murmel::test::LoopbackRow(DumpPath);
    ASSERT_GE(row, 0) << "no loopback adapter listed";
    ASSERT_LT(row, 5) << "the loopback adapter is not in the list's visible rows";
    // The row shows its selection before Start is pressed.
    const QRect rowArea(ListLeft + 2, ListTop + 2 + row * ItemHeight, 100, ItemHeight);
    ASSERT_TRUE(murmel::test::ClickUntilChanged(
        On(QPoint(ListLeft + 40, rowArea.top() + ItemHeight / 2)), On(rowArea), WaitMs))
        << "the loopback adapter's row shows no selection";
    Click(StartButton.center());

    const bool flowing = WaitUntilMoving(TopRows);
    SaveScreen("reading-following");
    ASSERT_TRUE(flowing) << "the log does not fill and move; see reading-following.png";
}

// Every kept line on the clipboard by Ctrl+A, Ctrl+C; empty when nothing came.
QString Reading::CopyAll() {
    Key("ctrl+a");
    Key("ctrl+c");
    QString clipboard;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            clipboard = RunTool("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
            return !clipboard.isEmpty();
        },
        5000))
        << "nothing on the clipboard";
    return clipboard;
}

QString Reading::SaveAll() {
    const QString fileName = FRuntime.filePath("saved.log");
    Key("ctrl+s");
    QString dialog;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = RunTool("xdotool", {"search", "--onlyvisible", "--name", "Save the log"})
                         .section('\n', 0, 0);
            return !dialog.isEmpty();
        },
        WaitMs))
        << "no save dialog";
    if (dialog.isEmpty())
        return {};
    RunTool("xdotool", {"windowactivate", "--sync", dialog});
    // The file name box has the focus with the suggested name selected: typed over.
    RunTool("xdotool", {"key", "ctrl+a"});
    RunTool("xdotool", {"type", "--delay", "10", fileName});
    RunTool("xdotool", {"key", "Return"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(fileName); }, WaitMs))
        << "nothing saved to " << fileName.toStdString();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList Reading::DumpedLines() const {
    return QString::fromUtf8(FDumped).split('\n', Qt::SkipEmptyParts);
}

// murmel-dump reads the kernel's buffer in batches: a line the viewer shows may reach its
// output a little later.
bool Reading::InDumpInOrder(const QStringList& Lines) {
    return QTest::qWaitFor([&] { return IsRunOf(Lines, DumpedLines()); }, 5000);
}

TEST_F(Reading, HoldFollowAndCopyWhileChatFlows) {
    // 20 lines a second: a full page within a second, and far fewer than the 1000 kept lines
    // during the test, so the oldest line stays at the top of a held page.
    ASSERT_NO_FATAL_FAILURE(StartFlowing(20));

    // Following: the top rows move with the flow, and there is no indicator.
    ASSERT_EQ(Ink(Grab(On(IndicatorCorner))), 0)
        << "ink in the indicator's corner while following; see reading-following.png";

    // The scroll bar's thumb dragged to the top during the flow: the page holds at the oldest
    // lines and the indicator counts what comes.
    const int barX = LogLines.right() + 12;
    // The bar shows once the log holds more than a page: until then the press would fall on the
    // log's lines and select them.
    const QRect barColumn(barX, LogLines.top(), 1, LogLines.height());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Ink(Grab(On(barColumn))) > LogLines.height() / 2; }, WaitMs))
        << "no scroll bar; see reading-following.png";
    const QPoint thumb = On(QPoint(barX, LogLines.bottom() - 22));
    const QPoint barTop = On(QPoint(barX, LogLines.top() - 20));
    // On a loaded machine the viewer may miss a drag begun while it was busy: the indicator tells
    // that the view has let go of the end, and the drag is made again while it has not come.
    bool dragged = false;
    for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
        RunTool("xdotool", {"mousemove", QString::number(thumb.x()), QString::number(thumb.y()),
                            "mousedown", "1", "sleep", "0.2", "mousemove",
                            QString::number(thumb.x()), QString::number(thumb.y() - 60), "sleep",
                            "0.2", "mousemove", QString::number(barTop.x()),
                            QString::number(barTop.y()), "sleep", "0.2", "mouseup", "1"});
        dragged = QTest::qWaitFor([&] { return IndicatorShown(); }, WaitMs / 3);
    }
    QImage draggedTop;
    const bool draggedHolds = Holds(TopRows, &draggedTop);
    SaveScreen("reading-dragged");
    EXPECT_TRUE(dragged) << "no indicator after the drag; see reading-dragged.png";
    EXPECT_TRUE(draggedHolds) << "the page moved after the thumb was dragged up; see "
                                 "reading-dragged.png";

    // A click on the indicator follows again.
    Click(QPoint(IndicatorCorner.right() - 25, IndicatorCorner.bottom() - 14));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ink(Grab(On(IndicatorCorner))) == 0; }, 5000))
        << "the indicator stays after its click";
    EXPECT_TRUE(WaitUntilMoving(TopRows)) << "the view does not follow after the indicator";

    // The wheel turned up over the log holds too; Ctrl+End follows (a click gave the log the
    // keys and left the view where it was).
    Click(LogLines.center());
    RunTool("xdotool", {"click", "4"});
    EXPECT_TRUE(Holds(TopRows)) << "the page moved after a turn of the wheel";
    Key("ctrl+End");
    EXPECT_TRUE(WaitUntilMoving(TopRows)) << "the view does not follow after Ctrl+End";

    // Ctrl+Home: the oldest lines, the same as the thumb at the top showed.
    Key("ctrl+Home");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grab(On(TopRows)) == draggedTop && IndicatorShown(); },
                                WaitMs))
        << "Ctrl+Home and the thumb at the top show other lines, or no indicator";
    const QImage heldTop = Grab(On(TopRows));
    const QImage indicatorBefore = Grab(On(IndicatorCorner));
    const bool held = StillWhileLinesCome(TopRows);
    const QImage indicatorAfter = Grab(On(IndicatorCorner));
    SaveScreen("reading-held");
    EXPECT_TRUE(held) << "the top rows moved while held, or the indicator does not count the new "
                         "lines; see reading-held.png";
    EXPECT_GT(Ink(indicatorBefore), 20) << "no \"N new\" indicator; see reading-held.png";
    EXPECT_NE(indicatorBefore, indicatorAfter) << "the indicator does not count the new lines";
    EXPECT_TRUE(StillWhileLinesCome(TopRows)) << "the held page moved later";
    EXPECT_EQ(Grab(On(TopRows)), heldTop) << "the held page is not the one Ctrl+Home showed";

    // Ctrl+End: the newest lines again, following, without the indicator.
    Key("ctrl+End");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ink(Grab(On(IndicatorCorner))) == 0; }, 5000))
        << "the indicator stays after Ctrl+End";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Grab(On(TopRows)) != heldTop; }, 5000))
        << "Ctrl+End left the oldest lines on the page";
    EXPECT_TRUE(WaitUntilMoving(TopRows)) << "the view does not follow after Ctrl+End";

    // Ctrl+A, Ctrl+C: every kept line on the clipboard, as UTF-8 text, one line each.
    const QString clipboard = CopyAll();
    SaveScreen("reading-copied");

    // Ctrl+S: all kept lines into a file, each behind its capture time.
    const QString saved = SaveAll();

    ASSERT_TRUE(clipboard.endsWith('\n')) << clipboard.toStdString();
    EXPECT_FALSE(clipboard.contains(QChar::ReplacementCharacter)) << clipboard.toStdString();
    QStringList lines = clipboard.split('\n', Qt::SkipEmptyParts);
    // The log begins with the Start's separator, which is the window's and not the stream's.
    const QRegularExpression startLine(R"(^----- Start on lo, \d{4}-\d{2}-\d{2} [0-9:.]+ -----$)");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(startLine.match(lines.first()).hasMatch()) << lines.first().toStdString();
    // At 20 lines a second for several seconds; the page alone holds more than 10.
    EXPECT_GE(lines.size(), 40) << clipboard.toStdString();
    const QRegularExpression chatLine(QString::fromUtf8(ChatLinePattern));
    int chatLines = 0;
    for (const QString& line : lines)
        if (chatLine.match(line).hasMatch())
            ++chatLines;
    // About five of six lines are chat; every one in the form the window shows, in Hangul.
    EXPECT_GE(chatLines, lines.size() / 2) << clipboard.toStdString();
    // The copy is the same run of lines murmel-dump printed, in order, none left out.
    const QStringList copiedSeparator = {lines.first()};
    lines.removeFirst();
    EXPECT_TRUE(InDumpInOrder(lines)) << "copied:\n"
                                      << clipboard.toStdString() << "murmel-dump:\n"
                                      << DumpedLines().join('\n').toStdString();

    // Nothing was evicted: the file starts with the copy's lines and goes on with those that
    // came since, each behind a local time of today.
    const QRegularExpression stamped(R"(^(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\.\d{3} (.*)$)");
    QStringList savedLines;
    for (const QString& row : saved.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamped.match(row);
        EXPECT_TRUE(m.hasMatch()) << row.toStdString();
        if (!m.hasMatch())
            break;
        EXPECT_EQ(m.captured(1), QDate::currentDate().toString(Qt::ISODate)) << row.toStdString();
        savedLines << m.captured(2);
    }
    ASSERT_GE(savedLines.size(), lines.size() + 1);
    EXPECT_EQ(savedLines.mid(0, 1), copiedSeparator) << "Save leaves out the Start's separator";
    EXPECT_EQ(savedLines.mid(1, lines.size()), lines);
    EXPECT_TRUE(InDumpInOrder(savedLines.mid(1))) << saved.toStdString();
}

TEST_F(Reading, HeldPageStaysWhileTheOldestLinesAreEvictedAndFindIgnoresCase) {
    // 300 lines kept (set in section VIEW), 50 new ones a second: the store is full within
    // seconds, and from then on every new line evicts the oldest one.
    constexpr int Kept = 300;
    ASSERT_NO_FATAL_FAILURE(
        StartFlowing(50, "[VIEW]\nMaxCount=" + QByteArray::number(Kept) + "\n"));
    const int before = FDumped.count('\n');
    ASSERT_TRUE(QTest::qWaitFor([&] { return FDumped.count('\n') >= before + Kept + 50; }, WaitMs))
        << "the feed does not fill the store";

    // Page Up holds some 280 lines from the top: evictions at 50 a second reach the page only
    // after several seconds.
    Click(LogLines.center());
    Key("Prior");
    // The indicator tells that the view holds (a slow build may take a moment over the key);
    // the page stays while the lines come.
    const QRect page(LogLines.left(), LogLines.top(), LogLines.width(),
                     IndicatorCorner.top() - LogLines.top());
    QImage held;
    const bool still = Holds(page, &held);
    SaveScreen("reading-held-evicting");
    EXPECT_TRUE(still) << "the held page moved while the top was evicted; see "
                          "reading-held-evicting.png";
    EXPECT_EQ(Grab(On(page)), held);
    EXPECT_GT(Ink(Grab(On(IndicatorCorner))), 20) << "no \"N new\" indicator";

    // The store stays at its size: a copy of all has at most Kept lines, fewer only by those
    // evicted between Ctrl+A and Ctrl+C.
    QStringList lines = CopyAll().split('\n', Qt::SkipEmptyParts);
    EXPECT_LE(lines.size(), Kept);
    EXPECT_GE(lines.size(), Kept - 50);

    // Find, case-insensitive by default: "ping" finds the feed's "PING 12345" and marks it.
    Key("ctrl+f");
    RunTool("xdotool", {"type", "--delay", "40", "ping"});
    RunTool("xdotool", {"key", "Return"});
    const auto marked = [&] {
        const QImage log = Grab(On(LogLines));
        int gold = 0;
        for (int y = 0; y < log.height(); ++y)
            for (int x = 0; x < log.width(); ++x)
                if (log.pixel(x, y) == qRgb(0xFF, 0xD7, 0x00))
                    ++gold;
        return gold;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked() > 30; }, 5000))
        << "no marked match of \"ping\"; see reading-found.png";
    SaveScreen("reading-found");

    // The Start's separator, where it is not evicted yet, is the window's own line.
    if (!lines.isEmpty() && lines.first().startsWith("----- Start on lo, "))
        lines.removeFirst();
    EXPECT_TRUE(InDumpInOrder(lines));
}
} // namespace

namespace {

// A network namespace of this test's own, with its loopback up: the feed, the viewer and
// murmel-dump meet only each other there, never a chat marker of a test that runs beside this
// one. The X server is still reached through its socket file.
bool PrivateLoopback() {
    return ::geteuid() == 0 && murmel::test::EnterOwnNetworkNamespace();
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0 && !PrivateLoopback()) {
        std::fprintf(stderr, "no network namespace of its own for the test\n");
        return 1;
    }
    // The screen is read back from the X server around this test.
    return murmel::test::RunTests(argc, argv, "xcb");
}

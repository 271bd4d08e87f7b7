// Reading the log while it grows: follow and hold, the "N new" indicator, Ctrl+Home/End, whole-line
// selection by drag and Shift+keys, copy, find, save with time stamps, the time-stamp column, the
// context menu and the cut of long segments at a character boundary, through real Qt events.
#include "ViewFixture.h"

#include "logview/ColorQt.h"
#include "logview/LogText.h"
#include "logview/PlainFileIconProvider.h"
#include "platform/TimeText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace murmel::testing {
namespace {

// 2026-12-22 05:12:09.123456 UTC.
constexpr std::int64_t kSampleUs = 1797916329123456;

class LogListTmReading : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        View->SetCodePage(TCodePage(949));
    }

    // count lines "line 0" .. on a view whose page holds exactly ten lines, painted once.
    void TenLinePage(int count, TScrollStyle bars = TScrollStyle::ssVertical) {
        View->SetScrollBars(bars);
        View->setGeometry(0, 0, 400, 10 * View->LineHeight());
        ASSERT_EQ(View->LinesPerPage(), 10);
        AddNumbered(count);
        Grab();
    }

    std::string CurrentText() { return View->LineTextUtf8(View->CurrentLine()); }

    // The middle of page row r as the last paint placed the rows.
    QPoint Row(int r) const { return QPoint(40, r * View->LineHeight() + View->LineHeight() / 2); }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, View->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(View->viewport(), &event);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    std::pair<int, int> Selection() {
        int first = -1, last = -1;
        if (!View->Selection().Range(first, last))
            return {-1, -1};
        return {first, last};
    }

    static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
};

// --- Follow and hold ---

TEST_F(LogListTmReading, EveryWayOfMovingAwayHoldsTheView) {
    TenLinePage(100);
    struct TMover {
        const char* Name;
        std::function<void()> Move;
    };
    const TMover movers[] = {
        {"Up", [&] { QTest::keyClick(View, Qt::Key_Up); }},
        {"Page Up", [&] { QTest::keyClick(View, Qt::Key_PageUp); }},
        {"Ctrl+Home", [&] { QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier); }},
        {"wheel",
         [&] {
             const QPointF at(5, 5);
             QWheelEvent event(at, View->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(View->viewport(), &event);
         }},
        {"scroll bar arrow",
         [&] { View->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); }},
        {"scroll bar thumb",
         [&] {
             View->verticalScrollBar()->setSliderDown(true);
             View->verticalScrollBar()->setSliderPosition(30);
             View->verticalScrollBar()->setSliderDown(false);
         }},
    };
    for (const TMover& mover : movers) {
        QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(View->Following()) << mover.Name;
        mover.Move();
        ASSERT_FALSE(View->Following()) << mover.Name;
        const int held = View->CurrentLine();
        const std::string text = CurrentText();
        ASSERT_LT(held, View->Items().Count() - 1) << mover.Name;
        const int below = View->LinesBelow();
        EXPECT_EQ(below, View->Items().Count() - 1 - held) << mover.Name;
        AddText("new");
        AddText("new");
        Grab();
        EXPECT_EQ(View->CurrentLine(), held) << mover.Name;
        EXPECT_EQ(CurrentText(), text) << mover.Name;
        EXPECT_EQ(View->LinesBelow(), below + 2) << mover.Name;
        EXPECT_EQ(View->verticalScrollBar()->value(), held) << mover.Name;
    }
    // Back at the newest line by a key or the bar: following again.
    QTest::keyClick(View, Qt::Key_PageDown);
    // Bounded: a Page Down that stopped moving would otherwise loop here for ever.
    for (int presses = 0; presses < View->Items().Count() && !View->Following() &&
                          View->CurrentLine() < View->Items().Count() - 1;
         ++presses)
        QTest::keyClick(View, Qt::Key_PageDown);
    EXPECT_TRUE(View->Following());
    AddText("newest");
    EXPECT_EQ(CurrentText(), "newest");
}

TEST_F(LogListTmReading, HeldViewKeepsItsTextWhileTheTopIsEvicted) {
    View->SetMaxCount(50);
    TenLinePage(50);
    QTest::keyClick(View, Qt::Key_PageUp);
    QTest::keyClick(View, Qt::Key_PageUp);
    ASSERT_EQ(CurrentText(), "line 29");
    Grab();
    const int topBefore = View->TopIndex();
    AddNumbered(20, 50); // evicts lines 0 .. 19
    Grab();
    EXPECT_EQ(View->Items().Count(), 50);
    EXPECT_EQ(CurrentText(), "line 29");
    EXPECT_EQ(View->CurrentLine(), 9);
    EXPECT_EQ(View->LineTextUtf8(View->TopIndex()), "line " + std::to_string(topBefore));
    EXPECT_EQ(View->EvictedCount(), 20);
    // Once the held line itself is gone, the oldest line left is the nearest.
    AddNumbered(15, 70);
    EXPECT_EQ(CurrentText(), "line 35");
    EXPECT_EQ(View->CurrentLine(), 0);
    EXPECT_FALSE(View->Following());
}

// Evictions that reach a held page empty the rows of the lines they take; every other row keeps
// its line, pixel for pixel. Once the whole page is gone, the oldest lines left show.
TEST_F(LogListTmReading, HeldPageKeepsItsRowsWhileItsLinesAreEvicted) {
    struct TCase {
        const char* Name;
        std::function<void()> Hold;
        int FirstShown; // the line in row 0 when held
    };
    const TCase cases[] = {
        {"Ctrl+Home", [&] { QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier); }, 0},
        {"Page Up twice",
         [&] {
             QTest::keyClick(View, Qt::Key_PageUp);
             QTest::keyClick(View, Qt::Key_PageUp);
         },
         20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        View->ClearAll();
        View->SetMaxCount(50);
        ASSERT_NO_FATAL_FAILURE(TenLinePage(50));
        c.Hold();
        const QImage held = Grab();
        const int height = View->LineHeight();
        auto row = [&](const QImage& image, int r) {
            return image.copy(0, r * height, image.width(), height);
        };
        auto blank = [&](const QImage& image, int r) {
            const QImage cells = row(image, r);
            for (int y = 0; y < cells.height(); ++y)
                for (int x = 0; x < cells.width(); ++x)
                    if (PixelColor(cells, x, y) != clWhite)
                        return false;
            return true;
        };
        ASSERT_EQ(View->LineTextUtf8(View->LineAt(Row(0).y())),
                  "line " + std::to_string(c.FirstShown));
        ASSERT_FALSE(blank(held, 0));

        // The page's first three lines go.
        AddNumbered(c.FirstShown + 3, 50);
        const QImage after = Grab();
        for (int r = 0; r < 3; ++r)
            EXPECT_TRUE(blank(after, r)) << "row " << r;
        for (int r = 3; r < 10; ++r) {
            EXPECT_EQ(row(after, r), row(held, r)) << "row " << r;
            EXPECT_EQ(View->LineTextUtf8(View->LineAt(Row(r).y())),
                      "line " + std::to_string(c.FirstShown + r));
        }
        EXPECT_FALSE(View->Following());

        // And the rest of it: the oldest lines left fill the page from its top again.
        AddNumbered(7, 50 + c.FirstShown + 3);
        const QImage gone = Grab();
        EXPECT_FALSE(blank(gone, 0));
        EXPECT_EQ(View->LineTextUtf8(View->LineAt(Row(0).y())),
                  "line " + std::to_string(c.FirstShown + 10));
        EXPECT_EQ(View->TopIndex(), 0);
        EXPECT_FALSE(View->Following());
    }
}

TEST_F(LogListTmReading, CtrlHomeHoldsAtTheOldestLineAlsoOnAShortLog) {
    TenLinePage(3);
    QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_FALSE(View->Following());
    AddNumbered(20, 3);
    Grab();
    // The page starts with the oldest line and stays there while lines arrive.
    EXPECT_EQ(View->TopIndex(), 0);
    EXPECT_EQ(View->CurrentLine(), 0);
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(CurrentText(), "line 22");
}

TEST_F(LogListTmReading, IndicatorCountsTheLinesBelowAndLeadsBackToTheNewest) {
    TenLinePage(40);
    QToolButton* indicator = View->NewLinesIndicator();
    View->DrawTimerTick();
    EXPECT_FALSE(indicator->isVisible()) << "following";
    // A page up: the ten lines of the page left are below it.
    QTest::keyClick(View, Qt::Key_PageUp);
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), QString::fromUtf8("↓ 10 new"));
    AddNumbered(37, 40);
    View->DrawTimerTick();
    EXPECT_EQ(indicator->text(), QString::fromUtf8("↓ 47 new"));
    // Scrolling down reads them: the count falls with every line the page moves on.
    QTest::keyClick(View, Qt::Key_PageDown);
    EXPECT_EQ(indicator->text(), QString::fromUtf8("↓ 37 new"));
    QTest::keyClick(View, Qt::Key_Down);
    EXPECT_EQ(indicator->text(), QString::fromUtf8("↓ 36 new"));
    // The lines it counts also fall when the oldest are evicted under a held page.
    View->SetMaxCount(60);
    View->DrawTimerTick();
    EXPECT_EQ(indicator->text(), QString::fromUtf8("↓ 36 new")) << "the held line stays";
    ASSERT_TRUE(indicator->isVisible());
    QTest::keyClick(View, Qt::Key_Up);
    EXPECT_EQ(indicator->text(), QString::fromUtf8("↓ 37 new"));
    // In the lower right corner of the lines.
    EXPECT_TRUE(View->viewport()->rect().contains(indicator->geometry()));
    EXPECT_GT(indicator->geometry().center().x(), View->ClientWidth() / 2);
    EXPECT_GT(indicator->geometry().center().y(), View->ClientHeight() / 2);

    QTest::mouseClick(indicator, Qt::LeftButton);
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(CurrentText(), "line 76");
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(View->LinesBelow(), 0);
}

// --- Selection ---

TEST_F(LogListTmReading, DragSelectsWholeLinesAndAClickDoesNot) {
    TenLinePage(30);
    View->setFocusPolicy(Qt::StrongFocus);
    Drag(Row(2), Row(5));
    EXPECT_EQ(Selection(), std::make_pair(22, 25));
    EXPECT_TRUE(View->hasFocus());
    // Dragging selects; it does not move the view.
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(View->CurrentLine(), 29);
    // Upwards from the press works the same.
    Drag(Row(7), Row(1));
    EXPECT_EQ(Selection(), std::make_pair(21, 27));
    View->CopySelection();
    std::string expected;
    for (int i = 21; i <= 27; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(Clipboard(), expected);

    // A click clears the selection and leaves the current line.
    Mouse(QEvent::MouseButtonPress, Row(3), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Row(3), Qt::NoButton);
    EXPECT_EQ(Selection(), std::make_pair(-1, -1));
    EXPECT_EQ(View->CurrentLine(), 29);
}

TEST_F(LogListTmReading, DragPastTheTopEdgeScrollsAndSelects) {
    TenLinePage(30);
    Mouse(QEvent::MouseButtonPress, Row(4), Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        Mouse(QEvent::MouseMove, QPoint(40, -5), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(40, -5), Qt::NoButton);
    EXPECT_EQ(View->CurrentLine(), 24);
    EXPECT_FALSE(View->Following());
    EXPECT_EQ(Selection(), std::make_pair(15, 24));
}

TEST_F(LogListTmReading, ShiftKeysSelectFromTheCurrentLineAndTheViewFollowsTheCaret) {
    TenLinePage(30);
    struct TStep {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int First, Last;
    };
    const TStep steps[] = {
        {Qt::Key_Up, Qt::ShiftModifier, 28, 29},
        {Qt::Key_Up, Qt::ShiftModifier, 27, 29},
        {Qt::Key_Down, Qt::ShiftModifier, 28, 29},
        {Qt::Key_PageUp, Qt::ShiftModifier, 19, 29}, // one page less a line, past the page top
        {Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, 0, 29},
        {Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, 29, 29},
    };
    for (const TStep& step : steps) {
        QTest::keyClick(View, step.Key, step.Modifiers);
        EXPECT_EQ(Selection(), std::make_pair(step.First, step.Last)) << step.Key;
    }
    // The caret went up to line 0 and the page with it; on the way back the view followed.
    EXPECT_TRUE(View->Following());

    QTest::keyClick(View, Qt::Key_Up, Qt::ShiftModifier);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(View, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Selection(), std::make_pair(16, 29));
    Grab();
    // Line 16, the caret end, is on the page (and not in the cut first row).
    EXPECT_GT(16, View->TopIndex());
    EXPECT_LE(16, View->CurrentLine());
    EXPECT_FALSE(View->Following());
}

TEST_F(LogListTmReading, CtrlASelectsEveryKeptLineAndCtrlCCopiesThemAsUtf8) {
    TenLinePage(0);
    const TCodePage& cp = View->CodePage();
    const std::string name = cp.FromUtf8("무르멜");
    const std::string message = cp.FromUtf8(" : 안녕하세요");
    const TColor colors[] = {clBlack, clBlue, clBlack};
    const std::string_view chat[] = {name, "(7)", message};
    View->AddLine(colors, chat);
    AddText("system line");
    const std::string_view empty[] = {""};
    View->AddLine(colors, empty);
    QTest::keyClick(View, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selection(), std::make_pair(0, 2));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "무르멜(7) : 안녕하세요\nsystem line\n\n");

    // Lines that came after Ctrl+A are not selected; evicted ones leave the selection.
    View->SetMaxCount(3);
    AddText("later");
    EXPECT_EQ(Selection(), std::make_pair(0, 1));
    // Nothing selected: Ctrl+C leaves the clipboard alone.
    View->ClearSelection();
    QGuiApplication::clipboard()->setText("kept");
    QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(LogListTmReading, SelectedLinesAreDrawnInTheHighlightColors) {
    TenLinePage(30);
    const TColor highlight = FromQColor(View->palette().color(QPalette::Highlight));
    ASSERT_NE(highlight, clWhite);
    View->SelectLines(25, 26);
    const QImage image = Grab();
    const int lh = View->LineHeight();
    EXPECT_EQ(PixelColor(image, View->ClientWidth() - 2, 5 * lh + 1), highlight);
    EXPECT_EQ(PixelColor(image, View->ClientWidth() - 2, 6 * lh + 1), highlight);
    EXPECT_EQ(PixelColor(image, View->ClientWidth() - 2, 7 * lh + 1), clWhite);
    EXPECT_EQ(PixelColor(image, View->ClientWidth() - 2, 4 * lh + 1), clWhite);
}

// --- Find ---

TEST_F(LogListTmReading, FindIsCaseInsensitiveByDefaultAndWrapsBothWays) {
    TenLinePage(0);
    for (const char* text : {"Alpha", "beta and Beta", "gamma", "BETA"})
        AddText(text);
    QTest::keyClick(View, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(View->FindBarVisible());
    ASSERT_TRUE(View->FindBar()->Edit()->hasFocus());
    QTest::keyClicks(View->FindBar()->Edit(), "beta");
    EXPECT_EQ(View->FindBar()->MatchLine(), 1);
    EXPECT_EQ(View->FindBar()->MatchStart(), 0);
    EXPECT_EQ(View->FindBar()->MatchLength(), 4);
    struct TStep {
        Qt::KeyboardModifiers Modifiers;
        int Line, Start;
    };
    const TStep steps[] = {
        {Qt::NoModifier, 1, 9},    {Qt::NoModifier, 3, 0},    {Qt::NoModifier, 1, 0},
        {Qt::ShiftModifier, 3, 0}, {Qt::ShiftModifier, 1, 9}, {Qt::ShiftModifier, 1, 0},
    };
    for (const TStep& step : steps) {
        QTest::keyClick(View->FindBar()->Edit(), Qt::Key_F3, step.Modifiers);
        EXPECT_EQ(std::make_pair(View->FindBar()->MatchLine(), View->FindBar()->MatchStart()),
                  std::make_pair(step.Line, step.Start));
    }
    // Enter in the bar finds the next one as well; F3 from the log too.
    QTest::keyClick(View->FindBar()->Edit(), Qt::Key_Return);
    EXPECT_EQ(View->FindBar()->MatchStart(), 9);
    QTest::keyClick(View, Qt::Key_F3);
    EXPECT_EQ(View->FindBar()->MatchLine(), 3);

    View->FindBar()->MatchCase()->setChecked(true);
    View->FindBar()->Edit()->setText("BETA");
    EXPECT_TRUE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), 3);
    EXPECT_TRUE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), 3) << "the only match, found again";
    View->FindBar()->Edit()->setText("delta");
    EXPECT_FALSE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), -1);

    // Escape closes the bar and gives the focus back to the log.
    View->FindBar()->Edit()->setFocus();
    QTest::keyClick(View->FindBar()->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(View->FindBarVisible());
    EXPECT_TRUE(View->hasFocus());
}

// A hit on the page as it follows (Enter in the bar, F3, the buttons) holds the page there:
// the lines that come next leave the hit where it was found.
struct TFindKey {
    const char* Name;
    void (*Press)(TLogListTm& view);
};

class LogListTmFindHolds : public ViewFixture, public ::testing::WithParamInterface<TFindKey> {};

TEST_P(LogListTmFindHolds, AHitAlreadyOnThePage) {
    SetClientSize(300, 10 * View->LineHeight());
    AddNumbered(30);
    AddText("needle");
    AddNumbered(2, 30);
    Grab();
    ASSERT_TRUE(View->Following());
    View->ShowFindBar();
    View->FindBar()->Edit()->setText(QStringLiteral("needle"));
    GetParam().Press(*View);
    ASSERT_EQ(View->FindBar()->MatchLine(), 30);
    EXPECT_FALSE(View->Following());
    Grab();
    const int top = View->TopIndex();
    const int y = View->CaretY();
    const int below = View->LinesBelow();
    AddNumbered(20, 32);
    Grab();
    EXPECT_EQ(View->TopIndex(), top);
    EXPECT_EQ(View->CaretY(), y);
    EXPECT_LE(top, 30);
    EXPECT_GE(View->CurrentLine(), 30);
    EXPECT_EQ(View->LinesBelow(), below + 20);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LogListTmFindHolds,
    ::testing::Values(
        TFindKey{"EnterInTheBar",
                 [](TLogListTm& view) { QTest::keyClick(view.FindBar()->Edit(), Qt::Key_Return); }},
        TFindKey{"F3InTheBar",
                 [](TLogListTm& view) { QTest::keyClick(view.FindBar()->Edit(), Qt::Key_F3); }},
        TFindKey{"F3InTheLog", [](TLogListTm& view) { QTest::keyClick(&view, Qt::Key_F3); }},
        TFindKey{"NextButton", [](TLogListTm& view) { view.FindBar()->NextButton()->click(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LogListTmReading, FindSearchesTheDecodedTextMovesTheViewAndMarksTheMatch) {
    TenLinePage(0);
    for (int i = 0; i < 200; ++i) {
        if (i == 40) {
            const std::string korean = View->CodePage().FromUtf8(" 인사 안녕");
            const std::string_view texts[] = {"Ab", korean};
            const TColor colors[] = {clBlack};
            View->AddLine(colors, texts);
        } else {
            AddText("line " + std::to_string(i));
        }
    }
    Grab();
    ASSERT_EQ(View->CurrentLine(), 199);
    View->ShowFindBar();
    View->FindBar()->Edit()->setText(QString::fromUtf8("B 인사"));
    ASSERT_TRUE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), 40);
    // Characters, not bytes: "Ab 인사" has the match at 1, four characters long.
    EXPECT_EQ(View->FindBar()->MatchStart(), 1);
    EXPECT_EQ(View->FindBar()->MatchLength(), 4);
    EXPECT_FALSE(View->Following());
    const QImage image = Grab();
    EXPECT_GT(40, View->TopIndex());
    EXPECT_LE(40, View->CurrentLine());
    // The match's cells are marked, from "b" on; "A" before it is not.
    const int lh = View->LineHeight();
    // The find bar took its height from the page: a full page's first row is cut at the top.
    const int remainder = View->ClientHeight() % lh;
    const int y = (remainder > 0 ? remainder - lh : 0) + (40 - View->TopIndex()) * lh;
    const int matchLeft = 3 + Advance(QStringLiteral("A"));
    const TColor mark = RGBColor(0xFF, 0xD7, 0x00);
    auto marked = [&](int left, int right, int top) {
        int n = 0;
        for (int x = left; x < right; ++x)
            for (int dy = 0; dy < lh; ++dy)
                n += PixelColor(image, x, top + dy) == mark;
        return n;
    };
    EXPECT_EQ(marked(0, matchLeft, y), 0);
    EXPECT_GT(marked(matchLeft, matchLeft + Advance(QStringLiteral("b")), y), 0);
    // Other rows have no mark.
    EXPECT_EQ(marked(0, View->ClientWidth(), y - lh), 0);
}

// The find and filter bars' buttons stay clear of the log's vertical scroll bar at every width,
// one bar shown or both: a bar spans the lines only, and its close button is the one under the
// mouse there.
struct TBarCase {
    const char* Name;
    bool Find;
    bool Filter;
};

class LogListTmBars : public ViewFixture, public ::testing::WithParamInterface<TBarCase> {};

TEST_P(LogListTmBars, CloseButtonIsNotUnderTheScrollBar) {
    View->SetScrollBars(TScrollStyle::ssBoth);
    AddNumbered(200);
    if (GetParam().Filter)
        View->ShowFilterBar();
    if (GetParam().Find)
        View->ShowFindBar();
    std::vector<QToolButton*> closes;
    if (GetParam().Filter)
        closes.push_back(View->FilterBar()->CloseButton());
    if (GetParam().Find)
        closes.push_back(View->FindBar()->CloseButton());
    for (int width : {220, 300, 400, 700}) {
        SCOPED_TRACE(width);
        View->setGeometry(0, 0, width, 200);
        Grab(); // the paint sets the bars' ranges; the vertical one shows
        QCoreApplication::processEvents();
        QScrollBar* bar = View->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        for (QToolButton* close : closes) {
            ASSERT_TRUE(close->isVisible());
            const QRect closeRect(close->mapTo(View, QPoint(0, 0)), close->size());
            const QRect barRect(bar->mapTo(View, QPoint(0, 0)), bar->size());
            EXPECT_FALSE(closeRect.intersects(barRect))
                << "close " << closeRect.x() << "+" << closeRect.width() << ", bar " << barRect.x();
            EXPECT_EQ(View->childAt(closeRect.center()), close);
            EXPECT_LE(closeRect.right(),
                      View->viewport()->mapTo(View, QPoint(0, 0)).x() + View->viewport()->width());
        }
    }
    // A click on each closes its bar.
    for (QToolButton* close : closes)
        QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(View->FindBarVisible());
    EXPECT_FALSE(View->FilterBar()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Bars, LogListTmBars,
                         ::testing::Values(TBarCase{"Find", true, false},
                                           TBarCase{"Filter", false, true},
                                           TBarCase{"FilterAndFind", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every control of the log view's own says what it does when the mouse rests on it.
TEST_F(LogListTmReading, OwnControlsHaveTooltips) {
    TLogFindBar* bar = View->FindBar();
    for (QWidget* control : std::initializer_list<QWidget*>{
             bar->Edit(), bar->MatchCase(), bar->PreviousButton(), bar->NextButton(),
             bar->CloseButton(), View->NewLinesIndicator()})
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->metaObject()->className();
    EXPECT_NE(bar->PreviousButton()->toolTip().indexOf(QStringLiteral("Shift+F3")), -1);
    EXPECT_NE(bar->NextButton()->toolTip().indexOf(QStringLiteral("F3")), -1);
    EXPECT_NE(View->NewLinesIndicator()->toolTip().indexOf(QStringLiteral("Ctrl+End")), -1);
}

// --- Save and the time stamps ---

class LogListTmSave : public LogListTmReading {
protected:
    void SetUp() override {
        LogListTmReading::SetUp();
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        LogListTmReading::TearDown();
    }
    void AddAt(std::int64_t timeUs, std::string_view a, std::string_view b = {}) {
        TLineInfo info;
        info.TimeUs = timeUs;
        const TColor colors[] = {clBlack};
        std::vector<std::string_view> texts{a};
        if (!b.empty())
            texts.push_back(b);
        View->AddEntry(info, colors, texts);
    }
};

TEST_F(LogListTmSave, SavesEveryKeptLineWithItsCaptureTimeInUtf8) {
    View->SetMaxCount(3);
    AddAt(kSampleUs - 1000000, "evicted");
    AddAt(kSampleUs, "first");
    AddAt(kSampleUs + 1500, View->CodePage().FromUtf8("무르멜(7)"),
          View->CodePage().FromUtf8(" : 안녕"));
    AddAt(kSampleUs + 60000000, "");
    QTemporaryDir dir;
    const QString path = dir.filePath("chat.log");
    QString error;
    ASSERT_TRUE(View->SaveToFile(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "2026-12-22 05:12:09.123 first\n"
                                            "2026-12-22 05:12:09.124 무르멜(7) : 안녕\n"
                                            "2026-12-22 05:13:09.123 \n");
    // A file that cannot be written says why and leaves nothing behind.
    EXPECT_FALSE(View->SaveToFile(dir.filePath("missing/chat.log"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/chat.log")));
}

TEST_F(LogListTmSave, AddLineWithoutATimeIsStampedWithTheTimeOfTheAdd) {
    const std::int64_t before = NowUs();
    AddText("now");
    const std::int64_t after = NowUs();
    std::scoped_lock lock(View->Items());
    EXPECT_GE(View->Items().GetTimeUs(0), before);
    EXPECT_LE(View->Items().GetTimeUs(0), after);
}

TEST_F(LogListTmSave, TimeStampColumnIsOffByDefaultAndShiftsTheTextWhenOn) {
    TenLinePage(0);
    AddAt(NowUs(), "text"); // today: the time of day alone
    Grab();
    const int plain = View->MaxWidth();
    EXPECT_FALSE(View->ShowTimes());
    EXPECT_EQ(View->TimeColumnWidth(), 0);
    View->ContextMenu()->TimeStampsAction()->trigger();
    EXPECT_TRUE(View->ShowTimes());
    const QImage image = Grab();
    EXPECT_EQ(View->TimeColumnWidth(), Advance(QStringLiteral("05:12:09.123")) + View->CharWidth());
    EXPECT_EQ(View->MaxWidth(), plain + View->TimeColumnWidth());
    // The time is drawn in gray at the left; the text starts after the column.
    bool gray = false;
    for (int x = 0; x < View->TimeColumnWidth(); ++x)
        for (int y = 0; y < View->LineHeight(); ++y)
            gray = gray || PixelColor(image, x, y) == RGBColor(0x80, 0x80, 0x80);
    EXPECT_TRUE(gray);
}

// A line of another day shows its date in the column, which is wide enough for it while such a
// line is on the page; a copy holds the same text.
TEST_F(LogListTmSave, TimeColumnShowsTheDateOfALineFromAnotherDay) {
    TenLinePage(0);
    View->SetShowTimes(true);
    const std::int64_t now = NowUs();
    const std::int64_t old = now - 3 * 24 * 3'600'000'000LL;
    AddAt(old, "old");
    for (int i = 0; i < 20; ++i)
        AddAt(now, "line " + std::to_string(i));
    const int narrow = Advance(QStringLiteral("05:12:09.123")) + View->CharWidth();
    const int wide = Advance(QStringLiteral("2026-12-22 05:12:09.123")) + View->CharWidth();
    Grab();
    EXPECT_EQ(View->TimeColumnWidth(), narrow) << "only today's lines on the page";

    QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier);
    const QImage image = Grab();
    ASSERT_EQ(View->TopIndex(), 0);
    EXPECT_EQ(View->TimeColumnWidth(), wide);
    // The first row's time is drawn past where the time of day alone would end.
    bool grayBeyond = false;
    for (int x = narrow; x < wide; ++x)
        for (int y = 0; y < View->LineHeight(); ++y)
            grayBeyond = grayBeyond || PixelColor(image, x, y) == RGBColor(0x80, 0x80, 0x80);
    EXPECT_TRUE(grayBeyond);

    View->SelectLines(0, 1);
    EXPECT_EQ(View->SelectedText(),
              LocalTimeText(old) + " old\n" + LocalTimeOfDayText(now) + " line 0\n");
}

// The save dialog never reads a file's contents for its icons: typing a name that reaches
// /proc/kmsg (a read there waits for the next kernel message) must not hang the window. A
// watchdog ends the test with a clear failure if the dialog does not come back.
TEST_F(LogListTmReading, SaveDialogDoesNotReadFilesToShowThem) {
    if (::access("/proc/kmsg", R_OK) != 0)
        GTEST_SKIP() << "/proc/kmsg is not readable here (not root)";
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
            std::fputs("FAIL: the save dialog hangs over /proc/kmsg\n", stderr);
            std::abort();
        }
    });
    bool answered = false;
    bool listed = false;
    bool completed = false;
    bool plainIcons = false;
    QTimer::singleShot(0, View, [&] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000))
            return;
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        plainIcons = dynamic_cast<const TPlainFileIconProvider*>(dialog->iconProvider()) != nullptr;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (name && model) {
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("/proc/km"));
            // The dialog lists /proc for its completer, kmsg among the names, with icons.
            listed = QTest::qWaitFor(
                [&] {
                    const QModelIndex proc = model->index(QStringLiteral("/proc"));
                    return model->index(QStringLiteral("/proc/kmsg")).isValid() &&
                           model->rowCount(proc) > 0;
                },
                5000);
            const QModelIndex kmsg = model->index(QStringLiteral("/proc/kmsg"));
            model->data(kmsg, Qt::DecorationRole);
            model->data(model->index(kmsg.row(), 2, kmsg.parent()), Qt::DisplayRole); // type
            QTest::keyClicks(name, QStringLiteral("sg"));
            // The completer takes the whole name, and what the typing posted (its look-up of
            // the name, the repaints with icons) has run once a call queued after it runs:
            // where a read of the file for its icon would hang.
            QCompleter* completer = name->completer();
            bool drained = false;
            completed =
                completer &&
                QTest::qWaitFor(
                    [&] { return completer->completionPrefix() == QStringLiteral("kmsg"); }, 5000);
            QMetaObject::invokeMethod(
                dialog, [&drained] { drained = true; }, Qt::QueuedConnection);
            completed = QTest::qWaitFor([&drained] { return drained; }, 5000) && completed;
        }
        answered = true;
        dialog->reject();
    });
    View->SaveAs();
    {
        std::scoped_lock lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_TRUE(answered) << "no save dialog";
    EXPECT_TRUE(listed) << "the dialog did not list /proc";
    EXPECT_TRUE(completed) << "the dialog did not take the name /proc/kmsg";
    EXPECT_TRUE(plainIcons) << "the dialog uses an icon provider that may read files";
}

// --- Context menu ---

TEST_F(LogListTmReading, ContextMenuCopiesSelectsClearsAndSwitches) {
    TenLinePage(5);
    QMenu* menu = View->ContextMenu();
    auto action = [&](const char* text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(text))
                return a;
        ADD_FAILURE() << "no menu entry " << text;
        return nullptr;
    };
    for (const char* entry :
         {"Copy", "Select all", "Find...", "Save as...", "Clear", "Time stamps", "Lines kept..."})
        action(entry);
    QSignalSpy options(View, &TLogListTm::OptionsChanged);
    action("Select all")->trigger();
    action("Copy")->trigger();
    EXPECT_EQ(Clipboard(), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    action("Time stamps")->trigger();
    EXPECT_TRUE(View->ShowTimes());
    EXPECT_EQ(options.count(), 1);
    QTest::keyClick(View, Qt::Key_Up); // no page to scroll: stays following
    QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier);
    action("Clear")->trigger();
    EXPECT_EQ(View->Items().Count(), 0);
    EXPECT_TRUE(View->Following());
    EXPECT_FALSE(View->HasSelection());
    AddText("after clear");
    EXPECT_EQ(CurrentText(), "after clear");
}

// The context menu's "Lines kept..." asks in a dialog, typed into as a user does: a count up to
// 32767 is taken, a larger one is refused by the box itself, and Cancel changes nothing.
TEST_F(LogListTmReading, LinesKeptDialogTakesUpTo32767AndRefusesMore) {
    View->SetMaxCount(1000);
    QAction* linesKept = nullptr;
    for (QAction* a : View->ContextMenu()->actions())
        if (a->text() == QStringLiteral("Lines kept..."))
            linesKept = a;
    ASSERT_NE(linesKept, nullptr);
    QSignalSpy options(View, &TLogListTm::OptionsChanged);

    struct TCase {
        const char* Typed;
        bool Accept;
        int Shown; // what the box holds after the typing
        int Kept;  // MaxCount afterwards
    };
    const TCase cases[] = {
        {"20000", true, 20000, 20000}, {"32767", true, 32767, 32767},
        {"40000", true, 4000, 4000}, // the box takes no digit that leads past 32767
        {"99999", true, 9999, 9999}, // likewise
        {"0", true, 9999, 9999},     // below 1: refused, the count shown at the start stays
        {"500", false, 500, 9999},   // Cancel: nothing changes
    };
    int changes = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        int shown = -1;
        bool answered = false;
        // The dialog runs its own loop; it is answered from inside that loop.
        QTimer::singleShot(0, View, [&] {
            if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000))
                return;
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto* box = dialog->findChild<QSpinBox*>();
            if (!box)
                return;
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(c.Typed));
            box->interpretText();
            shown = box->value();
            answered = true;
            if (c.Accept)
                dialog->accept();
            else
                dialog->reject();
        });
        linesKept->trigger();
        ASSERT_TRUE(answered) << "no dialog with a number box";
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(View->MaxCount(), c.Kept);
        changes += c.Accept ? 1 : 0;
        EXPECT_EQ(options.count(), changes);
    }
}

// --- Long segments ---

TEST_F(LogListTmReading, LongDoubleByteSegmentIsCutBeforeACharacterNotInside) {
    SetClientSize(300, 40);
    // "x" and 2,500 two-byte characters: byte 4096 is the first half of a character.
    std::string korean = "x";
    for (int i = 0; i < 2500; ++i)
        korean += "\xB0\xA1";
    AddText(korean);
    Grab();
    const TCodePage& cp = View->CodePage();
    const QString kept = QString::fromStdU16String(cp.ToUtf16(korean.substr(0, 4095)));
    const QString split = QString::fromStdU16String(cp.ToUtf16(korean.substr(0, 4096)));
    ASSERT_TRUE(split.endsWith(QChar(0xFFFD)));
    ASSERT_NE(Advance(kept), Advance(split));
    EXPECT_EQ(View->MaxWidth(), Advance(kept) + 1 + View->CharWidth() + 7);
}

} // namespace
} // namespace murmel::testing

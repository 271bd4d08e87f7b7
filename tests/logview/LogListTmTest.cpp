// The log view's model: adding lines, eviction with its event, the line limit, line numbers,
// the repaint timer and its pace, the paint's re-entry guard, replacing and clearing the lines.
#include "ViewFixture.h"

#include "logview/ColorQt.h"

#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <climits>
#include <stdexcept>

namespace murmel::testing {
namespace {

using namespace std::string_view_literals;

using LogListTm = ViewFixture;

TEST_F(LogListTm, StartsWithTheModelsInitialValues) {
    TLogListTm fresh;
    EXPECT_EQ(fresh.MaxCount(), 500);
    EXPECT_EQ(fresh.DrawTime(), 100);
    EXPECT_FALSE(fresh.IsLineNumber());
    EXPECT_EQ(fresh.CurrentLine(), -1);
    EXPECT_TRUE(fresh.Dirty());
    EXPECT_EQ(fresh.MaxSegmentChars(), 4096);
    EXPECT_EQ(fresh.ScrollBars(), TScrollStyle::ssBoth);
    EXPECT_EQ(fresh.BorderStyle(), TBorderStyle::bsSingle);
    EXPECT_TRUE(fresh.TabStop());
    EXPECT_EQ(fresh.Color(), clWindow);
    EXPECT_EQ(fresh.size(), QSize(100, 100));
    EXPECT_TRUE(fresh.DrawTimerActive());
    // The line number is drawn in the inverse of the window color, on the window color.
    EXPECT_EQ(fresh.LineNumberBackColor(), clWindow);
    EXPECT_EQ(fresh.LineNumberColor(), ~FromQColor(fresh.ResolveColor(clWindow)) & 0xFFFFFFu);
    EXPECT_EQ(fresh.Items().Count(), 0);
}

TEST_F(LogListTm, FullStoreEvictsTheOldestLineAfterTheEvent) {
    View->SetMaxCount(3);
    int events = 0;
    std::vector<std::string> seenInEvent;
    View->SetOnLogListMaxCount([&](TLogListTm* sender) {
        EXPECT_EQ(sender, View);
        ++events;
        // Still before the removal, with the lock held (it is recursive).
        seenInEvent.push_back(SegmentText(0, 0));
        EXPECT_EQ(sender->Items().Count(), 3);
    });
    EXPECT_EQ(AddText("A"), 0);
    EXPECT_EQ(AddText("B"), 1);
    EXPECT_EQ(AddText("C"), 2);
    EXPECT_EQ(events, 0);

    EXPECT_EQ(AddText("D"), 2);
    EXPECT_EQ(events, 1);
    ASSERT_EQ(View->Items().Count(), 3);
    EXPECT_EQ(SegmentText(0, 0), "B");
    EXPECT_EQ(SegmentText(1, 0), "C");
    EXPECT_EQ(SegmentText(2, 0), "D");
    EXPECT_EQ(View->CurrentLine(), 2);

    for (auto text : {"E"sv, "F"sv, "G"sv}) {
        EXPECT_EQ(AddText(text), 2);
        EXPECT_EQ(View->Items().Count(), 3);
    }
    EXPECT_EQ(events, 4);
    EXPECT_EQ(seenInEvent, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(SegmentText(0, 0), "E");
}

TEST_F(LogListTm, FailingEventIsSwallowedAndTheAddStopsThere) {
    View->SetMaxCount(2);
    AddText("A");
    AddText("B");
    View->SetOnLogListMaxCount([](TLogListTm*) { throw std::runtime_error("handler failed"); });
    EXPECT_EQ(AddText("C"), -1);
    // Nothing after the failure ran: no eviction, no new line, the counter did not advance.
    EXPECT_EQ(View->Items().Count(), 2);
    EXPECT_EQ(SegmentText(0, 0), "A");
    EXPECT_EQ(SegmentText(1, 0), "B");
    EXPECT_EQ(View->LineCounter(), 2);
    // The lock was released: another thread can add.
    View->SetOnLogListMaxCount(nullptr);
    int fromOther = -2;
    std::thread other([&] { fromOther = AddText("C"); });
    other.join();
    EXPECT_EQ(fromOther, 1);
}

struct TClampCase {
    const char* Name;
    int Written, Read;
};

class LogListTmMaxCount : public ViewFixture, public ::testing::WithParamInterface<TClampCase> {};

TEST_P(LogListTmMaxCount, IsClampedTo1Through32767) {
    View->SetMaxCount(GetParam().Written);
    EXPECT_EQ(View->MaxCount(), GetParam().Read) << "written " << GetParam().Written;
}

INSTANTIATE_TEST_SUITE_P(Values, LogListTmMaxCount,
                         ::testing::Values(TClampCase{"Zero", 0, 1}, TClampCase{"Negative", -5, 1},
                                           TClampCase{"IntMin", INT_MIN, 1},
                                           TClampCase{"One", 1, 1},
                                           TClampCase{"Thousand", 1000, 1000},
                                           TClampCase{"Largest", 32767, 32767},
                                           TClampCase{"OneBeyond", 32768, 32767},
                                           TClampCase{"HundredThousand", 100000, 32767},
                                           TClampCase{"IntMax", INT_MAX, 32767}),
                         [](const auto& info) { return std::string(info.param.Name); });

// "632/50 lines" must not stay: a lower limit drops the oldest lines at once, and they count as
// evicted; the view still ends with the newest line, and adds evict one line each again.
TEST_F(LogListTm, LoweringMaxCountDropsTheOldestLinesAtOnce) {
    View->SetMaxCount(1000);
    AddNumbered(632);
    Grab();
    const std::int64_t evictedBefore = View->EvictedCount();
    View->SetMaxCount(50);
    EXPECT_EQ(View->Items().Count(), 50);
    EXPECT_EQ(View->EvictedCount() - evictedBefore, 632 - 50);
    EXPECT_EQ(SegmentText(0, 0), "line 582");
    EXPECT_EQ(View->CurrentLine(), 49);
    EXPECT_TRUE(View->Following());
    EXPECT_TRUE(View->Dirty());
    Grab();
    EXPECT_EQ(View->TopIndex(), 50 - View->LinesPerPage());
    int events = 0;
    View->SetOnLogListMaxCount([&](TLogListTm*) { ++events; });
    EXPECT_EQ(AddText("new"), 49);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(SegmentText(0, 0), "line 583");
    // Raising it again brings nothing back and drops nothing.
    View->SetMaxCount(1000);
    EXPECT_EQ(View->Items().Count(), 50);
}

// A held page and a selection keep their lines through the trim, while those lines are left.
TEST_F(LogListTm, LoweringMaxCountKeepsTheHeldLineAndTheSelection) {
    View->SetMaxCount(1000);
    AddNumbered(200);
    Grab();
    View->WMVScroll(SB_THUMBPOSITION, 180);
    View->SelectLines(185, 186);
    ASSERT_FALSE(View->Following());
    View->SetMaxCount(50);
    EXPECT_FALSE(View->Following());
    EXPECT_EQ(View->CurrentLine(), 30) << "line 180, now at index 30";
    EXPECT_EQ(View->SelectedText(), "line 185\nline 186\n");
}

TEST_F(LogListTm, LineNumbersCountEveryAddAndNeverRestart) {
    View->SetMaxCount(2);
    View->SetIsLineNumber(true);
    AddText("first", clBlue);
    AddText("second", clBlue);
    EXPECT_EQ(SegmentText(0, 0), "0 : ");
    EXPECT_EQ(SegmentText(0, 1), "first");
    EXPECT_EQ(SegmentText(1, 0), "1 : ");

    View->SetIsLineNumber(false);
    for (int i = 0; i < 3; ++i)
        AddText("plain");
    {
        std::scoped_lock lock(View->Items());
        EXPECT_EQ(View->Items().GetSegmentCount(1), 1);
    }
    View->SetIsLineNumber(true);
    // A later Color does not change the number's colors, taken once at construction.
    View->SetColor(0x123456);
    AddText("numbered again", clBlue);
    std::scoped_lock lock(View->Items());
    TStringListColor& items = View->Items();
    ASSERT_EQ(items.GetSegmentCount(1), 2);
    EXPECT_EQ(items.GetSegmentText(1, 0), "5 : ");
    EXPECT_EQ(items.GetTextColor(1, 0), View->LineNumberColor());
    EXPECT_EQ(items.GetBackColor(1, 0), View->LineNumberBackColor());
    EXPECT_EQ(items.GetTextColor(1, 1), clBlue);
    EXPECT_EQ(items.GetBackColor(1, 1), 0x123456u);
    EXPECT_EQ(View->LineCounter(), 6);
}

TEST_F(LogListTm, ShortColorListsLendTheirLastEntry) {
    const TColor text[] = {clBlue};
    const TColor back[] = {0x0000FF, 0x00FF00};
    const std::string_view texts[] = {"a", "b", "c"};
    View->SetColor(0x00FFFF);
    ASSERT_EQ(View->AddLine(text, texts), 0);
    ASSERT_EQ(View->AddLineWithBackColors(text, back, texts), 1);
    const TColor moreColors[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(View->AddLineWithBackColors(moreColors, moreColors, texts), 2);

    std::scoped_lock lock(View->Items());
    TStringListColor& items = View->Items();
    for (int segment = 0; segment < 3; ++segment) {
        EXPECT_EQ(items.GetTextColor(0, segment), clBlue);
        EXPECT_EQ(items.GetBackColor(0, segment), 0x00FFFFu);
        EXPECT_EQ(items.GetTextColor(1, segment), clBlue);
    }
    EXPECT_EQ(items.GetBackColor(1, 0), 0x0000FFu);
    EXPECT_EQ(items.GetBackColor(1, 1), 0x00FF00u);
    EXPECT_EQ(items.GetBackColor(1, 2), 0x00FF00u);
    // Entries beyond the texts are not used.
    EXPECT_EQ(items.GetSegmentCount(2), 3);
    EXPECT_EQ(items.GetTextColor(2, 2), 3u);
}

TEST_F(LogListTm, AddWithoutColorsForItsTextsIsRefusedBeforeAnythingChanges) {
    View->SetMaxCount(1);
    AddText("kept");
    int events = 0;
    View->SetOnLogListMaxCount([&](TLogListTm*) { ++events; });
    const std::string_view texts[] = {"x"};
    const TColor colors[] = {clBlue};
    EXPECT_EQ(View->AddLine({}, texts), -1);
    EXPECT_EQ(View->AddLineWithBackColors(colors, {}, texts), -1);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(SegmentText(0, 0), "kept");
    EXPECT_EQ(View->LineCounter(), 1);
    EXPECT_EQ(View->CurrentLine(), 0);
    // No texts need no colors: a line without segments.
    EXPECT_EQ(View->AddLine({}, {}), 0);
    std::scoped_lock lock(View->Items());
    EXPECT_EQ(View->Items().GetSegmentCount(0), 0);
}

TEST_F(LogListTm, ImplementsTheLineSink) {
    TLineSink& sink = *View;
    const TColor colors[] = {clBlue};
    const std::string_view texts[] = {"via sink"};
    EXPECT_EQ(sink.AddLine(colors, texts), 0);
    EXPECT_EQ(SegmentText(0, 0), "via sink");
}

struct TCeilDivCase {
    const char* Name;
    int A, B, Result;
};

class LogListTmCeilDiv : public ::testing::TestWithParam<TCeilDivCase> {};

TEST_P(LogListTmCeilDiv, RoundsUpAndTakesZeroAsOne) {
    const TCeilDivCase& c = GetParam();
    EXPECT_EQ(TLogListTm::CeilDiv(c.A, c.B), c.Result) << c.A << " / " << c.B;
}

INSTANTIATE_TEST_SUITE_P(Values, LogListTmCeilDiv,
                         ::testing::Values(TCeilDivCase{"RoundsUp", 10, 3, 4},
                                           TCeilDivCase{"Exact", 9, 3, 3},
                                           TCeilDivCase{"ZeroDividend", 0, 5, 0},
                                           TCeilDivCase{"ZeroDivisorTakenAsOne", 7, 0, 7},
                                           TCeilDivCase{"SmallerThanTheDivisor", 1, 15, 1},
                                           TCeilDivCase{"NegativeTowardZero", -7, 2, -3},
                                           TCeilDivCase{"Larger", 243, 14, 18}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LogListTm, MetricsFollowTheFont) {
    SetClientSize(200, 100);
    const QFontMetrics metrics(View->font());
    EXPECT_EQ(View->LineHeight(), metrics.height());
    EXPECT_EQ(View->CharWidth(), metrics.horizontalAdvance(QLatin1Char('X')));
    EXPECT_EQ(View->LinesPerPage(), TLogListTm::CeilDiv(100, metrics.height()));

    QFont bigger = TestFont();
    bigger.setPixelSize(24);
    View->setFont(bigger);
    EXPECT_EQ(View->LineHeight(), QFontMetrics(bigger).height());
    EXPECT_GT(View->LineHeight(), metrics.height());
    EXPECT_EQ(View->LinesPerPage(), TLogListTm::CeilDiv(100, View->LineHeight()));
    EXPECT_TRUE(View->Dirty());
}

// Counts the paints that draw, through OnAfterPaint.
struct TPaintCounter {
    explicit TPaintCounter(TLogListTm* view) {
        view->SetOnAfterPaint([this](TLogListTm*, QPainter*) { ++Paints; });
    }
    int Paints = 0;
};

TEST_F(LogListTm, BurstOfAddsCostsOneRepaint) {
    SetClientSize(200, 100);
    View->SetDrawTime(-1);
    QCoreApplication::processEvents();
    TPaintCounter counter(View);
    for (int i = 0; i < 50; ++i)
        AddText("burst");
    EXPECT_TRUE(View->Dirty());
    View->DrawTimerTick();
    EXPECT_FALSE(View->Dirty());
    View->DrawTimerTick(); // nothing changed since
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Paints, 1);
    EXPECT_EQ(View->TopIndex(), 50 - View->LinesPerPage());
}

TEST_F(LogListTm, NegativeDrawTimeStopsTimedRepaintsUntilAPositiveOne) {
    SetClientSize(200, 100);
    View->SetDrawTime(-1);
    EXPECT_EQ(View->DrawTime(), -1);
    EXPECT_FALSE(View->DrawTimerActive());
    QCoreApplication::processEvents();
    TPaintCounter counter(View);

    AddNumbered(30);
    EXPECT_TRUE(View->Dirty());
    // A timer of three of the default pace's intervals, started after the view's would have
    // been: the view's ticks, were they still coming, come first (timers fire in the order they
    // expire), however slowly the machine runs.
    bool later = false;
    QTimer::singleShot(3 * 100, [&later] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 10000));
    QCoreApplication::sendPostedEvents(); // a paint a tick would have asked for
    EXPECT_EQ(counter.Paints, 0);
    EXPECT_TRUE(View->Dirty());

    View->SetDrawTime(100);
    EXPECT_TRUE(View->DrawTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Paints > 0; }, 2000));
    EXPECT_FALSE(View->Dirty());
    // The backlog: the page ends with the newest line.
    EXPECT_EQ(View->TopIndex(), 30 - View->LinesPerPage());
}

TEST_F(LogListTm, DrawTimeZeroStopsTheTimerAndTheSameValueChangesNothing) {
    View->SetDrawTime(0);
    EXPECT_EQ(View->DrawTime(), 0);
    EXPECT_FALSE(View->DrawTimerActive());
    View->SetDrawTime(250);
    EXPECT_TRUE(View->DrawTimerActive());
    View->SetDrawTime(250);
    EXPECT_TRUE(View->DrawTimerActive());
    View->SetDrawTime(-3);
    EXPECT_FALSE(View->DrawTimerActive());
}

TEST_F(LogListTm, PaintStartedInsideAPaintDrawsNothing) {
    SetClientSize(200, 100);
    AddText("outer", clBlue);
    int afterPaints = 0;
    bool innerRan = false;
    QImage inner(200, 100, QImage::Format_RGB32);
    inner.fill(Qt::magenta);
    View->SetOnAfterPaint([&](TLogListTm* sender, QPainter* canvas) {
        ++afterPaints;
        EXPECT_NE(canvas, nullptr);
        EXPECT_TRUE(sender->Painting());
        if (innerRan)
            return;
        innerRan = true;
        QPainter painter(&inner);
        sender->Paint(painter);
    });
    QCoreApplication::processEvents(); // no paint of its own pending
    afterPaints = 0;
    View->viewport()->grab();
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(afterPaints, 1);
    EXPECT_FALSE(View->Painting());
    // Not one pixel of the inner canvas was touched.
    for (int y = 0; y < inner.height(); ++y)
        for (int x = 0; x < inner.width(); ++x)
            ASSERT_EQ(inner.pixel(x, y), QColor(Qt::magenta).rgb()) << x << "," << y;
    // And the guard is released: the next paint draws.
    View->viewport()->grab();
    EXPECT_EQ(afterPaints, 2);
}

TEST_F(LogListTm, ClearLinesRemovesTheLinesAndKeepsTheRest) {
    SetClientSize(200, 100);
    AddNumbered(20);
    Grab();
    const int maxWidth = View->MaxWidth();
    View->ClearLines();
    EXPECT_EQ(View->Items().Count(), 0);
    EXPECT_EQ(View->CurrentLine(), 19);
    EXPECT_EQ(View->MaxWidth(), maxWidth);
    EXPECT_EQ(View->LineCounter(), 20);
    Grab(); // a stale current line past the lines paints only the background
    EXPECT_EQ(AddText("again"), 0);
    EXPECT_EQ(View->CurrentLine(), 0);
}

TEST_F(LogListTm, ItemsCanBeReplacedByAnotherStoresLines) {
    AddNumbered(5);
    TStringListColor other;
    const std::string_view texts[] = {"other 0"};
    const TColor colors[] = {clBlue};
    other.AddColorItem(texts, colors, colors);
    other.AddColorItem(texts, colors, colors);
    View->DrawTimerTick();
    View->SetItems(other);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(View->Items().Count(), 2);
    EXPECT_EQ(SegmentText(1, 0), "other 0");
    EXPECT_EQ(View->CurrentLine(), 1);
    EXPECT_TRUE(View->Dirty());
}

// The lines that SetItems replaces leave the front: a selection or a find match held on them
// points at none of the new lines, however many came in their place.
TEST_F(LogListTm, ReplacedLinesTakeTheirSelectionAndMatchAlong) {
    AddNumbered(10);
    View->SelectLines(5, 6);
    View->FindBar()->Edit()->setText("line 6");
    ASSERT_TRUE(View->FindNext());
    ASSERT_EQ(View->FindBar()->MatchLine(), 6);
    const std::int64_t removedBefore = View->Items().RemovedFront();

    TStringListColor other;
    const TColor colors[] = {clBlue};
    for (const std::string_view text : {"new 0", "new 1", "new 2", "new 3"}) {
        const std::string_view texts[] = {text};
        other.AddColorItem(texts, colors, colors);
    }
    View->SetItems(other);
    ASSERT_EQ(View->Items().Count(), 4);
    EXPECT_EQ(View->Items().RemovedFront(), removedBefore + 10);
    EXPECT_FALSE(View->HasSelection());
    EXPECT_EQ(View->FindBar()->MatchLine(), -1);
    // The new lines are selected and found as usual.
    View->SelectLines(0, 1);
    EXPECT_EQ(View->SelectedText(), "new 0\nnew 1\n");
    View->FindBar()->Edit()->setText("new 2");
    ASSERT_TRUE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), 2);
}

struct TColorCase {
    const char* Name;
    TColor Color;
    QColor Expected;
};

QPalette DistinctPalette() {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Button, QColor(7, 8, 9));
    return palette;
}

class LogListTmColors : public ::testing::TestWithParam<TColorCase> {};

TEST_P(LogListTmColors, ResolveThroughThePalette) {
    EXPECT_EQ(ToQColor(GetParam().Color, DistinctPalette()), GetParam().Expected)
        << std::hex << GetParam().Color;
}

INSTANTIATE_TEST_SUITE_P(
    Values, LogListTmColors,
    ::testing::Values(TColorCase{"Window", clWindow, QColor(1, 2, 3)},
                      TColorCase{"WindowText", clWindowText, QColor(4, 5, 6)},
                      TColorCase{"BtnFace", clBtnFace, QColor(7, 8, 9)},
                      TColorCase{"Blue", clBlue, QColor(0, 0, 255)},
                      TColorCase{"RgbInItsByteOrder", 0x00332211, QColor(0x11, 0x22, 0x33)},
                      // the unused high bits are no color
                      TColorCase{"HighBitsIgnored", 0x7F332211, QColor(0x11, 0x22, 0x33)},
                      TColorCase{"NoSuchSystemColor", clSystemColor | 200, QColor(0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LogListTm, SystemColorsResolveThroughTheViewsPalette) {
    EXPECT_EQ(FromQColor(QColor(0x11, 0x22, 0x33)), 0x00332211u);
    View->setPalette(DistinctPalette());
    EXPECT_EQ(View->ResolveColor(clWindow), QColor(1, 2, 3));
}

} // namespace
} // namespace murmel::testing

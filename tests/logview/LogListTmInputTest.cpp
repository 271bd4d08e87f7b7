// Scrolling, keys, the wheel, focus with the caret, clicks, resizing and the border, driven by
// real Qt events (key presses, wheel events, scroll-bar actions and mouse clicks).
#include "ViewFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <vector>

namespace murmel::testing {
namespace {

class LogListTmInput : public ViewFixture {
protected:
    void TearDown() override {
        QApplication::setCursorFlashTime(FlashTime);
        ViewFixture::TearDown();
    }

    // count lines on a view whose page holds exactly ten lines, painted once so the bar is set.
    void TenLinePage(int count) {
        View->SetScrollBars(TScrollStyle::ssVertical);
        View->setGeometry(0, 0, 400, 10 * View->LineHeight());
        ASSERT_EQ(View->LinesPerPage(), 10);
        AddNumbered(count);
        Grab();
    }

    // One line much wider than the client area, on a view with both bars, painted once.
    void WideLine() {
        View->SetScrollBars(TScrollStyle::ssBoth);
        View->setGeometry(0, 0, 200, 100);
        AddText(std::string(120, 'W'));
        Grab();
        ASSERT_GT(View->MaxWidth(), View->ClientWidth());
    }

    void GoToLine(int line) {
        View->WMVScroll(SB_THUMBPOSITION, line);
        ASSERT_EQ(View->CurrentLine(), line);
    }

    void GoToOffset(int offset) {
        View->WMHScroll(SB_THUMBPOSITION, offset);
        ASSERT_EQ(View->HorzOffset(), offset);
    }

    // Turns the wheel once over a widget of the view; returns whether the event was accepted.
    bool Wheel(int delta, QWidget* target = nullptr) {
        if (target == nullptr)
            target = View->viewport();
        const QPointF position(5, 5);
        QWheelEvent event(position, target->mapToGlobal(position), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // Clicks one part of a scroll bar (an arrow, the page area, the thumb) with the mouse.
    static void ClickBar(QScrollBar* bar, QStyle::SubControl part, int pageOffset = 0) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          BarPartRect(bar, part).center() + QPoint(0, pageOffset));
    }

    static QRect BarPartRect(QScrollBar* bar, QStyle::SubControl part) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        if (bar->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    }

    bool Focus() {
        Host->activateWindow();
        if (!QTest::qWaitForWindowActive(Host.get()))
            return false;
        View->setFocus(Qt::OtherFocusReason);
        return View->hasFocus();
    }

    const int FlashTime = QApplication::cursorFlashTime();
};

// --- Keys ---

struct TVertKeyCase {
    int Start;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Expected;
};

TEST_F(LogListTmInput, VerticalKeysMoveTheCurrentLineWithinTheLines) {
    TenLinePage(100);
    const TVertKeyCase cases[] = {
        {99, Qt::Key_PageUp, Qt::NoModifier, 89},
        {89, Qt::Key_Up, Qt::NoModifier, 88},
        {0, Qt::Key_Up, Qt::NoModifier, 0},
        {5, Qt::Key_PageUp, Qt::NoModifier, 0},
        {95, Qt::Key_PageDown, Qt::NoModifier, 99},
        {50, Qt::Key_PageDown, Qt::NoModifier, 60},
        {50, Qt::Key_Down, Qt::NoModifier, 51},
        {99, Qt::Key_Down, Qt::NoModifier, 99},
        // Ctrl and Alt are not looked at on these keys.
        {50, Qt::Key_Up, Qt::ControlModifier, 49},
        {50, Qt::Key_PageDown, Qt::AltModifier, 60},
        // Home and End scroll sideways; Ctrl+Home and Ctrl+End go to the oldest and the newest
        // line; other keys do nothing.
        {50, Qt::Key_Home, Qt::NoModifier, 50},
        {50, Qt::Key_End, Qt::AltModifier, 50},
        {50, Qt::Key_Home, Qt::ControlModifier, 0},
        {50, Qt::Key_End, Qt::ControlModifier, 99},
        {50, Qt::Key_A, Qt::NoModifier, 50},
    };
    for (const TVertKeyCase& c : cases) {
        GoToLine(c.Start);
        QTest::keyClick(View, c.Key, c.Modifiers);
        EXPECT_EQ(View->CurrentLine(), c.Expected) << "key " << c.Key << " at " << c.Start;
    }
    EXPECT_TRUE(Host->KeysReceived.empty());
}

TEST_F(LogListTmInput, WithLessThanAPageNothingScrollsVertically) {
    TenLinePage(9);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) {
        GoToLine(4);
        View->DrawTimerTick();
        QTest::keyClick(View, key);
        EXPECT_EQ(View->CurrentLine(), 4) << key;
        EXPECT_FALSE(View->Dirty()) << key;
    }
    for (int delta : {120, -120}) {
        EXPECT_TRUE(Wheel(delta));
        EXPECT_EQ(View->CurrentLine(), 4) << delta;
    }
}

struct THorzKeyCase {
    int Start; // -1: the horizontal limit
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Expected; // -1: the horizontal limit
};

TEST_F(LogListTmInput, HorizontalKeysMoveTheOffsetWithinTheWidestLine) {
    WideLine();
    const int limit = View->MaxWidth() - View->ClientWidth() + View->CharWidth();
    EXPECT_EQ(View->HorzLimit(), limit);
    const int step = View->CharWidth();
    const THorzKeyCase cases[] = {
        {0, Qt::Key_End, Qt::NoModifier, -1},
        {-1, Qt::Key_Right, Qt::NoModifier, -1},
        {-1, Qt::Key_Home, Qt::NoModifier, 0},
        {0, Qt::Key_Left, Qt::NoModifier, 0},
        {0, Qt::Key_Right, Qt::NoModifier, step},
        {3 * step, Qt::Key_Left, Qt::NoModifier, 2 * step},
        {1, Qt::Key_Left, Qt::NoModifier, 0},
        {-1, Qt::Key_Home, Qt::AltModifier, 0},
        {0, Qt::Key_End, Qt::AltModifier, -1},
    };
    for (const THorzKeyCase& c : cases) {
        GoToOffset(c.Start < 0 ? limit : c.Start);
        QTest::keyClick(View, c.Key, c.Modifiers);
        EXPECT_EQ(View->HorzOffset(), c.Expected < 0 ? limit : c.Expected)
            << "key " << c.Key << " at " << c.Start;
    }
}

TEST_F(LogListTmInput, WhenTheLinesFitNoKeyScrollsSideways) {
    View->SetScrollBars(TScrollStyle::ssBoth);
    View->setGeometry(0, 0, 300, 100);
    AddText("short");
    Grab();
    ASSERT_LT(View->MaxWidth(), View->ClientWidth());
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End}) {
        QTest::keyClick(View, key);
        EXPECT_EQ(View->HorzOffset(), 0) << key;
    }
    // A scroll request while the limit is negative leaves the offset at 0.
    ASSERT_LT(View->HorzLimit(), 0);
    for (int code : {SB_LINERIGHT, SB_PAGERIGHT, SB_RIGHT, SB_THUMBTRACK}) {
        View->WMHScroll(code, 40);
        EXPECT_EQ(View->HorzOffset(), 0) << code;
    }
    View->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(View->HorzOffset(), 0);
}

TEST_F(LogListTmInput, TabEnterAndEscapeKeepTheirMeaningForTheWindow) {
    auto* next = new QLineEdit(Host.get());
    next->setGeometry(0, 250, 100, 20);
    next->show();
    View->setGeometry(0, 0, 200, 100);
    QWidget::setTabOrder(View, next);
    ASSERT_TRUE(Focus());

    QTest::keyClick(View, Qt::Key_Return);
    QTest::keyClick(View, Qt::Key_Enter);
    QTest::keyClick(View, Qt::Key_Escape);
    QTest::keyClick(View, Qt::Key_Down); // stays with the view
    QTest::keyClick(View, Qt::Key_X);    // also ends at the view
    EXPECT_EQ(Host->KeysReceived,
              (std::vector<int>{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}));

    QTest::keyClick(View, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
}

// --- Scroll codes, by code and through the bars ---

TEST_F(LogListTmInput, VerticalScrollCodesAndTheirClamping) {
    TenLinePage(100);
    struct TCase {
        int Start, Code, Thumb, Expected;
    };
    const TCase cases[] = {
        {99, SB_PAGEUP, 0, 89},    {89, SB_LINEUP, 0, 88},     {50, SB_TOP, 0, 0},
        {0, SB_LINEUP, 0, 0},      {10, SB_BOTTOM, 0, 99},     {95, SB_PAGEDOWN, 0, 99},
        {3, SB_PAGEUP, 0, 0},      {7, SB_THUMBTRACK, 50, 50}, {7, SB_THUMBPOSITION, 500, 99},
        {7, SB_THUMBTRACK, -3, 0}, {7, SB_ENDSCROLL, 50, 7},   {7, 99, 50, 7},
    };
    for (const TCase& c : cases) {
        GoToLine(c.Start);
        View->DrawTimerTick();
        View->WMVScroll(c.Code, c.Thumb);
        EXPECT_EQ(View->CurrentLine(), c.Expected) << "code " << c.Code << " at " << c.Start;
        // Only the end of a scroll leaves the view clean.
        EXPECT_EQ(View->Dirty(), c.Code != SB_ENDSCROLL) << "code " << c.Code;
    }
}

TEST_F(LogListTmInput, VerticalScrollOnAnEmptyStoreKeepsNoCurrentLine) {
    View->SetScrollBars(TScrollStyle::ssVertical);
    View->setGeometry(0, 0, 300, 100);
    for (int code : {SB_LINEUP, SB_LINEDOWN, SB_PAGEDOWN, SB_TOP, SB_BOTTOM, SB_THUMBPOSITION}) {
        View->WMVScroll(code, 5);
        EXPECT_EQ(View->CurrentLine(), -1) << code;
    }
}

TEST_F(LogListTmInput, VerticalBarActionsBecomeScrollCodes) {
    TenLinePage(100);
    QScrollBar* bar = View->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    struct TCase {
        int Start;
        QAbstractSlider::SliderAction Action;
        int Expected;
    };
    const TCase cases[] = {
        {99, QAbstractSlider::SliderPageStepSub, 89},
        {89, QAbstractSlider::SliderSingleStepSub, 88},
        {0, QAbstractSlider::SliderSingleStepSub, 0},
        {95, QAbstractSlider::SliderPageStepAdd, 99},
        {40, QAbstractSlider::SliderSingleStepAdd, 41},
        {40, QAbstractSlider::SliderToMinimum, 0},
        {40, QAbstractSlider::SliderToMaximum, 99},
    };
    for (const TCase& c : cases) {
        GoToLine(c.Start);
        Grab(); // the bar follows the position at the next paint
        ASSERT_EQ(bar->value(), c.Start);
        bar->triggerAction(c.Action);
        EXPECT_EQ(View->CurrentLine(), c.Expected) << "action " << c.Action << " at " << c.Start;
        // The bar lands where the view went.
        EXPECT_EQ(bar->value(), c.Expected) << "action " << c.Action;
    }
}

TEST_F(LogListTmInput, MouseOnTheVerticalBarScrollsTheView) {
    TenLinePage(100);
    QScrollBar* bar = View->verticalScrollBar();
    GoToLine(50);
    Grab();
    ClickBar(bar, QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(View->CurrentLine(), 49);
    Grab();
    ClickBar(bar, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(View->CurrentLine(), 50);
    Grab();
    // The page area below the thumb: one page down.
    const QRect below = BarPartRect(bar, QStyle::SC_ScrollBarAddPage);
    ASSERT_GT(below.height(), 2);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, below.center());
    EXPECT_EQ(View->CurrentLine(), 60);
    // Releasing the mouse ended the scroll, which leaves the view as it is.
    View->DrawTimerTick();
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, below.center());
    EXPECT_FALSE(View->Dirty());
}

TEST_F(LogListTmInput, DraggingTheThumbMovesThePageWithIt) {
    TenLinePage(100);
    QScrollBar* bar = View->verticalScrollBar();
    GoToLine(99);
    Grab();
    // The thumb held and moved to 50: line 50 becomes current, the page ends with it.
    bar->setSliderDown(true);
    bar->setSliderPosition(50);
    EXPECT_EQ(View->CurrentLine(), 50);
    Grab();
    EXPECT_EQ(View->TopIndex(), 41);
    // A paint while the thumb is held does not move it back.
    EXPECT_EQ(bar->sliderPosition(), 50);
    bar->setSliderPosition(20);
    EXPECT_EQ(View->CurrentLine(), 20);
    bar->setSliderDown(false);
    EXPECT_EQ(View->CurrentLine(), 20);

    // The same with the mouse: each move takes the page along.
    GoToLine(99);
    Grab();
    const QPoint thumb = BarPartRect(bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(bar, thumb - QPoint(0, 20));
    const int dragged = bar->sliderPosition();
    EXPECT_LT(dragged, 99);
    EXPECT_EQ(View->CurrentLine(), dragged);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb - QPoint(0, 20));
    EXPECT_EQ(View->CurrentLine(), dragged);
}

TEST_F(LogListTmInput, HorizontalScrollCodesAndTheirClamping) {
    WideLine();
    const int limit = View->HorzLimit();
    const int page = View->ClientWidth();
    const int step = View->CharWidth();
    ASSERT_GT(limit, 2 * page);
    struct TCase {
        int Start, Code, Thumb, Expected;
    };
    const TCase cases[] = {
        {0, SB_LINERIGHT, 0, step},
        {0, SB_LINELEFT, 0, 0},
        {0, SB_PAGERIGHT, 0, page},
        {page + 5, SB_PAGELEFT, 0, 5},
        {5, SB_PAGELEFT, 0, 0},
        {0, SB_RIGHT, 0, limit},
        {limit, SB_LINERIGHT, 0, limit},
        {limit - 1, SB_PAGERIGHT, 0, limit},
        {limit, SB_LEFT, 0, 0},
        {0, SB_THUMBTRACK, 30, 30},
        {0, SB_THUMBPOSITION, limit + 9, limit},
        {0, SB_THUMBPOSITION, -9, 0},
        {12, SB_ENDSCROLL, 0, 12},
        {12, 42, 0, 12},
    };
    for (const TCase& c : cases) {
        GoToOffset(c.Start);
        View->DrawTimerTick();
        View->WMHScroll(c.Code, c.Thumb);
        EXPECT_EQ(View->HorzOffset(), c.Expected) << "code " << c.Code << " at " << c.Start;
        EXPECT_EQ(View->Dirty(), c.Code != SB_ENDSCROLL) << "code " << c.Code;
    }
}

TEST_F(LogListTmInput, HorizontalBarActionsAndClicksBecomeScrollCodes) {
    WideLine();
    QScrollBar* bar = View->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), View->HorzLimit());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(View->HorzOffset(), View->HorzLimit());
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(View->HorzOffset(), View->HorzLimit() - View->ClientWidth());
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(View->HorzOffset(), 0);
    Grab();
    ClickBar(bar, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(View->HorzOffset(), View->CharWidth());
    Grab();
    bar->setSliderDown(true);
    bar->setSliderPosition(30);
    EXPECT_EQ(View->HorzOffset(), 30);
    bar->setSliderDown(false);
    EXPECT_EQ(View->HorzOffset(), 30);
}

// --- Wheel ---

// Each case starts at line 50 with nothing turned yet and sends its steps in order.
struct TWheelCase {
    const char* Name;
    int LinesPerNotch; // the desktop's setting
    std::vector<int> Deltas;
    int Move;
};

class LogListTmWheel : public LogListTmInput, public ::testing::WithParamInterface<TWheelCase> {
protected:
    void TearDown() override {
        QApplication::setWheelScrollLines(FSavedLines);
        LogListTmInput::TearDown();
    }
    int FSavedLines = QApplication::wheelScrollLines();
};

TEST_P(LogListTmWheel, MovesTheDesktopsLinesPerNotchAndAddsUpSmallSteps) {
    TenLinePage(100);
    QApplication::setWheelScrollLines(GetParam().LinesPerNotch);
    GoToLine(50);
    for (int delta : GetParam().Deltas)
        EXPECT_TRUE(Wheel(delta)) << delta;
    EXPECT_EQ(View->CurrentLine(), 50 + GetParam().Move);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogListTmWheel,
    ::testing::Values(TWheelCase{"NotchUp", 3, {120}, -3}, TWheelCase{"NotchDown", 3, {-120}, 3},
                      TWheelCase{"OneLinePerNotch", 1, {120, 120}, -2},
                      TWheelCase{"FiveLinesPerNotch", 5, {-120}, 5},
                      TWheelCase{"TwoNotchesAtOnce", 3, {240}, -6},
                      TWheelCase{"ZeroMovesNothing", 3, {0}, 0},
                      TWheelCase{"SmallStepsBelowANotchWait", 3, {1, 30, 30, 30}, 0},
                      TWheelCase{"SmallStepsMakeANotch", 3, {30, 30, 30, 30}, -3},
                      TWheelCase{"TouchpadStepsWithARest", 3, {-50, -50, -50, -50, -50}, 6},
                      TWheelCase{"TurningBackStartsAfresh", 3, {100, -100, -20}, 3},
                      TWheelCase{"StopsAtTheOldestLine", 20, {120, 120, 120}, -50}),
    [](const ::testing::TestParamInfo<TWheelCase>& info) { return info.param.Name; });

TEST_F(LogListTmInput, WheelOverTheScrollBarActsAsOverTheLinesAndStaysInTheView) {
    TenLinePage(100);
    GoToLine(50);
    Wheel(-120, View->verticalScrollBar());
    EXPECT_EQ(View->CurrentLine(), 50 + QApplication::wheelScrollLines());
    // The parent never sees a turn, also when nothing can scroll.
    View->ClearLines();
    EXPECT_TRUE(Wheel(120));
    EXPECT_EQ(Host->WheelsReceived, 0);
}

// --- After scrolling back, the view holds until Ctrl+End ---

TEST_F(LogListTmInput, LinesAddedWhileScrolledBackDoNotMoveTheViewUntilCtrlEnd) {
    TenLinePage(100);
    int paints = 0;
    View->SetOnAfterPaint([&](TLogListTm*, QPainter*) { ++paints; });
    QTest::keyClick(View, Qt::Key_PageUp);
    QTest::keyClick(View, Qt::Key_PageUp);
    ASSERT_EQ(View->CurrentLine(), 79);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));
    EXPECT_EQ(View->TopIndex(), 70);
    EXPECT_EQ(View->verticalScrollBar()->value(), 79);

    paints = 0;
    AddText("newest");
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));
    EXPECT_FALSE(View->Following());
    EXPECT_EQ(View->CurrentLine(), 79);
    EXPECT_EQ(View->TopIndex(), 70);
    EXPECT_EQ(View->verticalScrollBar()->value(), 79);
    EXPECT_EQ(View->verticalScrollBar()->maximum(), 100);

    paints = 0;
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(View->CurrentLine(), 100);
    EXPECT_EQ(View->TopIndex(), 91);
    EXPECT_EQ(View->verticalScrollBar()->value(), 100);
    AddText("after");
    EXPECT_EQ(View->CurrentLine(), 101);
}

// --- Focus, caret and clicks ---

TEST_F(LogListTmInput, CaretExistsOnlyWithTheFocusAndBlinksAtTheFlashTime) {
    QApplication::setCursorFlashTime(300);
    View->setGeometry(0, 0, 200, 100);
    AddNumbered(3);
    Grab();
    EXPECT_FALSE(View->CaretCreated());
    ASSERT_TRUE(Focus());
    EXPECT_TRUE(View->CaretCreated());
    EXPECT_TRUE(View->CaretShown());
    EXPECT_EQ(View->CaretBlinkInterval(), 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !View->CaretShown(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return View->CaretShown(); }, 2000));

    auto* other = new QLineEdit(Host.get());
    other->show();
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    EXPECT_FALSE(View->CaretCreated());
    EXPECT_FALSE(View->CaretShown());
    EXPECT_EQ(View->CaretBlinkInterval(), 0);
}

TEST_F(LogListTmInput, CaretIsTwoPixelsWideAtTheCurrentLinesLeftEdge) {
    QApplication::setCursorFlashTime(0); // steady: no blinking
    const int lineHeight = View->LineHeight();
    View->setGeometry(0, 0, 200, 6 * lineHeight);
    AddNumbered(3);
    ASSERT_TRUE(Focus());
    QImage image = Grab();
    ASSERT_EQ(View->CaretY(), 2 * lineHeight);
    // The caret inverts the white margin under it: black, two columns wide, one line high.
    for (int y = 0; y < 6 * lineHeight; ++y) {
        const bool onCaret = y >= 2 * lineHeight && y < 3 * lineHeight;
        EXPECT_EQ(PixelColor(image, 0, y), onCaret ? clBlack : clWhite) << y;
        EXPECT_EQ(PixelColor(image, 1, y), onCaret ? clBlack : clWhite) << y;
        EXPECT_EQ(PixelColor(image, 2, y), clWhite) << y;
    }
    // Every paint takes the caret to the current line.
    View->WMVScroll(SB_TOP, 0);
    image = Grab();
    EXPECT_EQ(View->CaretY(), 0);
    EXPECT_EQ(PixelColor(image, 0, 0), clBlack);
    EXPECT_EQ(PixelColor(image, 0, 2 * lineHeight), clWhite);
}

TEST_F(LogListTmInput, ClickTakesTheFocusOnlyWithTabStop) {
    auto* other = new QLineEdit(Host.get());
    other->setGeometry(0, 250, 100, 20);
    other->show();
    View->setGeometry(0, 0, 200, 100);
    AddNumbered(20);
    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));

    View->SetTabStop(false);
    other->setFocus();
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(other->hasFocus());

    View->SetTabStop(true);
    const int line = View->CurrentLine();
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(View->hasFocus());
    EXPECT_EQ(View->CurrentLine(), line); // a click selects nothing
}

// --- Resizing ---

TEST_F(LogListTmInput, ResizingRecomputesThePageAndTheHorizontalOffset) {
    WideLine();
    const int maxWidth = View->MaxWidth();
    const int lineHeight = View->LineHeight();

    // Narrowed while scrolled sideways: the end of the widest line stays at the right edge.
    GoToOffset(10);
    View->resize(150, 100);
    EXPECT_EQ(View->HorzOffset(), maxWidth - View->ClientWidth());
    EXPECT_EQ(View->horizontalScrollBar()->value(), View->HorzOffset());

    // Narrowed at offset 0: stays 0.
    GoToOffset(0);
    View->resize(120, 100);
    EXPECT_EQ(View->HorzOffset(), 0);

    // Widened beyond the widest line: back to 0.
    GoToOffset(40);
    View->resize(maxWidth + 50, 7 * lineHeight + 30);
    EXPECT_GE(View->ClientWidth(), maxWidth);
    EXPECT_EQ(View->HorzOffset(), 0);
    EXPECT_EQ(View->LinesPerPage(), TLogListTm::CeilDiv(View->ClientHeight(), lineHeight));
    EXPECT_TRUE(View->Dirty());
}

TEST_F(LogListTmInput, ResizeHandlerByItsClientWidth) {
    WideLine();
    const int maxWidth = View->MaxWidth();
    struct TCase {
        int Offset, Width, Expected;
    };
    for (TCase c : {TCase{0, maxWidth, 0}, TCase{25, maxWidth + 1, 0}, TCase{25, maxWidth - 60, 60},
                    TCase{0, maxWidth - 60, 0}}) {
        GoToOffset(c.Offset);
        View->DrawTimerTick();
        View->WMSize(c.Width);
        EXPECT_EQ(View->HorzOffset(), c.Expected) << c.Offset << " at width " << c.Width;
        EXPECT_TRUE(View->Dirty());
    }
}

// --- Scroll bars and border ---

TEST_F(LogListTmInput, ScrollBarsChooseWhichBarsExist) {
    struct TCase {
        TScrollStyle Style;
        Qt::ScrollBarPolicy Horizontal, Vertical;
    };
    const TCase cases[] = {
        {TScrollStyle::ssNone, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
        {TScrollStyle::ssHorizontal, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff},
        {TScrollStyle::ssVertical, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded},
        {TScrollStyle::ssBoth, Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded},
    };
    for (const TCase& c : cases) {
        View->SetScrollBars(c.Style);
        EXPECT_EQ(View->ScrollBars(), c.Style);
        EXPECT_EQ(View->horizontalScrollBarPolicy(), c.Horizontal);
        EXPECT_EQ(View->verticalScrollBarPolicy(), c.Vertical);
    }
    // A bar the view does not have is not set by a paint.
    View->SetScrollBars(TScrollStyle::ssHorizontal);
    View->setGeometry(0, 0, 300, 50);
    AddNumbered(50);
    Grab();
    EXPECT_EQ(View->verticalScrollBar()->maximum(), 0);
}

TEST_F(LogListTmInput, BorderFollowsBorderStyleAndThe3DLook) {
    struct TCase {
        TBorderStyle Border;
        bool Ctl3D;
        int Shape, Shadow, Width;
    };
    const TCase cases[] = {
        {TBorderStyle::bsSingle, true, QFrame::Panel, QFrame::Sunken, 2},
        {TBorderStyle::bsSingle, false, QFrame::Box, QFrame::Plain, 1},
        {TBorderStyle::bsNone, true, QFrame::NoFrame, -1, 0},
        {TBorderStyle::bsNone, false, QFrame::NoFrame, -1, 0},
    };
    for (const TCase& c : cases) {
        View->SetBorderStyle(c.Border);
        View->SetCtl3D(c.Ctl3D);
        EXPECT_EQ(View->frameShape(), c.Shape);
        if (c.Shadow >= 0) {
            EXPECT_EQ(View->frameShadow(), c.Shadow);
        }
        EXPECT_EQ(View->frameWidth(), c.Width);
    }
    // A change of the widget style stands for the changed 3-D look: the border is chosen again.
    View->SetBorderStyle(TBorderStyle::bsSingle);
    View->SetCtl3D(true);
    View->setFrameStyle(QFrame::NoFrame);
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    View->setStyle(style.get());
    EXPECT_EQ(View->frameShape(), QFrame::Panel);
    EXPECT_EQ(View->frameWidth(), 2);
    View->setStyle(nullptr);
}

} // namespace
} // namespace murmel::testing

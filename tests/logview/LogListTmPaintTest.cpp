// The painted page, checked by its pixels: segment colors, the left margin and the gaps, the
// first line cut at the top, the cut of long segments, the widest line's width, the scroll
// bars set by the paint, and text in the view's code page.
#include "ViewFixture.h"

#include <QScrollBar>

#include <climits>

namespace murmel::testing {
namespace {

using LogListTmPaint = ViewFixture;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kCyan = 0xFFFF00;

// A distinct solid color for line i.
TColor LineColor(int i) {
    return RGBColor(static_cast<std::uint8_t>(20 + 10 * i), static_cast<std::uint8_t>(200 - 7 * i),
                    90);
}

// Every pixel of the rectangle has one of the allowed colors; returns how often each was seen.
std::vector<int> CountColors(const QImage& image, QRect rect, const std::vector<TColor>& allowed) {
    std::vector<int> seen(allowed.size(), 0);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const TColor color = PixelColor(image, x, y);
            bool known = false;
            for (std::size_t k = 0; k < allowed.size(); ++k) {
                if (allowed[k] == color) {
                    ++seen[k];
                    known = true;
                }
            }
            EXPECT_TRUE(known) << "pixel " << x << "," << y << " has color " << std::hex << color;
            if (!known)
                return seen;
        }
    }
    return seen;
}

TEST_F(LogListTmPaint, EmptyStorePaintsOnlyTheBackgroundAndHidesTheVerticalBar) {
    View->SetScrollBars(TScrollStyle::ssVertical);
    SetClientSize(200, 100);
    View->SetColor(0x336699);
    const QImage image = Grab();
    EXPECT_EQ(CountColors(image, image.rect(), {0x336699})[0], 200 * 100);
    EXPECT_EQ(View->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(View->verticalScrollBar()->isVisible());
}

TEST_F(LogListTmPaint, SegmentsSitSideBySideAfterAThreePixelMargin) {
    SetClientSize(300, 60);
    // AddLine with one color for three texts: all three blue on the view's Color.
    const TColor blue[] = {clBlue};
    const std::string_view texts[] = {"HHH", "EEE", "MMM"};
    ASSERT_EQ(View->AddLine(blue, texts), 0);
    const QImage image = Grab();
    const int lineHeight = View->LineHeight();

    int left = 3;
    EXPECT_EQ(CountColors(image, QRect(0, 0, 3, 60), {clWhite})[0], 3 * 60);
    for (const auto text : texts) {
        const int width = Advance(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
        const std::vector<int> seen =
            CountColors(image, QRect(left, 0, width, lineHeight), {clBlue, clWhite});
        EXPECT_GT(seen[0], 0) << text;
        // The one-pixel gap after the segment is the view's Color from top to bottom.
        EXPECT_EQ(CountColors(image, QRect(left + width, 0, 1, 60), {clWhite})[0], 60) << text;
        left += width + 1;
    }
    // Nothing right of the last segment, nothing below the line.
    EXPECT_EQ(CountColors(image, QRect(left, 0, 300 - left, 60), {clWhite})[0], (300 - left) * 60);
    EXPECT_EQ(CountColors(image, QRect(0, lineHeight, 300, 60 - lineHeight), {clWhite})[0],
              300 * (60 - lineHeight));
    EXPECT_EQ(View->MaxWidth(), left + View->CharWidth() + 7 - 3);
}

TEST_F(LogListTmPaint, EachSegmentHasItsOwnTextAndBackgroundColor) {
    SetClientSize(300, 40);
    const TColor text[] = {kRed, kGreen};
    const TColor back[] = {kYellow, kCyan};
    const std::string_view texts[] = {"HH", "HH"};
    ASSERT_EQ(View->AddLineWithBackColors(text, back, texts), 0);
    const QImage image = Grab();
    const int width = Advance(QStringLiteral("HH"));
    const QRect first(3, 0, width, View->LineHeight());
    const QRect second(3 + width + 1, 0, width, View->LineHeight());
    const std::vector<int> a = CountColors(image, first, {kRed, kYellow});
    const std::vector<int> b = CountColors(image, second, {kGreen, kCyan});
    EXPECT_GT(a[0], 0);
    EXPECT_GT(a[1], 0);
    EXPECT_GT(b[0], 0);
    EXPECT_GT(b[1], 0);
    EXPECT_EQ(PixelColor(image, 3 + width, 0), clWhite);
}

TEST_F(LogListTmPaint, FullPageEndsOnTheBottomEdgeWithTheFirstLineCut) {
    const int lineHeight = View->LineHeight();
    const int height = 5 * lineHeight + lineHeight / 2; // not a whole number of lines
    SetClientSize(200, height);
    ASSERT_EQ(View->LinesPerPage(), 6);
    for (int i = 0; i < 20; ++i)
        AddBlock("   ", LineColor(i));
    const QImage image = Grab();
    EXPECT_EQ(View->TopIndex(), 14);
    const int cut = height % lineHeight; // rows of line 14 that remain visible
    ASSERT_GT(cut, 0);
    EXPECT_EQ(PixelColor(image, 3, 0), LineColor(14));
    EXPECT_EQ(PixelColor(image, 3, cut - 1), LineColor(14));
    EXPECT_EQ(PixelColor(image, 3, cut), LineColor(15));
    // The current line's bottom row is the client area's bottom row.
    EXPECT_EQ(PixelColor(image, 3, height - lineHeight - 1), LineColor(18));
    EXPECT_EQ(PixelColor(image, 3, height - lineHeight), LineColor(19));
    EXPECT_EQ(PixelColor(image, 3, height - 1), LineColor(19));
    EXPECT_EQ(View->CaretY(), height - lineHeight);
    // The margin is the view's Color on every row.
    EXPECT_EQ(CountColors(image, QRect(0, 0, 3, height), {clWhite})[0], 3 * height);
}

TEST_F(LogListTmPaint, CurrentLineZeroIsDrawnAtTheTopUncut) {
    const int lineHeight = View->LineHeight();
    SetClientSize(200, 5 * lineHeight + lineHeight / 2);
    for (int i = 0; i < 20; ++i)
        AddBlock("   ", LineColor(i));
    View->WMVScroll(SB_TOP, 0);
    const QImage image = Grab();
    EXPECT_EQ(View->TopIndex(), 0);
    EXPECT_EQ(PixelColor(image, 3, 0), LineColor(0));
    EXPECT_EQ(PixelColor(image, 3, lineHeight - 1), LineColor(0));
    EXPECT_EQ(PixelColor(image, 3, lineHeight), LineColor(1));
    EXPECT_EQ(View->CaretY(), 0);
}

TEST_F(LogListTmPaint, ShortPageStartsAtTheTop) {
    const int lineHeight = View->LineHeight();
    SetClientSize(200, 5 * lineHeight + lineHeight / 2);
    for (int i = 0; i < 3; ++i)
        AddBlock("   ", LineColor(i));
    const QImage image = Grab();
    EXPECT_EQ(PixelColor(image, 3, 0), LineColor(0));
    EXPECT_EQ(PixelColor(image, 3, 2 * lineHeight), LineColor(2));
    EXPECT_EQ(PixelColor(image, 3, 3 * lineHeight), clWhite);
    EXPECT_EQ(View->CaretY(), 2 * lineHeight);
}

TEST_F(LogListTmPaint, LongSegmentIsCutTo4096BytesForDrawingAndWidth) {
    SetClientSize(300, 40);
    AddBlock(std::string(5000, ' '), kRed);
    Grab();
    const int drawn = Advance(QString(4096, QLatin1Char(' ')));
    EXPECT_EQ(View->MaxWidth(), drawn + 1 + View->CharWidth() + 7);

    // Scrolled to the far right, the block ends where 4096 blanks end.
    View->WMHScroll(SB_RIGHT, 0);
    EXPECT_EQ(View->HorzOffset(), View->MaxWidth() - 300 + View->CharWidth());
    const QImage image = Grab();
    const int end = 3 + drawn - View->HorzOffset();
    ASSERT_GT(end, 0);
    ASSERT_LT(end, 300);
    EXPECT_EQ(PixelColor(image, end - 1, 0), kRed);
    EXPECT_EQ(PixelColor(image, end, 0), clWhite);
    EXPECT_EQ(CountColors(image, QRect(0, 0, end, View->LineHeight()), {kRed})[0],
              end * View->LineHeight());
}

TEST_F(LogListTmPaint, HorizontalOffsetShiftsEveryLineLeft) {
    SetClientSize(100, 40);
    AddBlock(std::string(60, ' '), kRed);
    Grab();
    View->WMHScroll(SB_THUMBPOSITION, 10);
    ASSERT_EQ(View->HorzOffset(), 10);
    // Also the margin goes: the block now starts 7 pixels left of the edge.
    const QImage image = Grab();
    EXPECT_EQ(PixelColor(image, 0, 0), kRed);
}

TEST_F(LogListTmPaint, MaxWidthOnlyGrowsAndTheBarKeepsTheEvictedWidestLine) {
    View->SetScrollBars(TScrollStyle::ssBoth);
    SetClientSize(300, 100);
    View->SetMaxCount(3);
    AddText(std::string(100, 'W'));
    Grab();
    const int widest = View->MaxWidth();
    ASSERT_GT(widest, View->ClientWidth());
    for (int i = 0; i < 3; ++i)
        AddText("narrow");
    Grab();
    {
        std::scoped_lock lock(View->Items());
        ASSERT_EQ(View->Items().GetSegmentText(0, 0), "narrow");
    }
    EXPECT_EQ(View->MaxWidth(), widest);
    EXPECT_TRUE(View->horizontalScrollBar()->isVisible());
    EXPECT_EQ(View->horizontalScrollBar()->maximum(),
              widest - View->ClientWidth() + View->CharWidth());
    View->ClearLines();
    Grab();
    EXPECT_EQ(View->MaxWidth(), widest);
}

TEST_F(LogListTmPaint, PaintSetsTheScrollBarsFromThePositions) {
    View->SetScrollBars(TScrollStyle::ssVertical);
    SetClientSize(300, 10 * View->LineHeight());
    ASSERT_EQ(View->LinesPerPage(), 10);
    AddNumbered(9);
    Grab();
    // Fewer lines than a page: nothing to scroll.
    EXPECT_EQ(View->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(View->verticalScrollBar()->isVisible());
    AddNumbered(91, 9);
    Grab();
    EXPECT_EQ(View->verticalScrollBar()->maximum(), 99);
    EXPECT_EQ(View->verticalScrollBar()->value(), 99);
    EXPECT_TRUE(View->verticalScrollBar()->isVisible());
    View->WMVScroll(SB_THUMBTRACK, 42);
    Grab();
    EXPECT_EQ(View->verticalScrollBar()->value(), 42);
    EXPECT_EQ(View->TopIndex(), 33);
}

TEST_F(LogListTmPaint, TextIsMeasuredAndDrawnInTheViewsCodePage) {
    SetClientSize(300, 40);
    // "가" in code page 949, then a lead byte without its trail byte.
    AddText("\xB0\xA1");
    AddText("\xB0");
    Grab();
    const int lineMargin = 1 + View->CharWidth() + 7;
    const int hangul = Advance(QString::fromUtf8("가"));
    const int replacement = Advance(QString(QChar(0xFFFD)));
    EXPECT_EQ(View->MaxWidth(), std::max(hangul, replacement) + lineMargin);

    // A single-byte code page reads the same two bytes as two characters.
    TLogListTm latin(Host.get());
    latin.setFont(TestFont());
    latin.SetCodePage(TCodePage(1252));
    latin.setGeometry(0, 100, 300, 40);
    latin.show();
    const TColor colors[] = {clBlack};
    const std::string_view texts[] = {"\xB0\xA1"};
    latin.AddLine(colors, texts);
    latin.viewport()->grab();
    EXPECT_EQ(latin.MaxWidth(), Advance(QString::fromUtf8("\u00B0\u00A1")) + lineMargin);
}

TEST_F(LogListTmPaint, WidthOfAnImmenseLineIsCappedInsteadOfOverflowing) {
    SetClientSize(300, 40);
    QFont spaced = TestFont();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4000);
    View->setFont(spaced);
    const std::string text(4096, 'x');
    const int segmentWidth = Advance(QString::fromStdString(text));
    ASSERT_GT(segmentWidth, 4096 * 3000);
    // Enough segments to pass the largest int.
    const std::size_t segments = static_cast<std::size_t>(INT_MAX / segmentWidth) + 2;
    const std::vector<std::string_view> texts(segments, text);
    const TColor colors[] = {clBlack};
    ASSERT_EQ(View->AddLine(colors, texts), 0);
    Grab();
    EXPECT_EQ(View->MaxWidth(), TLogListTm::kMaxLineWidth);
    View->WMHScroll(SB_RIGHT, 0);
    EXPECT_EQ(View->HorzOffset(), TLogListTm::kMaxLineWidth - 300 + View->CharWidth());
    Grab();
}

TEST_F(LogListTmPaint, TheViewPaintsItsWholeAreaWithoutAnErase) {
    EXPECT_TRUE(View->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(View->viewport()->autoFillBackground());
}

} // namespace
} // namespace murmel::testing

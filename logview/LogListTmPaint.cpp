// TLogListTm: painting the page and setting the scroll bars from it.
#include "logview/LogListTm.h"

#include "logview/LogFindBar.h"
#include "logview/LogText.h"
#include "platform/TimeText.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace murmel {

struct TLogListTm::TSegmentRead {
    std::string Text;
    TColor TextColor;
    TColor BackColor;
};

void TLogListTm::paintEvent(QPaintEvent* event) {
    const qreal ratio = viewport()->devicePixelRatio();
    const QSize pixels = viewport()->size() * ratio;
    // A blink of the caret asks for its own rectangle only: the page has not changed.
    const bool caretOnly =
        FBuffer.size() == pixels && !FBuffer.isNull() && CaretRect().contains(event->rect());
    if (!caretOnly) {
        if (FBuffer.size() != pixels) {
            FBuffer = QPixmap(pixels);
            FBuffer.setDevicePixelRatio(ratio);
        }
        QPainter canvas(&FBuffer);
        Paint(canvas);
    }
    QPainter screen(viewport());
    screen.drawPixmap(0, 0, FBuffer);
    DrawCaret(screen);
}

void TLogListTm::Paint(QPainter& Canvas) {
    // A paint started from inside a paint (say, from OnAfterPaint) draws nothing.
    if (FPainting)
        return;
    FPainting = true;
    try {
        PaintPage(Canvas);
    } catch (...) {
        // Painting never fails; the page drawn so far stays.
    }
    FPainting = false;
}

void TLogListTm::PaintPage(QPainter& Canvas) {
    const int clientWidth = ClientWidth();
    const int clientHeight = ClientHeight();
    Canvas.setFont(font());
    Canvas.fillRect(QRect(0, 0, clientWidth, clientHeight), ResolveColor(Color()));

    // One value for the whole frame; an add that changes it meanwhile also marks the view dirty.
    const int currentLine = CurrentLine();
    const std::int64_t removed = FItems.RemovedFront();
    int selFirst = -1, selLast = -2;
    FSelection.Range(selFirst, selLast);
    const int matchLine = FFindBar->MatchLine();
    // A font without height has no line positions: such a view shows only its background.
    if (FItems.LockedCount() > 0 && FLineHeight > 0) {
        const bool held = !FFollow.load();
        // A held page stays where it was drawn first while any of its rows' lines is left.
        std::int64_t top = FHeldTopAbs - removed;
        int y = FHeldTopY;
        if (!held || !FHeldAnchored ||
            (top < 0 && y + (-top) * static_cast<std::int64_t>(FLineHeight) >= clientHeight)) {
            top = std::max(0, currentLine - FLinesPerPage + 1);
            y = 0;
            if (FItems.LockedCount() - top >= FLinesPerPage) {
                // Cut the first line at the top so that a full page ends on the bottom edge.
                y = clientHeight % FLineHeight;
                if (y > 0)
                    y -= FLineHeight;
            }
            if (currentLine == 0)
                y = 0;
            FHeldAnchored = held;
            FHeldTopAbs = removed + top;
            FHeldTopY = y;
        }
        if (top < 0) {
            // The first rows' lines were evicted: their rows stay empty.
            y += static_cast<int>(-top) * FLineHeight;
            top = 0;
        }
        FTopIndex = static_cast<int>(top);
        int i = FTopIndex;
        FPaintTopAbs = removed + FTopIndex;
        FPaintTopY = y;
        PlaceTimeColumn(FTopIndex, y);
        while (i < FItems.LockedCount()) {
            PaintLine(Canvas, i, y, i >= selFirst && i <= selLast, i == matchLine);
            if (i == currentLine)
                FCaretY = y;
            // The first line whose top lies at or below the bottom edge is still measured.
            if (y >= clientHeight)
                break;
            y += FLineHeight;
            ++i;
        }
    }

    const int count = FItems.Count();
    if (count >= FLinesPerPage)
        UpdateVertScrollBar(currentLine, count - 1);
    else
        UpdateVertScrollBar(0, 0);
    if (clientWidth > FMaxWidth)
        UpdateHorzScrollBar(0, 0);
    else
        UpdateHorzScrollBar(FHorzOffset, HorzLimit());

    if (FOnAfterPaint)
        FOnAfterPaint(this, &Canvas);
}

// Draws line Index with its top at Y and returns its width; FMaxWidth grows to it. A selected
// line is drawn in the highlight colors across the whole row; a matched line gets the find
// match's characters marked.
int TLogListTm::PaintLine(QPainter& Canvas, int Index, int Y, bool Selected, bool Matched) {
    int segmentCount;
    std::int64_t timeUs = 0;
    {
        std::scoped_lock lock(FItems);
        segmentCount = FItems.GetSegmentCount(Index);
        if (FShowTimes)
            timeUs = FItems.GetTimeUs(Index);
    }
    const TLineHabits habits = LineHabits(Index);
    const QFontMetrics metrics(Canvas.font());
    const int clientWidth = ClientWidth();
    const bool rowVisible = Y < ClientHeight() && Y + FLineHeight > 0;
    const QColor selectedBack = palette().color(QPalette::Highlight);
    const QColor selectedText = palette().color(QPalette::HighlightedText);
    if (Selected && rowVisible)
        Canvas.fillRect(QRect(0, Y, clientWidth, FLineHeight), selectedBack);
    else if (habits.Marked && rowVisible)
        Canvas.fillRect(QRect(0, Y, clientWidth, FLineHeight), HighlightColor());
    // 32768 segments of 4096 wide characters overflow an int: sum in 64 bits and cap the width.
    std::int64_t x = 0;
    if (FShowTimes) {
        if (rowVisible && 3 - FHorzOffset + TimeColumnWidth() > 0) {
            Canvas.setPen(Selected ? selectedText : QColor(0x80, 0x80, 0x80));
            Canvas.drawText(QPoint(3 - FHorzOffset, Y + metrics.ascent()),
                            QString::fromStdString(TimeColumnText(timeUs, FPaintNowUs)));
        }
        x += TimeColumnWidth();
    }
    std::vector<TSegmentRead> segments;
    segments.reserve(static_cast<std::size_t>(segmentCount));
    for (int j = 0; j < segmentCount; ++j)
        segments.push_back(ReadSegment(Index, j));
    // Control characters are drawn escaped, as Copy and Save write them; the closing CR is not.
    int lastWithText = segmentCount - 1; // the segment that ends the line, as in LineText
    while (lastWithText >= 0 && segments[static_cast<std::size_t>(lastWithText)].Text.empty())
        --lastWithText;
    std::string shown, scratch;
    int charPos = 0; // where this segment starts in the line's shown text
    for (int j = 0; j < segmentCount; ++j) {
        const TSegmentRead& segment = segments[static_cast<std::size_t>(j)];
        shown.clear();
        AppendShownSegment(FCodePage, segment.Text, j == lastWithText, TClosingCr::Drop, scratch,
                           shown);
        const QString text = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
        const int width = metrics.horizontalAdvance(text);
        const std::int64_t left = x - FHorzOffset + 3;
        if (rowVisible && left < clientWidth && left + width > 0) {
            // Opaque text: the cell is filled with the segment's background.
            const int cellLeft = static_cast<int>(left);
            // A marked line's tint stands in for the view's own background.
            if (!Selected)
                Canvas.fillRect(QRect(cellLeft, Y, width, FLineHeight),
                                habits.Marked && segment.BackColor == Color()
                                    ? HighlightColor()
                                    : ResolveColor(segment.BackColor));
            if (Matched) {
                const int matchStart = FFindBar->MatchStart();
                const int from = std::max(matchStart - charPos, 0);
                const int to =
                    std::min<int>(matchStart + FFindBar->MatchLength() - charPos, int(text.size()));
                if (from < to) {
                    const int markLeft = cellLeft + metrics.horizontalAdvance(text.left(from));
                    const int markWidth = metrics.horizontalAdvance(text.mid(from, to - from));
                    Canvas.fillRect(QRect(markLeft, Y, markWidth, FLineHeight),
                                    QColor(0xFF, 0xD7, 0x00));
                }
            }
            Canvas.setPen(Selected                  ? selectedText
                          : j == habits.NameSegment ? habits.NameColor
                                                    : ResolveColor(segment.TextColor));
            Canvas.drawText(QPoint(cellLeft, Y + metrics.ascent()), text);
        }
        charPos += static_cast<int>(text.size());
        x += width + 1;
    }
    // The mark also shows on a selected line: a bar in the margin left of the text.
    if (habits.Marked && rowVisible)
        Canvas.fillRect(QRect(0, Y, 2, FLineHeight), HighlightBarColor());
    const int lineWidth =
        static_cast<int>(std::min<std::int64_t>(x + FCharWidth + 7, kMaxLineWidth));
    FMaxWidth = std::max(FMaxWidth, lineWidth);
    return lineWidth;
}

// Reads one segment under the lock, cut to at most FMaxSegmentChars bytes at a character
// boundary of the code page, so that a long text never ends in half a double-byte character. A
// segment that cannot be read (the line was evicted meanwhile) reads as an empty text in the
// default colors.
TLogListTm::TSegmentRead TLogListTm::ReadSegment(int Index, int Segment) {
    TSegmentRead read;
    try {
        const std::size_t maxBytes = static_cast<std::size_t>(FMaxSegmentChars);
        {
            std::scoped_lock lock(FItems);
            // One byte more than is drawn tells whether the text goes on past the cut.
            read = {FItems.GetSegmentText(Index, Segment, maxBytes + 1),
                    FItems.GetTextColor(Index, Segment), FItems.GetBackColor(Index, Segment)};
        }
        read.Text.resize(CutAtCharBoundary(FCodePage, read.Text, maxBytes));
        return read;
    } catch (...) {
        return {std::string(), clWindowText, Color()};
    }
}

void TLogListTm::UpdateHorzScrollBar(int Position, int Maximum) {
    if (FScrollBars == TScrollStyle::ssBoth || FScrollBars == TScrollStyle::ssHorizontal)
        SetBarRange(Qt::Horizontal, Position, Maximum);
}

void TLogListTm::UpdateVertScrollBar(int Position, int Maximum) {
    if (FScrollBars == TScrollStyle::ssBoth || FScrollBars == TScrollStyle::ssVertical)
        SetBarRange(Qt::Vertical, Position, Maximum);
}

void TLogListTm::SetBarRange(Qt::Orientation Bar, int Position, int Maximum) {
    QScrollBar* bar = Bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // Setting the value while the thumb is held would come back as a drag.
    FUpdatingBars = true;
    bar->setRange(0, std::max(0, Maximum));
    if (Bar == Qt::Vertical) {
        bar->setPageStep(std::max(1, FLinesPerPage));
    } else {
        bar->setSingleStep(std::max(1, FCharWidth));
        bar->setPageStep(std::max(1, ClientWidth()));
    }
    bar->setValue(Position);
    FUpdatingBars = false;
}

QRect TLogListTm::CaretRect() const {
    return QRect(0, FCaretY, 2, FLineHeight);
}

void TLogListTm::DrawCaret(QPainter& Canvas) {
    if (!CaretShown() || FLineHeight <= 0)
        return;
    // A solid caret inverts what lies under it.
    Canvas.setCompositionMode(QPainter::CompositionMode_Difference);
    Canvas.fillRect(CaretRect(), Qt::white);
    Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace murmel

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
    // Rows are matched to the selection, the find match and the caret by absolute number, as
    // they are read: an eviction during the paint moves none of them onto another line.
    std::int64_t selFirst = -1, selLast = -2;
    FSelection.AbsoluteRange(selFirst, selLast);
    const std::int64_t matchLine = FFindBar->MatchAbs();
    const std::int64_t currentAbs = removed + currentLine;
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
        FPaintTopAbs = removed + FTopIndex;
        FPaintTopY = y;
        PlaceTimeColumn(FPaintTopAbs, y);
        for (std::int64_t line = FPaintTopAbs;; ++line) {
            if (!PaintLine(Canvas, line, y, line >= selFirst && line <= selLast, line == matchLine))
                break;
            if (line == currentAbs)
                FCaretY = y;
            // The first line whose top lies at or below the bottom edge is still measured.
            if (y >= clientHeight)
                break;
            y += FLineHeight;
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

// Draws the line of absolute number Line with its top at Y; FMaxWidth grows to its width. A
// selected line is drawn in the highlight colors across the whole row; a matched line gets the
// find match's characters marked. A line evicted since the page was placed leaves its row empty.
// False when there is no such line yet: the rows end there.
bool TLogListTm::PaintLine(QPainter& Canvas, std::int64_t Line, int Y, bool Selected,
                           bool Matched) {
    std::int64_t timeUs = 0;
    std::vector<TSegmentRead> segments;
    TLineHabits habits;
    switch (ReadLine(Line, segments, timeUs, habits)) {
    case TLineRead::NotAdded:
        return false;
    case TLineRead::Gone:
        return true;
    case TLineRead::Read:
        break;
    }
    const int segmentCount = static_cast<int>(segments.size());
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
    return true;
}

// Reads the line of absolute number Line whole under one hold of the lock, so that its time
// and segments all belong to it whatever the adding thread evicts meanwhile. Each text is cut
// to at most FMaxSegmentChars bytes at a character boundary of the code page, so that a long
// text never ends in half a double-byte character.
TLogListTm::TLineRead TLogListTm::ReadLine(std::int64_t Line, std::vector<TSegmentRead>& Segments,
                                           std::int64_t& TimeUs, TLineHabits& Habits) {
    Segments.clear();
    const std::size_t maxBytes = static_cast<std::size_t>(FMaxSegmentChars);
    try {
        std::scoped_lock lock(FItems);
        const std::int64_t index = Line - FItems.RemovedFront();
        if (index >= FItems.Count())
            return TLineRead::NotAdded;
        if (index < 0)
            return TLineRead::Gone;
        const int at = static_cast<int>(index);
        const int count = FItems.GetSegmentCount(at);
        Segments.reserve(static_cast<std::size_t>(count));
        // One byte more than is drawn tells whether the text goes on past the cut.
        for (int j = 0; j < count; ++j)
            Segments.push_back({FItems.GetSegmentText(at, j, maxBytes + 1),
                                FItems.GetTextColor(at, j), FItems.GetBackColor(at, j)});
        TimeUs = FItems.GetTimeUs(at);
        Habits = LineHabits(at); // in the same hold, so the colour is this line's speaker's
    } catch (...) {
        // Out of memory while copying: the row stays empty, the paint goes on.
        return TLineRead::Gone;
    }
    for (TSegmentRead& segment : Segments)
        segment.Text.resize(CutAtCharBoundary(FCodePage, segment.Text, maxBytes));
    return TLineRead::Read;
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

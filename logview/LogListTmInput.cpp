// TLogListTm: scrolling, keys, wheel, mouse, focus with its caret, resizing and the border.
// Each Qt event is mapped onto a handler that takes a scroll code or key and its position; the
// handlers change only the positions and mark the view dirty, and the next paint brings the
// scroll bars along.
#include "logview/LogListTm.h"

#include "logview/LogContextMenu.h"
#include "logview/LogFindBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace murmel {

namespace {

// The scroll code of a slider action, or -1 when the action has none (the drag itself arrives
// as sliderMoved).
int ScrollCodeOf(int action, bool sliderDown) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd:
        return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum:
        return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return SB_BOTTOM;
    // A move without the thumb held (set from outside) ends where it lands.
    case QAbstractSlider::SliderMove:
        return sliderDown ? -1 : SB_THUMBPOSITION;
    default:
        return -1;
    }
}

int KeyCodeOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return 0;
    }
}

// Keys that keep their meaning for the window around the view (focus change, default and
// cancel buttons).
bool IsWindowKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

void TLogListTm::ConnectScrollBars() {
    for (Qt::Orientation bar : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar* scrollBar = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
        connect(scrollBar, &QAbstractSlider::actionTriggered, this,
                [this, bar](int action) { OnScrollBarAction(bar, action); });
        connect(scrollBar, &QAbstractSlider::sliderMoved, this,
                [this, bar](int position) { OnScrollBarMoved(bar, position); });
        connect(scrollBar, &QAbstractSlider::sliderReleased, this,
                [this, bar] { OnScrollBarReleased(bar); });
        // The wheel over a bar scrolls the view by one line, as over the view; releasing the
        // mouse on a bar ends the scroll.
        scrollBar->installEventFilter(this);
    }
}

void TLogListTm::OnScrollBarAction(Qt::Orientation Bar, int Action) {
    if (FUpdatingBars)
        return;
    QScrollBar* bar = Bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const int code = ScrollCodeOf(Action, bar->isSliderDown());
    if (code < 0)
        return;
    SendScroll(Bar, code, bar->sliderPosition());
    // The slider applies the action itself after this; make it land where the handler did.
    const int position = Bar == Qt::Vertical ? CurrentLine() : FHorzOffset;
    FUpdatingBars = true;
    bar->setSliderPosition(std::clamp(position, bar->minimum(), bar->maximum()));
    FUpdatingBars = false;
}

void TLogListTm::OnScrollBarMoved(Qt::Orientation Bar, int Position) {
    if (FUpdatingBars)
        return;
    SendScroll(Bar, SB_THUMBTRACK, Position);
}

void TLogListTm::OnScrollBarReleased(Qt::Orientation Bar) {
    if (FUpdatingBars)
        return;
    QScrollBar* bar = Bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    SendScroll(Bar, SB_THUMBPOSITION, bar->sliderPosition());
    SendScroll(Bar, SB_ENDSCROLL, 0);
}

void TLogListTm::SendScroll(Qt::Orientation Bar, int Code, int ThumbPos) {
    if (Bar == Qt::Vertical)
        WMVScroll(Code, ThumbPos);
    else
        WMHScroll(Code, ThumbPos);
}

void TLogListTm::scrollContentsBy(int, int) {
    // The page is placed from FCurrentLine and FHorzOffset; the bars' own values move nothing.
}

int TLogListTm::CurrentLine() const {
    if (FFollow.load())
        return FCurrentLine.load();
    const int count = FItems.Count();
    const std::int64_t index = FHeldLine.load() - FItems.RemovedFront();
    // Evicted: the oldest line left is the nearest to what was shown.
    if (index < 0)
        return count > 0 ? 0 : -1;
    return static_cast<int>(std::min<std::int64_t>(index, count - 1));
}

void TLogListTm::SetViewLine(int Line) {
    // The next paint places the page from the new current line.
    FHeldAnchored = false;
    const int count = FItems.Count();
    if (Line >= count)
        Line = count - 1;
    if (Line < 0)
        Line = count > 0 ? 0 : -1;
    if (Line == count - 1) {
        // At the newest line: follow again.
        FCurrentLine.store(Line);
        FFollow.store(true);
    } else {
        FHeldLine.store(FItems.RemovedFront() + Line);
        FFollow.store(false);
        FCurrentLine.store(Line);
    }
    FDirty.store(true);
    UpdateNewLinesIndicator();
}

void TLogListTm::ScrollToNewest() {
    SetViewLine(FItems.Count() - 1);
}

void TLogListTm::ScrollToOldest() {
    SetViewLine(0);
}

void TLogListTm::RevealLine(int Index) {
    // A held page with emptied rows is not where the current line puts a page: place it anew.
    if (FHeldAnchored && !FFollow.load() && FHeldTopAbs < FItems.RemovedFront())
        SetViewLine(CurrentLine());
    const int current = CurrentLine();
    const int top = std::max(0, current - FLinesPerPage + 1);
    // The first row of a full page may be cut at the top: only from the second one on is a line
    // wholly on the page.
    const bool fullPage = FItems.Count() - top >= FLinesPerPage && current > 0;
    const int firstWhole = fullPage ? top + 1 : top;
    const int last = current >= FLinesPerPage - 1 ? current : FLinesPerPage - 1;
    if (Index >= firstWhole && Index <= last)
        return;
    if (Index > last)
        SetViewLine(Index);
    else
        SetViewLine(Index + FLinesPerPage - 2);
}

void TLogListTm::HoldPage() {
    if (!FFollow.load())
        return;
    const int current = CurrentLine();
    if (current < 0)
        return;
    // Placed anew from the held line, which ends the page as it ends now; unlike SetViewLine,
    // the newest line may be held too.
    FHeldAnchored = false;
    FHeldLine.store(FItems.RemovedFront() + current);
    FCurrentLine.store(current);
    FFollow.store(false);
    FDirty.store(true);
    UpdateNewLinesIndicator();
}

void TLogListTm::WMVScroll(int Code, int ThumbPos) {
    const int count = FItems.Count();
    int line = CurrentLine();
    switch (Code) {
    case SB_LINEUP:
        line -= 1;
        break;
    case SB_LINEDOWN:
        line += 1;
        break;
    case SB_PAGEUP:
        line -= FLinesPerPage;
        break;
    case SB_PAGEDOWN:
        line += FLinesPerPage;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        line = ThumbPos;
        break;
    case SB_TOP:
        line = 0;
        break;
    case SB_BOTTOM:
        line = count - 1;
        break;
    case SB_ENDSCROLL:
        return;
    default:
        break;
    }
    if (line < 0)
        line = 0;
    if (line >= count)
        line = count - 1;
    // The user moved: away from the newest line the view holds, at it the view follows.
    SetViewLine(line);
}

void TLogListTm::WMHScroll(int Code, int ThumbPos) {
    const int limit = HorzLimit();
    int offset = FHorzOffset;
    switch (Code) {
    case SB_LINELEFT:
        offset -= FCharWidth;
        break;
    case SB_LINERIGHT:
        offset += FCharWidth;
        break;
    case SB_PAGELEFT:
        offset -= ClientWidth();
        break;
    case SB_PAGERIGHT:
        offset += ClientWidth();
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        offset = ThumbPos;
        break;
    case SB_LEFT:
        offset = 0;
        break;
    case SB_RIGHT:
        offset = limit;
        break;
    case SB_ENDSCROLL:
        return;
    default:
        break;
    }
    // Never negative, also when the limit is (the widest line fits the client area).
    if (offset >= limit)
        offset = limit;
    if (offset < 0)
        offset = 0;
    FHorzOffset = offset;
    FDirty.store(true);
}

bool TLogListTm::WMKeyDown(int Key) {
    const bool canScrollVert = FItems.Count() >= FLinesPerPage;
    const bool canScrollHorz = ClientWidth() <= FMaxWidth;
    switch (Key) {
    case VK_PRIOR:
        if (canScrollVert)
            WMVScroll(SB_PAGEUP, 0);
        return true;
    case VK_NEXT:
        if (canScrollVert)
            WMVScroll(SB_PAGEDOWN, 0);
        return true;
    case VK_UP:
        if (canScrollVert)
            WMVScroll(SB_LINEUP, 0);
        return true;
    case VK_DOWN:
        if (canScrollVert)
            WMVScroll(SB_LINEDOWN, 0);
        return true;
    // Home and End go to the start and the end of the lines, not to the first or last line.
    case VK_END:
        if (canScrollHorz)
            WMHScroll(SB_RIGHT, 0);
        return true;
    case VK_HOME:
        if (canScrollHorz)
            WMHScroll(SB_LEFT, 0);
        return true;
    case VK_LEFT:
        if (canScrollHorz)
            WMHScroll(SB_LINELEFT, 0);
        return true;
    case VK_RIGHT:
        if (canScrollHorz)
            WMHScroll(SB_LINERIGHT, 0);
        return true;
    default:
        return false;
    }
}

// The reading keys: Ctrl+Home/End to the oldest/newest line, Shift with the vertical keys to
// select lines, and the commands. True when the key was one of them.
bool TLogListTm::HandleCommandKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    const bool shift = mods == Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        if (ctrl)
            ScrollToOldest();
        else if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
            ExtendSelection(-FItems.Count());
        else
            return false;
        return true;
    case Qt::Key_End:
        if (ctrl)
            ScrollToNewest();
        else if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
            ExtendSelection(FItems.Count());
        else
            return false;
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (!shift)
            return false;
        const int page = std::max(1, FLinesPerPage - 1);
        const int key = event->key();
        ExtendSelection(key == Qt::Key_Up       ? -1
                        : key == Qt::Key_Down   ? 1
                        : key == Qt::Key_PageUp ? -page
                                                : page);
        return true;
    }
    case Qt::Key_A:
        if (!ctrl)
            return false;
        SelectAll();
        return true;
    case Qt::Key_C:
    case Qt::Key_Insert:
        if (!ctrl)
            return false;
        CopySelection();
        return true;
    case Qt::Key_S:
        if (!ctrl)
            return false;
        SaveAs();
        return true;
    case Qt::Key_F:
        if (!ctrl)
            return false;
        ShowFindBar();
        return true;
    case Qt::Key_L:
        if (!ctrl)
            return false;
        ShowFilterBar();
        return true;
    case Qt::Key_F3:
        if (mods != Qt::NoModifier && !shift)
            return false;
        if (FFindBar->Edit()->text().isEmpty())
            ShowFindBar();
        else
            FindNext(shift);
        return true;
    default:
        return false;
    }
}

void TLogListTm::keyPressEvent(QKeyEvent* event) {
    if (IsWindowKey(event->key())) {
        event->ignore();
        return;
    }
    if (HandleCommandKey(event)) {
        event->accept();
        return;
    }
    // Other modifiers are not looked at: Alt+Home acts as Home. Every other key ends here,
    // whether it is one of the view's or not.
    WMKeyDown(KeyCodeOf(event->key()));
    event->accept();
}

void TLogListTm::WMMouseWheel(int Delta) {
    // A notch is 120; a high-resolution wheel or a touchpad sends parts of one, which add up to
    // a notch before the page moves. A turn the other way starts counting afresh.
    if (Delta == 0)
        return;
    if (FWheelRest != 0 && (FWheelRest > 0) != (Delta > 0))
        FWheelRest = 0;
    FWheelRest += Delta;
    const int notches = FWheelRest / kWheelNotch;
    if (notches == 0)
        return;
    FWheelRest -= notches * kWheelNotch;
    if (FItems.Count() < FLinesPerPage)
        return;
    // As many lines per notch as the desktop sets.
    const std::int64_t lines =
        static_cast<std::int64_t>(notches) * std::max(1, QApplication::wheelScrollLines());
    const std::int64_t target = std::clamp<std::int64_t>(CurrentLine() - lines, 0, FItems.Count());
    WMVScroll(SB_THUMBPOSITION, static_cast<int>(target));
}

void TLogListTm::wheelEvent(QWheelEvent* event) {
    // A sideways tilt or a touchpad's begin/end notice (no vertical part) scrolls nothing.
    WMMouseWheel(event->angleDelta().y());
    event->accept(); // the wheel never reaches the parent
}

bool TLogListTm::eventFilter(QObject* watched, QEvent* event) {
    const bool vertical = watched == verticalScrollBar();
    if (vertical || watched == horizontalScrollBar()) {
        if (event->type() == QEvent::Wheel) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        // A released thumb ends its scroll in OnScrollBarReleased, after its final position.
        if (event->type() == QEvent::MouseButtonRelease &&
            !static_cast<QScrollBar*>(watched)->isSliderDown())
            SendScroll(vertical ? Qt::Vertical : Qt::Horizontal, SB_ENDSCROLL, 0);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TLogListTm::WMLButtonDown() {
    if (FTabStop)
        setFocus(Qt::MouseFocusReason);
}

void TLogListTm::mousePressEvent(QMouseEvent* event) {
    QAbstractScrollArea::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        WMLButtonDown();
        // A click leaves the current line; a drag from here selects whole lines.
        FPressPos = event->position().toPoint();
        FSelection.Press(LineAt(FPressPos.y()));
        FDragging = false;
        if (HasSelection())
            ClearSelection();
    }
    event->accept();
}

void TLogListTm::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !FSelection.Pressed()) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!FDragging && (pos - FPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    FDragging = true;
    // Past the top or bottom edge the page scrolls one line per move.
    if (pos.y() < 0 && FItems.Count() >= FLinesPerPage)
        WMVScroll(SB_LINEUP, 0);
    else if (pos.y() >= ClientHeight() && FItems.Count() >= FLinesPerPage)
        WMVScroll(SB_LINEDOWN, 0);
    int line = LineAt(pos.y());
    if (pos.y() < 0)
        line = std::max(0, CurrentLine() - FLinesPerPage + 1);
    else if (pos.y() >= ClientHeight())
        line = CurrentLine();
    FSelection.DragTo(line);
    FDirty.store(true);
    event->accept();
}

void TLogListTm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FDragging = false;
        FSelection.Release();
    }
    event->accept();
}

void TLogListTm::contextMenuEvent(QContextMenuEvent* event) {
    // The line under the mouse, or the current one for the menu key.
    FContextMenu->SetLine(event->reason() == QContextMenuEvent::Mouse
                              ? LineUnder(viewport()->mapFromGlobal(event->globalPos()).y())
                              : CurrentLine());
    FContextMenu->popup(event->globalPos());
    event->accept();
}

int TLogListTm::CaretBlinkInterval() const {
    return FCaretTimer->isActive() ? FCaretTimer->interval() : 0;
}

void TLogListTm::WMSetFocus() {
    FCaretCreated = true;
    FCaretOn = true;
    // The flash time is a whole period: half of it on, half off. No flash time: a steady caret.
    const int flashTime = QApplication::cursorFlashTime();
    if (flashTime > 1)
        FCaretTimer->start(flashTime / 2);
    else
        FCaretTimer->stop();
    viewport()->update(CaretRect());
}

void TLogListTm::WMKillFocus() {
    FCaretTimer->stop();
    FCaretCreated = false;
    FCaretOn = false;
    viewport()->update(CaretRect());
}

void TLogListTm::OnCaretBlink() {
    if (!FCaretCreated)
        return;
    FCaretOn = !FCaretOn;
    viewport()->update(CaretRect());
}

void TLogListTm::focusInEvent(QFocusEvent* event) {
    WMSetFocus();
    QAbstractScrollArea::focusInEvent(event);
}

void TLogListTm::focusOutEvent(QFocusEvent* event) {
    WMKillFocus();
    QAbstractScrollArea::focusOutEvent(event);
}

void TLogListTm::WMSize(int ClientWidth) {
    FHeldAnchored = false; // another page size: placed anew from the current line
    if (FLineHeight != 0)
        FLinesPerPage = CeilDiv(ClientHeight(), FLineHeight);
    if (ClientWidth >= FMaxWidth) {
        FHorzOffset = 0;
    } else if (FHorzOffset > 0) {
        // Scrolled sideways: the end of the widest line stays at the right edge.
        FHorzOffset = FMaxWidth - ClientWidth;
        UpdateHorzScrollBar(FHorzOffset, FMaxWidth - this->ClientWidth());
    }
    FDirty.store(true);
}

void TLogListTm::resizeEvent(QResizeEvent* event) {
    // The scroll area passes the viewport's resize here: its size is the client area.
    QAbstractScrollArea::resizeEvent(event);
    WMSize(ClientWidth());
    PlaceChildren();
}

void TLogListTm::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        UpdateFontMetrics();
        break;
    // System color references are resolved at every paint.
    case QEvent::PaletteChange:
        FDirty.store(true);
        break;
    // A new widget style may draw frames differently: the border is chosen again.
    case QEvent::StyleChange:
        CMCtl3DChanged();
        break;
    default:
        break;
    }
}

// The 3-D look changed: with a single border, choose again between the sunken edge and the
// plain line. SetCtl3D and a change of the widget style call this.
void TLogListTm::CMCtl3DChanged() {
    if (FBorderStyle == TBorderStyle::bsSingle)
        RecreateWindow();
}

} // namespace murmel

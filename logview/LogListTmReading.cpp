// TLogListTm: what a reader does with the log besides scrolling: selecting whole lines, copying
// and saving them, finding text, the time-stamp column, the "N new" indicator and the context
// menu. All of it runs on the user-interface thread; lines are read under the store's lock one
// line at a time, so a long copy or save never holds up the adding thread for long.
#include "logview/LogListTm.h"

#include "logview/LogText.h"
#include "platform/TimeText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <mutex>

namespace murmel {

// --- Selection ---

bool TLogListTm::SelectedRange(int& First, int& Last) const {
    if (FSelAnchor < 0 || FSelCaret < 0)
        return false;
    const std::int64_t removed = FRemovedFront.load();
    const int count = FItems.Count();
    const std::int64_t first = std::min(FSelAnchor, FSelCaret) - removed;
    const std::int64_t last = std::max(FSelAnchor, FSelCaret) - removed;
    // Evicted lines are no longer selected; lines past the newest do not exist.
    if (last < 0 || count == 0 || first >= count)
        return false;
    First = static_cast<int>(std::max<std::int64_t>(first, 0));
    Last = static_cast<int>(std::min<std::int64_t>(last, count - 1));
    return true;
}

bool TLogListTm::HasSelection() const {
    int first, last;
    return SelectedRange(first, last);
}

void TLogListTm::SelectLines(int First, int Last) {
    const int count = FItems.Count();
    if (count == 0) {
        ClearSelection();
        return;
    }
    const std::int64_t removed = FRemovedFront.load();
    FSelAnchor = removed + std::clamp(First, 0, count - 1);
    FSelCaret = removed + std::clamp(Last, 0, count - 1);
    FDirty.store(true);
}

void TLogListTm::SelectAll() {
    SelectLines(0, FItems.Count() - 1);
}

void TLogListTm::ClearSelection() {
    FSelAnchor = FSelCaret = -1;
    FDirty.store(true);
}

// Shift with a vertical key: the selection grows or shrinks at its caret end, which starts at
// the current line, and the page follows the caret.
void TLogListTm::ExtendSelection(int Delta) {
    const int count = FItems.Count();
    if (count == 0)
        return;
    const std::int64_t removed = FRemovedFront.load();
    int first, last;
    if (!SelectedRange(first, last))
        FSelAnchor = FSelCaret = removed + std::max(0, CurrentLine());
    const std::int64_t caret =
        std::clamp<std::int64_t>(FSelCaret + Delta, removed, removed + count - 1);
    FSelAnchor = std::clamp<std::int64_t>(FSelAnchor, removed, removed + count - 1);
    FSelCaret = caret;
    RevealLine(static_cast<int>(caret - removed));
    FDirty.store(true);
}

std::string TLogListTm::LineTextUtf8(int Index) const {
    std::string bytes;
    try {
        auto& items = const_cast<TStringListColor&>(FItems);
        std::scoped_lock lock(items);
        const int segments = items.GetSegmentCount(Index);
        for (int j = 0; j < segments; ++j)
            bytes += items.GetSegmentText(Index, j);
    } catch (...) {
        return {}; // evicted meanwhile
    }
    return FCodePage.ToUtf8(bytes);
}

std::string TLogListTm::SelectedText() const {
    int first, last;
    if (!SelectedRange(first, last))
        return {};
    // By absolute number, so that lines evicted meanwhile are skipped, not taken twice.
    const std::int64_t removed = FRemovedFront.load();
    std::string text;
    for (std::int64_t line = removed + first; line <= removed + last; ++line) {
        const std::int64_t index = line - FRemovedFront.load();
        if (index < 0)
            continue;
        if (index >= FItems.Count())
            break;
        text += LineTextUtf8(static_cast<int>(index));
        text += '\n';
    }
    return text;
}

void TLogListTm::CopySelection() {
    if (!HasSelection())
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(SelectedText()));
}

// --- Save ---

bool TLogListTm::SaveToFile(const QString& FileName, QString* Error) const {
    QSaveFile file(FileName);
    auto fail = [&](const QString& reason) {
        if (Error)
            *Error = reason;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    auto& items = const_cast<TStringListColor&>(FItems);
    // The lines kept now; those added while saving belong to the next save.
    const std::int64_t first = FRemovedFront.load();
    const std::int64_t end = first + items.Count();
    for (std::int64_t line = first; line < end; ++line) {
        std::string bytes;
        std::int64_t timeUs = 0;
        try {
            std::scoped_lock lock(items);
            const std::int64_t index = line - FRemovedFront.load();
            if (index < 0)
                continue; // evicted while saving
            if (index >= items.Count())
                break;
            const int i = static_cast<int>(index);
            timeUs = items.GetTimeUs(i);
            const int segments = items.GetSegmentCount(i);
            for (int j = 0; j < segments; ++j)
                bytes += items.GetSegmentText(i, j);
        } catch (...) {
            // Under the lock the line cannot go, so only memory can run out here: a file without
            // this line would look whole, so the save fails instead (and the old file stays).
            return fail(QStringLiteral("a line of the log could not be read"));
        }
        const std::string row = LocalTimeText(timeUs) + ' ' + FCodePage.ToUtf8(bytes) + '\n';
        if (file.write(row.data(), static_cast<qint64>(row.size())) !=
            static_cast<qint64>(row.size()))
            return fail(file.errorString());
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

void TLogListTm::SaveAs() {
    const QString suggested =
        QDir::home().filePath(QStringLiteral("murmel-%1.log")
                                  .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss")));
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save the log"), suggested, tr("Text files (*.log *.txt);;All files (*)"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!SaveToFile(fileName, &error))
        QMessageBox::warning(this, tr("Save the log"),
                             tr("Unable to write to %1: %2").arg(fileName, error));
}

void TLogListTm::ClearAll() {
    ClearLines();
    FCurrentLine.store(-1);
    FFollow.store(true);
    FNewWhileHeld.store(0);
    FSelAnchor = FSelCaret = -1;
    FMatchAbs = -1;
    FDirty.store(true);
    UpdateNewLinesIndicator();
}

int TLogListTm::LineAt(int Y) const {
    const int count = FItems.Count();
    if (count == 0)
        return -1;
    const int height = std::max(1, FLineHeight);
    const int offset = Y - FPaintTopY;
    // Rounded down, also above the first line.
    const int rows = offset >= 0 ? offset / height : -((-offset + height - 1) / height);
    const std::int64_t index = FPaintTopAbs + rows - FRemovedFront.load();
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, count - 1));
}

// --- Time stamps ---

void TLogListTm::SetShowTimes(bool Value) {
    FShowTimes = Value;
    FTimeStampsAction->setChecked(Value);
    FDirty.store(true);
}

// --- The "N new" indicator ---

void TLogListTm::UpdateNewLinesIndicator() {
    const int fresh = FFollow.load() ? 0 : FNewWhileHeld.load();
    if (fresh == FShownNewCount)
        return;
    FShownNewCount = fresh;
    if (fresh <= 0) {
        FNewLinesButton->hide();
        return;
    }
    FNewLinesButton->setText(QString::fromUtf8("↓ %1 new").arg(fresh));
    FNewLinesButton->adjustSize();
    PlaceChildren();
    FNewLinesButton->show();
    FNewLinesButton->raise();
}

// The find bar over the top of the lines, the indicator in the lower right corner.
void TLogListTm::PlaceChildren() {
    const QRect area = contentsRect();
    if (FFindBar->isVisible()) {
        const int height = FFindBar->sizeHint().height();
        FFindBar->setGeometry(area.left(), area.top(), area.width(), height);
    }
    const QSize size = FNewLinesButton->sizeHint();
    FNewLinesButton->setGeometry(viewport()->width() - size.width() - 4,
                                 viewport()->height() - size.height() - 4, size.width(),
                                 size.height());
}

// --- Find ---

void TLogListTm::CreateFindBar() {
    FFindBar = new QWidget(this);
    FFindBar->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(FFindBar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    FFindEdit = new QLineEdit(FFindBar);
    FFindEdit->setPlaceholderText(tr("Find"));
    FFindEdit->setClearButtonEnabled(true);
    FFindCase = new QCheckBox(tr("Match case"), FFindBar);
    FFindCase->setFocusPolicy(Qt::NoFocus);
    auto* previous = new QToolButton(FFindBar);
    previous->setText(QString::fromUtf8("▲"));
    previous->setToolTip(tr("Previous (Shift+F3)"));
    previous->setFocusPolicy(Qt::NoFocus);
    auto* next = new QToolButton(FFindBar);
    next->setText(QString::fromUtf8("▼"));
    next->setToolTip(tr("Next (F3)"));
    next->setFocusPolicy(Qt::NoFocus);
    FFindStatus = new QLabel(FFindBar);
    auto* close = new QToolButton(FFindBar);
    close->setText(QString::fromUtf8("✕"));
    close->setToolTip(tr("Close (Esc)"));
    close->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FFindEdit, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(FFindCase);
    layout->addWidget(FFindStatus);
    layout->addWidget(close);
    FFindBar->hide();

    connect(previous, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(close, &QToolButton::clicked, this, &TLogListTm::HideFindBar);
    // Typing searches from the current match on, so the match grows with the text.
    connect(FFindEdit, &QLineEdit::textEdited, this, [this] { FindFrom(false, false); });
    FFindEdit->installEventFilter(this);
}

bool TLogListTm::FindKey(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        FindNext(shift);
        return true;
    case Qt::Key_Escape:
        HideFindBar();
        return true;
    default:
        return false;
    }
}

void TLogListTm::ShowFindBar() {
    if (!FFindBar->isVisible()) {
        FFindBar->show();
        setViewportMargins(0, FFindBar->sizeHint().height(), 0, 0);
        PlaceChildren();
    }
    FFindEdit->setFocus(Qt::ShortcutFocusReason);
    FFindEdit->selectAll();
}

void TLogListTm::HideFindBar() {
    if (!FFindBar->isVisible())
        return;
    const bool hadFocus = FFindBar->isAncestorOf(QApplication::focusWidget());
    FFindBar->hide();
    setViewportMargins(0, 0, 0, 0);
    FMatchAbs = -1;
    FDirty.store(true);
    if (hadFocus && FTabStop)
        setFocus(Qt::OtherFocusReason);
}

bool TLogListTm::FindBarVisible() const {
    return FFindBar->isVisible();
}

int TLogListTm::MatchLine() const {
    if (FMatchAbs < 0)
        return -1;
    const std::int64_t index = FMatchAbs - FRemovedFront.load();
    return index >= 0 && index < FItems.Count() ? static_cast<int>(index) : -1;
}

bool TLogListTm::FindNext(bool Backward) {
    return FindFrom(Backward, true);
}

bool TLogListTm::FindFrom(bool Backward, bool SkipCurrent) {
    const QString needle = FFindEdit->text();
    const int count = FItems.Count();
    auto done = [this](bool found) {
        FFindStatus->setText(found ? QString() : tr("Not found"));
        FDirty.store(true);
        return found;
    };
    if (needle.isEmpty() || count == 0) {
        FMatchAbs = -1;
        return done(false);
    }
    const Qt::CaseSensitivity sensitivity =
        FFindCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const std::int64_t removed = FRemovedFront.load();

    // From the last match on, else from the page: its first line forwards, its last backwards.
    int line = MatchLine();
    int from; // where the search starts in the first line; -1 backwards: skip that line
    if (line >= 0) {
        const int skip = SkipCurrent ? 1 : 0;
        from = Backward ? FMatchStart - skip : FMatchStart + skip;
    } else {
        const int current = std::max(0, CurrentLine());
        line = Backward ? current : std::max(0, current - FLinesPerPage + 1);
        from = Backward ? std::numeric_limits<int>::max() : 0;
    }
    // Every line once, and the first line again for the part before (after) the start.
    for (int step = 0; step <= count; ++step) {
        const QString text = QString::fromStdString(LineTextUtf8(line));
        int at = -1;
        if (Backward) {
            if (from >= 0)
                at = text.lastIndexOf(needle, std::min<qsizetype>(from, text.size()), sensitivity);
        } else {
            at = text.indexOf(needle, from, sensitivity);
        }
        if (at >= 0) {
            FMatchAbs = removed + line;
            FMatchStart = at;
            FMatchLength = static_cast<int>(needle.size());
            RevealLine(line);
            return done(true);
        }
        if (Backward) {
            line = line == 0 ? count - 1 : line - 1;
            from = std::numeric_limits<int>::max();
        } else {
            line = line == count - 1 ? 0 : line + 1;
            from = 0;
        }
    }
    FMatchAbs = -1;
    return done(false);
}

// --- Context menu ---

void TLogListTm::CreateContextMenu() {
    FContextMenu = new QMenu(this);
    FCopyAction = FContextMenu->addAction(tr("Copy"), this, &TLogListTm::CopySelection);
    FCopyAction->setShortcut(QKeySequence::Copy);
    FContextMenu->addAction(tr("Select all"), this, &TLogListTm::SelectAll)
        ->setShortcut(QKeySequence::SelectAll);
    FContextMenu->addAction(tr("Find..."), this, &TLogListTm::ShowFindBar)
        ->setShortcut(QKeySequence::Find);
    FContextMenu->addAction(tr("Save as..."), this, &TLogListTm::SaveAs)
        ->setShortcut(QKeySequence::Save);
    FContextMenu->addAction(tr("Clear"), this, &TLogListTm::ClearAll);
    FContextMenu->addSeparator();
    FTimeStampsAction = FContextMenu->addAction(tr("Time stamps"));
    FTimeStampsAction->setCheckable(true);
    connect(FTimeStampsAction, &QAction::triggered, this, [this](bool on) {
        SetShowTimes(on);
        emit OptionsChanged();
    });
    FContextMenu->addAction(tr("Lines kept..."), this, &TLogListTm::AskMaxCount);
    // The shortcuts are the view's own keys; the menu only names them.
    for (QAction* action : FContextMenu->actions())
        action->setShortcutContext(Qt::WidgetShortcut);
    connect(FContextMenu, &QMenu::aboutToShow, this,
            [this] { FCopyAction->setEnabled(HasSelection()); });
}

void TLogListTm::AskMaxCount() {
    bool ok = false;
    const int value = QInputDialog::getInt(this, tr("Lines kept"),
                                           tr("Lines to keep (1 to %1):").arg(kMaxCountLimit),
                                           MaxCount(), 1, kMaxCountLimit, 1, &ok);
    if (!ok)
        return;
    SetMaxCount(value);
    emit OptionsChanged();
}

} // namespace murmel

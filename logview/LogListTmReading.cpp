// TLogListTm: what a reader does with the log besides scrolling, as the view dispatches it:
// selecting whole lines, copying and saving them, the find bar, the time-stamp column and the
// "N new" indicator. All of it runs on the user-interface thread; lines are read under the
// store's lock one line at a time, so a long copy or save never holds up the adding thread.
#include "logview/LogListTm.h"

#include "logview/LogContextMenu.h"
#include "logview/LogFindBar.h"
#include "logview/LogText.h"
#include "logview/PlainFileIconProvider.h"
#include "platform/TimeText.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace murmel {

// --- Selection ---

void TLogListTm::SelectLines(int First, int Last) {
    FSelection.Select(First, Last);
    FDirty.store(true);
}

void TLogListTm::SelectAll() {
    SelectLines(0, FItems.Count() - 1);
}

void TLogListTm::ClearSelection() {
    FSelection.Clear();
    FDirty.store(true);
}

// Shift with a vertical key: the page follows the selection's caret end.
void TLogListTm::ExtendSelection(int Delta) {
    const int caret = FSelection.Extend(Delta, CurrentLine());
    if (caret < 0)
        return;
    RevealLine(caret);
    FDirty.store(true);
}

std::string TLogListTm::LineTextUtf8(int Index) const {
    try {
        std::scoped_lock lock(FItems);
        return LineText(FItems, FCodePage, Index, TClosingCr::Drop);
    } catch (...) {
        return {}; // evicted meanwhile
    }
}

std::string TLogListTm::SelectedText() const {
    int first, last;
    if (!FSelection.Range(first, last))
        return {};
    // By absolute number, so that lines evicted meanwhile are skipped, not taken twice.
    const std::int64_t removed = FItems.RemovedFront();
    const std::int64_t now = NowUs();
    std::string text;
    for (std::int64_t line = removed + first; line <= removed + last; ++line) {
        try {
            std::scoped_lock lock(FItems);
            const std::int64_t index = line - FItems.RemovedFront();
            if (index < 0)
                continue;
            if (index >= FItems.Count())
                break;
            const int i = static_cast<int>(index);
            // With the time-stamp column shown, a copy holds it as the screen does.
            if (FShowTimes) {
                text += TimeColumnText(FItems.GetTimeUs(i), now);
                text += ' ';
            }
            text += LineText(FItems, FCodePage, i, TClosingCr::Drop);
        } catch (...) {
            return {}; // only memory can run out here: a copy without this line would look whole
        }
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

bool TLogListTm::SaveToFile(const QString& FileName, QString* Error, bool AllKept) const {
    QSaveFile file(FileName);
    auto fail = [&](const QString& reason) {
        if (Error)
            *Error = reason;
        return false;
    };
    // Text mode: each '\n' becomes the platform's line end (CR LF on Windows).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(file.errorString());
    const TStringListColor& items = FItems;
    // The lines kept now; those added while saving belong to the next save. Counted by absolute
    // number, shown or kept, so an eviction meanwhile skips a line instead of taking one twice.
    auto removed = [&] { return AllKept ? items.KeptRemovedFront() : items.RemovedFront(); };
    auto count = [&] { return AllKept ? items.KeptCount() : items.Count(); };
    const std::int64_t first = removed();
    const std::int64_t end = first + count();
    for (std::int64_t line = first; line < end; ++line) {
        std::string text;
        std::int64_t timeUs = 0;
        try {
            std::scoped_lock lock(items);
            const std::int64_t index = line - removed();
            if (index < 0)
                continue; // evicted while saving
            if (index >= count())
                break;
            const int i = static_cast<int>(index);
            timeUs = AllKept ? items.KeptTimeUs(i) : items.GetTimeUs(i);
            text = AllKept ? LineText(items.KeptLine(i), FCodePage, TClosingCr::Drop)
                           : LineText(items, FCodePage, i, TClosingCr::Drop);
        } catch (...) {
            // Under the lock the line cannot go, so only memory can run out here: a file without
            // this line would look whole, so the save fails instead (and the old file stays).
            return fail(tr("a line of the log could not be read"));
        }
        const std::string row = LocalTimeText(timeUs) + ' ' + text + '\n';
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
    // Qt's own dialog with icons that never read a file: the desktop's dialog may not take the
    // icon provider, and Qt's default provider reads files (a name reaching /proc/kmsg hung).
    TPlainFileIconProvider icons;
    const QString textFiles = tr("Text files (*.log *.txt)");
    const QString allKept = tr("All kept lines, also those the filter hides (*.log *.txt)");
    QStringList filters{textFiles};
    if (Filtered())
        filters << allKept;
    filters << tr("All files (*)");
    QFileDialog dialog(this, tr("Save the log"), suggested);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    const bool saveAllKept = Filtered() && dialog.selectedNameFilter() == allKept;
    if (fileName.isEmpty())
        return;
    QString error;
    if (!SaveToFile(fileName, &error, saveAllKept))
        QMessageBox::warning(this, tr("Save the log"),
                             tr("Unable to write to %1: %2").arg(fileName, error));
}

void TLogListTm::ClearAll() {
    ClearLines();
    FCurrentLine.store(-1);
    FFollow.store(true);
    FSelection.Clear();
    FFindBar->ClearMatch();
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
    const std::int64_t index = FPaintTopAbs + rows - FItems.RemovedFront();
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, count - 1));
}

// --- Time stamps ---

void TLogListTm::SetShowTimes(bool Value) {
    FShowTimes = Value;
    FContextMenu->TimeStampsAction()->setChecked(Value);
    FDirty.store(true);
}

void TLogListTm::PlaceTimeColumn(std::int64_t First, int Y) {
    FTimeDates = false;
    FPaintNowUs = NowUs();
    if (!FShowTimes)
        return;
    const std::string today = TimeColumnText(FPaintNowUs, FPaintNowUs);
    std::scoped_lock lock(FItems);
    for (std::int64_t i = std::max<std::int64_t>(0, First - FItems.RemovedFront());
         i < FItems.Count() && Y < ClientHeight() && !FTimeDates; ++i, Y += FLineHeight)
        FTimeDates = TimeColumnText(FItems.GetTimeUs(static_cast<int>(i)), FPaintNowUs).size() !=
                     today.size();
}

// --- The "N new" indicator ---

int TLogListTm::LinesBelow() const {
    if (FFollow.load())
        return 0;
    return std::max(0, FItems.Count() - 1 - CurrentLine());
}

void TLogListTm::UpdateNewLinesIndicator() {
    const int fresh = LinesBelow();
    if (fresh == FShownNewCount)
        return;
    FShownNewCount = fresh;
    if (fresh <= 0) {
        FNewLinesButton->hide();
        return;
    }
    FNewLinesButton->setText(tr("↓ %1 new").arg(fresh));
    FNewLinesButton->adjustSize();
    PlaceChildren();
    FNewLinesButton->show();
    FNewLinesButton->raise();
}

// The filter bar and below it the find bar over the top of the lines, the indicator in the
// lower right corner.
void TLogListTm::PlaceChildren() {
    const QRect area = contentsRect();
    // Both bars lie over the lines only: the vertical scroll bar keeps its column beside them,
    // so the close button at a bar's right end is never under it.
    const int width = std::max(0, viewport()->geometry().right() + 1 - area.left());
    int top = area.top();
    if (!FFilterBar->isHidden()) {
        const int height = FFilterBar->sizeHint().height();
        FFilterBar->setGeometry(area.left(), top, width, height);
        top += height;
    }
    if (!FFindBar->isHidden()) {
        // Over the lines only: the vertical scroll bar keeps its column beside the bar, so the
        // close button at the bar's right end is never under it.
        const int height = FFindBar->sizeHint().height();
        const int width = viewport()->geometry().right() + 1 - area.left();
        FFindBar->setGeometry(area.left(), top, std::max(0, width), height);
    }
    const QSize size = FNewLinesButton->sizeHint();
    FNewLinesButton->setGeometry(viewport()->width() - size.width() - 4,
                                 viewport()->height() - size.height() - 4, size.width(),
                                 size.height());
}

void TLogListTm::UpdateBarMargins() {
    // Shown in the view, also while the window itself is not (yet) shown.
    int top = 0;
    if (!FFilterBar->isHidden())
        top += FFilterBar->sizeHint().height();
    if (!FFindBar->isHidden())
        top += FFindBar->sizeHint().height();
    setViewportMargins(0, top, 0, 0);
    PlaceChildren();
}

void TLogListTm::ShowBar(QWidget* Bar, QLineEdit* Edit) {
    if (Bar->isHidden()) {
        Bar->show();
        UpdateBarMargins();
    }
    Edit->setFocus(Qt::ShortcutFocusReason);
    Edit->selectAll();
}

// --- Filter ---

void TLogListTm::ShowFilterBar() {
    ShowBar(FFilterBar, FFilterBar->Edit());
}

void TLogListTm::HideFilterBar() {
    if (FFilterBar->isHidden())
        return;
    const bool hadFocus = FFilterBar->isAncestorOf(QApplication::focusWidget());
    FFilterBar->Edit()->clear(); // applies the empty filter
    FFilterBar->hide();
    UpdateBarMargins();
    if (hadFocus && FTabStop)
        setFocus(Qt::OtherFocusReason);
}

bool TLogListTm::SetFilterText(const QString& Expression, QString* Error) {
    TFilterError reason;
    std::optional<TLineFilter> filter = TLineFilter::Parse(Expression.toStdString(), reason);
    if (!filter) {
        if (Error) {
            // The fixed reason in the user's language, with the word it names as it was typed.
            QString text = reason.Message != nullptr
                               ? QCoreApplication::translate("LineFilter", reason.Message)
                               : QString::fromStdString(reason.Text());
            if (text.contains(QLatin1String("%1")))
                text = text.arg(QString::fromStdString(reason.Argument));
            *Error = text;
        }
        return false;
    }
    std::shared_ptr<const TLineFilter> shared;
    if (!filter->Empty())
        shared = std::make_shared<const TLineFilter>(std::move(*filter));
    {
        std::scoped_lock lock(FItems);
        const bool was = FItems.Filtered();
        FFilterText = shared ? Expression : QString();
        if (!was && !shared)
            return true; // nothing hidden before or after: the view stays where it is
        // The shown lines are numbered afresh, so the selection and the match point at none;
        // the view follows the newest shown line. Lines shown now did not arrive now.
        FItems.SetFilter(std::move(shared));
        FCurrentLine.store(FItems.Count() - 1);
        FHighlightNext = FItems.RemovedFront() + FItems.Count();
    }
    FFollow.store(true);
    FSelection.Clear();
    FFindBar->ClearMatch();
    FDirty.store(true);
    UpdateNewLinesIndicator();
    emit FilterChanged();
    return true;
}

// --- Find ---

void TLogListTm::ShowFindBar() {
    ShowBar(FFindBar, FFindBar->Edit());
}

void TLogListTm::HideFindBar() {
    if (FFindBar->isHidden())
        return;
    const bool hadFocus = FFindBar->isAncestorOf(QApplication::focusWidget());
    FFindBar->hide();
    UpdateBarMargins();
    FFindBar->ClearMatch();
    FDirty.store(true);
    if (hadFocus && FTabStop)
        setFocus(Qt::OtherFocusReason);
}

bool TLogListTm::FindBarVisible() const {
    return FFindBar->isVisible();
}

bool TLogListTm::FindNext(bool Backward) {
    return FFindBar->Find(Backward);
}

} // namespace murmel

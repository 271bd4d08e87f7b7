#include "logview/LogFindBar.h"

#include "logview/LogListTm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace murmel {

TLogFindBar::TLogFindBar(TLogListTm& View, QWidget* parent) : QWidget(parent), FView(View) {
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    FEdit = new QLineEdit(this);
    FEdit->setPlaceholderText(tr("Find"));
    FEdit->setClearButtonEnabled(true);
    FEdit->setToolTip(tr("The text to find in the log: Enter or F3 finds the next match, "
                         "Shift+F3 the previous one, Esc closes the bar"));
    FMatchCase = new QCheckBox(tr("Match case"), this);
    FMatchCase->setFocusPolicy(Qt::NoFocus);
    FMatchCase->setToolTip(tr("Find only text whose upper and lower case letters match"));
    FPrevious = new QToolButton(this);
    FPrevious->setText(QString::fromUtf8("▲"));
    FPrevious->setToolTip(tr("Previous (Shift+F3)"));
    FPrevious->setFocusPolicy(Qt::NoFocus);
    FNext = new QToolButton(this);
    FNext->setText(QString::fromUtf8("▼"));
    FNext->setToolTip(tr("Next (F3)"));
    FNext->setFocusPolicy(Qt::NoFocus);
    FStatus = new QLabel(this);
    FClose = new QToolButton(this);
    FClose->setText(QString::fromUtf8("✕"));
    FClose->setToolTip(tr("Close the find bar (Esc)"));
    FClose->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FPrevious);
    layout->addWidget(FNext);
    layout->addWidget(FMatchCase);
    layout->addWidget(FStatus);
    layout->addWidget(FClose);
    hide();

    connect(FPrevious, &QToolButton::clicked, this, [this] { Find(true); });
    connect(FNext, &QToolButton::clicked, this, [this] { Find(false); });
    connect(FClose, &QToolButton::clicked, this, &TLogFindBar::CloseRequested);
    // Typing searches from the current match on, so the match grows with the text.
    connect(FEdit, &QLineEdit::textEdited, this, [this] { Find(false, false); });
    FEdit->installEventFilter(this);
}

bool TLogFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            Find(key->modifiers() & Qt::ShiftModifier);
            return true;
        case Qt::Key_Escape:
            emit CloseRequested();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TLogFindBar::MatchLine() const {
    if (FMatchAbs < 0)
        return -1;
    const TStringListColor& items = FView.Items();
    const std::int64_t index = FMatchAbs - items.RemovedFront();
    return index >= 0 && index < items.Count() ? static_cast<int>(index) : -1;
}

bool TLogFindBar::Find(bool Backward, bool SkipCurrent) {
    const QString needle = FEdit->text();
    const TStringListColor& items = FView.Items();
    const int count = items.Count();
    auto done = [this](bool found) {
        FStatus->setText(found ? QString() : tr("Not found"));
        FView.MarkDirty();
        return found;
    };
    if (needle.isEmpty() || count == 0) {
        FMatchAbs = -1;
        return done(false);
    }
    const Qt::CaseSensitivity sensitivity =
        FMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const std::int64_t removed = items.RemovedFront();

    // From the last match on, else from the page: its first line forwards, its last backwards.
    int line = MatchLine();
    int from; // where the search starts in the first line; -1 backwards: skip that line
    if (line >= 0) {
        const int skip = SkipCurrent ? 1 : 0;
        from = Backward ? FMatchStart - skip : FMatchStart + skip;
    } else {
        const int current = std::max(0, FView.CurrentLine());
        line = Backward ? current : std::max(0, current - FView.LinesPerPage() + 1);
        from = Backward ? std::numeric_limits<int>::max() : 0;
    }
    // Every line once, and the first line again for the part before (after) the start.
    for (int step = 0; step <= count; ++step) {
        const QString text = QString::fromStdString(FView.LineTextUtf8(line));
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
            FView.RevealLine(line);
            // A hit already on the page holds it too: following lines would scroll it away.
            FView.HoldPage();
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

} // namespace murmel

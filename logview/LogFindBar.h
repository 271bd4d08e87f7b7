#pragma once
// TLogFindBar: the find bar above the log view's lines (Ctrl+F), and the match it highlights.
// The match is kept as an absolute line number of the view's store, so an eviction above it
// does not move it to another line. User-interface thread only.
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace murmel {

class TLogListTm;

class TLogFindBar : public QWidget {
    Q_OBJECT

public:
    // Placed and shown by View, whose lines it searches.
    TLogFindBar(TLogListTm& View, QWidget* parent);

    QLineEdit* Edit() const { return FEdit; }
    QCheckBox* MatchCase() const { return FMatchCase; }
    QToolButton* PreviousButton() const { return FPrevious; }
    QToolButton* NextButton() const { return FNext; }
    QToolButton* CloseButton() const { return FClose; }

    // The next (previous) match of the text after (before) the last match, or from the view's
    // page when there is none, wrapping around. Moves the view to it and highlights it; false
    // when there is none. SkipCurrent false: a match at the last match's start counts (typing
    // extends the match).
    bool Find(bool Backward, bool SkipCurrent = true);
    // The highlighted match: its line index (-1 when none or evicted), start and length in the
    // line's decoded text.
    int MatchLine() const;
    // The same as an absolute line number; -1 when none.
    std::int64_t MatchAbs() const { return FMatchAbs; }
    int MatchStart() const { return FMatchStart; }
    int MatchLength() const { return FMatchLength; }
    void ClearMatch() { FMatchAbs = -1; }

Q_SIGNALS:
    // Escape in the edit or the close button.
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TLogListTm& FView;
    QLineEdit* FEdit = nullptr;
    QCheckBox* FMatchCase = nullptr;
    QToolButton* FPrevious = nullptr;
    QToolButton* FNext = nullptr;
    QLabel* FStatus = nullptr;
    QToolButton* FClose = nullptr;
    std::int64_t FMatchAbs = -1;
    int FMatchStart = 0;
    int FMatchLength = 0;
};

} // namespace murmel

#pragma once
// The status line's message: one row that ends in "…" where the text is longer than the row
// (never cut mid-word without a sign), with the whole text in its tool tip. text() stays the
// whole text.
//
// User-interface thread.
#include <QLabel>

namespace murmel {

class TStatusLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text as the row shows it at the label's present width.
    QString ShownText() const;
    // The whole text, also in the tool tip; an empty text clears both.
    void SetMessage(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace murmel

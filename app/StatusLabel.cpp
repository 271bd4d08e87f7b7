#include "app/StatusLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace murmel {

QString TStatusLabel::ShownText() const {
    // A message of several lines reads as one on a single row.
    QString row = text();
    row.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(row, Qt::ElideRight, contentsRect().width());
}

void TStatusLabel::SetMessage(const QString& text) {
    setText(text);
    setToolTip(text);
}

void TStatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                          option.palette, isEnabled(), ShownText(), foregroundRole());
}

} // namespace murmel

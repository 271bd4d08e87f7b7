#include "logview/LogFilterBar.h"

#include "logview/LogListTm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace murmel {

TLogFilterBar::TLogFilterBar(TLogListTm& View, QWidget* parent) : QWidget(parent), FView(View) {
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    FEdit = new QLineEdit(this);
    FEdit->setPlaceholderText(tr("Filter: words, speaker:NAME, channel:NAME, -word, a or b"));
    FEdit->setToolTip(
        tr("Shows only the lines that match; case does not matter, and terms side by side must "
           "all match:\n"
           "• words: anywhere in the line\n"
           "• \"quoted phrase\": those words together\n"
           "• speaker:NAME, channel:NAME: a chat line's speaker or channel (speaker:\"two "
           "words\")\n"
           "• kind:chat, kind:system: chat lines, or every other line\n"
           "• -term or not term: the lines the term does not match\n"
           "• a or b: the lines either one matches\n"
           "• ( ): group terms, as in (speaker:ann or speaker:bob) -hello"));
    FEdit->setClearButtonEnabled(true);
    FError = new QLabel(this);
    FError->setStyleSheet(QStringLiteral("color: #b00000"));
    FClose = new QToolButton(this);
    FClose->setText(QString::fromUtf8("✕"));
    FClose->setToolTip(tr("Close the filter and show every line (Esc)"));
    FClose->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FError);
    layout->addWidget(FClose);
    hide();

    connect(FClose, &QToolButton::clicked, this, &TLogFilterBar::CloseRequested);
    connect(FEdit, &QLineEdit::textChanged, this, &TLogFilterBar::Apply);
    FEdit->installEventFilter(this);
}

QString TLogFilterBar::ErrorText() const {
    return FError->text();
}

void TLogFilterBar::Apply() {
    QString error;
    if (FView.SetFilterText(FEdit->text(), &error))
        FError->clear();
    else
        FError->setText(error);
}

bool TLogFilterBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit CloseRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace murmel

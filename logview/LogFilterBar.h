#pragma once
// TLogFilterBar: the filter field above the log view's lines (Ctrl+L). Each edit applies the
// expression to every kept line at once (the syntax is TLineFilter's); an expression that does
// not parse leaves the last good filter in force and says why beside the field. Closing the bar
// clears the filter. User-interface thread only.
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace murmel {

class TLogListTm;

class TLogFilterBar : public QWidget {
    Q_OBJECT

public:
    // Placed and shown by View, whose store it filters.
    TLogFilterBar(TLogListTm& View, QWidget* parent);

    QLineEdit* Edit() const { return FEdit; }
    QToolButton* CloseButton() const { return FClose; }
    // The reason the text does not parse, or empty.
    QString ErrorText() const;

Q_SIGNALS:
    // Escape in the edit or the close button.
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    TLogListTm& FView;
    QLineEdit* FEdit = nullptr;
    QLabel* FError = nullptr;
    QToolButton* FClose = nullptr;
};

} // namespace murmel

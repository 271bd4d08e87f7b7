#pragma once
// History (Ctrl+Shift+F): a search of the archive in the filter's syntax with the time words
// (after:, before:, today, yesterday). The results are listed newest first (time, channel,
// speaker, text with the hit marked) and the next page is read as the list is scrolled to its
// end. Enter or a double-click on a result shows it in its context (the lines around it in its
// session); "Load into the log" appends that session to the log, marked as earlier.
//
// User-interface thread. The archive is read through a connection of the panel's own.
#include "archive/ArchiveDb.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace murmel {

class THistoryPanel : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPageLines = 100;
    static constexpr int kContextLines = 20; // before and after the hit

    explicit THistoryPanel(QString archivePath, QWidget* parent = nullptr);
    ~THistoryPanel() override;

    QLineEdit* Expression = nullptr;
    QTreeWidget* Results = nullptr;
    QTreeWidget* ContextView = nullptr;
    QLabel* Message = nullptr; // the expression's error, the count, or why nothing can be read
    QPushButton* LoadButton = nullptr;

    // Runs the expression from the first page; false (with the reason shown) when it does not
    // parse or the archive cannot be read.
    bool Search();
    // The next page below the results, when there is one.
    bool FetchMore();
    bool AtEnd() const { return FAtEnd; }
    // The result's line in its context; the hit is selected there.
    void ShowContext(QTreeWidgetItem* result);
    void FocusExpression();
    // Column 3 of a result: where the hit lies in its text (start, length), -1 when none.
    static constexpr int kHitRole = Qt::UserRole + 1;

signals:
    void LoadSession(std::int64_t session);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OpenArchive();
    void AddResults(const std::vector<TArchivedLine>& lines);

    QString FPath;
    std::unique_ptr<TArchiveDb> FDb;
    std::optional<TLineFilter> FFilter;
    std::vector<QString> FHitTerms; // the positive text terms, for the marks
    std::int64_t FLastId = 0;
    std::int64_t FContextSession = 0;
    bool FAtEnd = true;
    bool FFetching = false;
};

} // namespace murmel

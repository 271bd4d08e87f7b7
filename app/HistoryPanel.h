#pragma once
// History (Ctrl+Shift+F): a search of the archive in the filter's syntax with the time words
// (after:, before:, today, yesterday). The results are listed newest first (time, channel,
// speaker, text with the hit marked) and the next page is read as the list is scrolled to its
// end. Enter or a double-click on a result shows it in its context (the lines around it in its
// session); "Load into the log" appends that session to the log, marked as earlier.
//
// User-interface thread. The result pages are read on the global thread pool, each through a
// connection of its own; the context through the panel's own connection.
#include "archive/ArchiveDb.h"

#include <QDialog>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace murmel {

// One page being read on a pool thread, which a newer search or the panel's end cuts short: a
// scan of every line (a rare short term) would otherwise hold the exit until it is done, as the
// application waits for the pool's threads. Cancel: the user-interface thread; Begin and End: the
// reading thread; the rest any thread.
class TSearchRun {
public:
    void Cancel();
    // The reading connection, open; false (nothing to read) when the run was cancelled before.
    bool Begin(TArchiveDb& db);
    void End(bool interrupted);
    bool Begun() const;
    bool Interrupted() const;
    // Until End (or timeout): the reading thread no longer uses its connection.
    bool WaitEnded(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex FMutex;
    mutable std::condition_variable FEnded;
    TArchiveDb* FDb = nullptr;
    bool FCancelled = false, FBegun = false, FDone = false, FInterrupted = false;
};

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

    // Runs the expression from the first page, read on a pool thread (SearchDone follows);
    // false (with the reason shown, and SearchDone) when it does not parse or the archive cannot
    // be read.
    bool Search();
    // Asks for the next page below the results, when there is one and none is on its way.
    bool FetchMore();
    bool AtEnd() const { return FAtEnd; }
    // The result's line in its context; the hit is selected there.
    void ShowContext(QTreeWidgetItem* result);
    void FocusExpression();
    // Column 3 of a result: where the hit lies in its text (start, length), -1 when none.
    static constexpr int kHitRole = Qt::UserRole + 1;
    // The page on its way (null when none was asked for yet), to watch it end.
    std::shared_ptr<const TSearchRun> Run() const { return FRun; }

signals:
    void LoadSession(std::int64_t session);
    // A search or a page has been read (or refused): the list and the message are up to date.
    void SearchDone();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OpenArchive();
    void AddResults(const std::vector<TArchivedLine>& lines);
    void PageRead(int generation, const std::optional<std::vector<TArchivedLine>>& lines,
                  const std::string& error);

    QString FPath;
    std::unique_ptr<TArchiveDb> FDb;
    std::optional<TLineFilter> FFilter;
    std::vector<QString> FHitTerms; // the positive text terms, for the marks
    std::int64_t FLastId = 0;
    std::int64_t FContextSession = 0;
    bool FAtEnd = true;
    bool FFetching = false; // a page is on its way
    int FGeneration = 0;    // of the search the pages belong to
    std::shared_ptr<TSearchRun> FRun;
};

} // namespace murmel

#pragma once
// The window's archive: every line a capture or a reading shows is stored (through Sink(), on the
// archive's own writer thread, never waiting on the capture thread), the end of the last session
// is shown again on start, marked as earlier, and the History panel (Ctrl+Shift+F) and
// View > Archive... are offered in the View menu. Its settings live in section VIEW of the
// placement's file: Archive (1 on, 0 off), ArchiveKeepDays and ArchiveKeepMiB (0: no limit).
//
// User-interface thread, except Sink(), which the capture thread feeds.
#include "archive/ArchiveWriter.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace murmel {

class TFormPlacement;
class THistoryPanel;
class TLogListTm;

class TArchiveHook : public QObject {
    Q_OBJECT

public:
    // log: where the lines are shown; path: the archive (empty: the user's own).
    TArchiveHook(QWidget* window, TLogListTm& log, QString path = {});
    ~TArchiveHook() override;

    // The session's lines go here: shown in the log, then stored.
    TLineSink& Sink();

    // When the window is first shown: the settings from the placement's file, the writer
    // started, and the end of the last session in the log.
    void Start(TFormPlacement* placement);
    // A capture or a reading began or ended (complete: a file read to its end).
    void SessionStarted(const std::string& source, bool isFile);
    void SessionEnded(bool complete);
    void AddToMenu(QMenu* viewMenu);

    TArchiveSettings Settings() const { return FSettings; }
    // Applied at once (retention runs in the background) and kept in VIEW.
    void SetSettings(const TArchiveSettings& settings);
    const QString& Path() const { return FPath; }
    TArchiveWriter* Writer() const { return FWriter.get(); }

    // Appends up to count lines of a stored session to the log, between two separators that
    // mark them as earlier; false when it cannot be read.
    bool ShowSession(std::int64_t session, int count);
    // View > History... and View > Archive...; added to the View menu by AddToMenu.
    void ShowHistory();
    void ShowArchiveDialog();
    THistoryPanel* History() const { return FHistory; }
    QAction* HistoryAction = nullptr;
    QAction* ArchiveAction = nullptr;

signals:
    // A translated text for the status line: an archive failure, or that it is off.
    void StatusChanged(const QString& text);

private:
    void OnStatus(const TArchiveStatus& status);

    QWidget* FWindow;
    TLogListTm& FLog;
    QString FPath;
    TArchiveSink FSink;
    TArchiveSettings FSettings;
    TFormPlacement* FPlacement = nullptr;
    std::unique_ptr<TArchiveWriter> FWriter;
    std::uint64_t FSession = 0;
    THistoryPanel* FHistory = nullptr;
};

// The status line's text of an archive problem, in the user's language.
QString ArchiveStatusText(const TArchiveStatus& status);

} // namespace murmel

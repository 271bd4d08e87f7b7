#include "app/ArchiveHook.h"

#include "app/ArchiveDialog.h"
#include "app/HistoryPanel.h"
#include "logview/LogListTm.h"
#include "platform/IniFile.h"
#include "platform/TimeText.h"
#include "platform/qt/FormPlacement.h"

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace murmel {

namespace {

constexpr char kViewSection[] = "VIEW";
// Earlier lines are drawn in grey, so they never pass for what the capture shows now.
constexpr TColor kEarlierColor = RGBColor(0x80, 0x80, 0x80);

} // namespace

QString ArchiveStatusText(const TArchiveStatus& status) {
    const QString detail = QString::fromStdString(status.Detail);
    switch (status.Problem) {
    case TArchiveProblem::None:
        return {};
    case TArchiveProblem::Off:
        return TArchiveHook::tr("The archive is off: no line is stored.");
    case TArchiveProblem::CannotOpen:
        return TArchiveHook::tr("The archive cannot be opened (%1): lines are shown, not stored.")
            .arg(detail);
    case TArchiveProblem::Unwritable:
        return TArchiveHook::tr("The archive cannot be written (%1): lines are shown, not stored.")
            .arg(detail);
    case TArchiveProblem::DiskFull:
        return TArchiveHook::tr("The archive's disk is full: new lines are shown, not stored.");
    case TArchiveProblem::Damaged:
        return TArchiveHook::tr(
                   "The archive was damaged: it was moved to %1 and a new one started.")
            .arg(detail);
    case TArchiveProblem::TooNew:
        return TArchiveHook::tr("The archive was made by a newer version of this program: lines "
                                "are not stored.");
    }
    return {};
}

TArchiveHook::TArchiveHook(QWidget* window, TLogListTm& log, QString path)
    : QObject(window), FWindow(window), FLog(log),
      FPath(path.isEmpty() ? QString::fromStdString(DefaultArchivePath()) : std::move(path)),
      FSink(log) {}

TLineSink& TArchiveHook::Sink() {
    return FSink;
}

TArchiveHook::~TArchiveHook() {
    // The capture has ended before the window goes (its session is reset first): nothing adds.
    FSink.SetSession(nullptr, 0);
    if (FWriter)
        FWriter->Stop();
}

void TArchiveHook::Start(TFormPlacement* placement) {
    FPlacement = placement;
    if (placement) {
        const TIniText text =
            TIniFile(QFile::encodeName(placement->IniFileName()).toStdString()).Load();
        FSettings.Enabled = text.ReadInteger(kViewSection, "Archive", 1) != 0;
        FSettings.KeepDays = std::max(0, text.ReadInteger(kViewSection, "ArchiveKeepDays", 0));
        FSettings.KeepMiB = std::max(0, text.ReadInteger(kViewSection, "ArchiveKeepMiB", 0));
    }
    if (FWriter || FPath.isEmpty())
        return;
    FWriter = std::make_unique<TArchiveWriter>(QFile::encodeName(FPath).toStdString(), FSettings);
    // Writer thread: the status goes to this thread by a queued call.
    QPointer<TArchiveHook> self(this);
    FWriter->SetOnStatus([self](const TArchiveStatus& status) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, status] {
                if (self)
                    self->OnStatus(status);
            },
            Qt::QueuedConnection);
    });
    if (FSettings.Enabled) {
        TArchiveDb db;
        if (db.Open(QFile::encodeName(FPath).toStdString(), false)) {
            const std::int64_t last = db.LastSessionId();
            db.Close();
            // Room for its two separators within the lines kept.
            if (last != 0)
                ShowSession(last, std::max(1, FLog.MaxCount() - 2));
        }
    }
}

void TArchiveHook::OnStatus(const TArchiveStatus& status) {
    emit StatusChanged(ArchiveStatusText(status));
}

void TArchiveHook::SessionStarted(const std::string& source, bool isFile) {
    if (!FWriter)
        return;
    if (FSession != 0)
        SessionEnded(false);
    FSession = FWriter->BeginSession(source, isFile, FLog.CodePage().Number());
    FSink.SetSession(FWriter.get(), FSession);
}

void TArchiveHook::SessionEnded(bool complete) {
    if (!FWriter || FSession == 0)
        return;
    // The capture thread is joined when a session ends: no line comes after this.
    FSink.SetSession(nullptr, 0);
    FWriter->EndSession(FSession, complete);
    FSession = 0;
}

void TArchiveHook::SetSettings(const TArchiveSettings& settings) {
    FSettings = settings;
    if (FWriter)
        FWriter->SetSettings(settings);
    if (!FPlacement)
        return;
    const std::string on = settings.Enabled ? "1" : "0";
    const std::string days = std::to_string(settings.KeepDays);
    const std::string mib = std::to_string(settings.KeepMiB);
    const std::pair<std::string_view, std::string_view> entries[] = {
        {"Archive", on}, {"ArchiveKeepDays", days}, {"ArchiveKeepMiB", mib}};
    if (!FPlacement->TryWriteValues(kViewSection, entries))
        emit StatusChanged(tr("Unable to write to %1")
                               .arg(FPlacement->LastWriteError().replace(QLatin1Char('\n'),
                                                                         QStringLiteral("; "))));
}

bool TArchiveHook::ShowSession(std::int64_t session, int count) {
    TArchiveDb db;
    if (!db.Open(QFile::encodeName(FPath).toStdString(), false))
        return false;
    const auto sessions = db.Sessions();
    const auto lines = db.SessionTail(session, count);
    if (!sessions || !lines || lines->empty())
        return false;
    QString source;
    for (const TArchiveSession& s : *sessions)
        if (s.Id == session)
            source = QString::fromStdString(s.Source);
    const TCodePage& logPage = FLog.CodePage();
    auto separator = [&](const QString& text, std::int64_t timeUs) {
        const std::string bytes = logPage.FromUtf8(text.toStdString());
        const TColor colors[] = {clBlue};
        const std::string_view texts[] = {bytes};
        TLineInfo info;
        info.TimeUs = timeUs;
        FLog.AddEntry(info, colors, texts);
    };
    const QString from = QString::fromStdString(LocalTimeText(lines->front().TimeUs));
    separator(tr("----- Earlier, from the archive: %1, %2 -----").arg(source, from),
              lines->front().TimeUs);
    std::vector<std::string> converted;
    std::vector<std::string_view> views;
    for (const TArchivedLine& line : *lines) {
        // The log keeps bytes of its own code page.
        converted.clear();
        if (line.CodePage != logPage.Number()) {
            const TCodePage page(line.CodePage);
            for (const std::string& text : line.Texts)
                converted.push_back(logPage.FromUtf8(page.ToUtf8(text)));
        } else {
            converted = line.Texts;
        }
        views.assign(converted.begin(), converted.end());
        const std::vector<TColor> colors(views.size(), kEarlierColor);
        TLineInfo info = line.Info();
        FLog.AddEntry(info, colors, views);
    }
    separator(tr("----- End of the earlier lines -----"), lines->back().TimeUs);
    return true;
}

void TArchiveHook::ShowHistory() {
    if (!FHistory) {
        FHistory = new THistoryPanel(FPath, FWindow);
        connect(FHistory, &THistoryPanel::LoadSession, this, [this](std::int64_t session) {
            ShowSession(session, std::max(1, FLog.MaxCount() - 2));
        });
    }
    // What was stored last is searched too.
    if (FWriter)
        FWriter->Flush(std::chrono::seconds(2));
    FHistory->show();
    FHistory->raise();
    FHistory->activateWindow();
    FHistory->FocusExpression();
}

void TArchiveHook::ShowArchiveDialog() {
    TArchiveDialog dialog(FSettings, FPath, FWindow);
    if (dialog.exec() == QDialog::Accepted)
        SetSettings(dialog.Settings());
}

void TArchiveHook::AddToMenu(QMenu* viewMenu) {
    HistoryAction = new QAction(tr("&History..."), FWindow);
    HistoryAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    HistoryAction->setShortcutContext(Qt::WindowShortcut);
    ArchiveAction = new QAction(tr("&Archive..."), FWindow);
    FWindow->addAction(HistoryAction);
    connect(HistoryAction, &QAction::triggered, this, &TArchiveHook::ShowHistory);
    connect(ArchiveAction, &QAction::triggered, this, &TArchiveHook::ShowArchiveDialog);
    if (viewMenu) {
        viewMenu->addSeparator();
        viewMenu->addAction(HistoryAction);
        viewMenu->addAction(ArchiveAction);
    }
}

} // namespace murmel

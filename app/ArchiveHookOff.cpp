// The window without an archive (a build without SQLite: Windows): the session's lines go
// straight to the log, nothing is stored, and the View menu offers neither History nor Archive.
#include "app/ArchiveHook.h"

#include "logview/LogListTm.h"

namespace murmel {

TArchiveHook::TArchiveHook(QWidget* window, TLogListTm& log, QString)
    : QObject(window), FLog(log) {}

TArchiveHook::~TArchiveHook() = default;

TLineSink& TArchiveHook::Sink() {
    return FLog;
}

void TArchiveHook::Start(TFormPlacement*) {}

void TArchiveHook::SessionStarted(const std::string&, bool) {}

void TArchiveHook::SessionEnded(bool) {}

void TArchiveHook::AddToMenu(QMenu*) {}

} // namespace murmel

#include "logview/LogContextMenu.h"

#include "logview/LogListTm.h"

#include <QAction>
#include <QInputDialog>

namespace murmel {

TLogContextMenu::TLogContextMenu(TLogListTm& View) : QMenu(&View), FView(View) {
    FCopy = addAction(tr("Copy"), &View, &TLogListTm::CopySelection);
    FCopy->setShortcut(QKeySequence::Copy);
    FSelectAll = addAction(tr("Select all"), &View, &TLogListTm::SelectAll);
    FSelectAll->setShortcut(QKeySequence::SelectAll);
    FFind = addAction(tr("Find..."), &View, &TLogListTm::ShowFindBar);
    FFind->setShortcut(QKeySequence::Find);
    FFilter = addAction(tr("Filter..."), &View, &TLogListTm::ShowFilterBar);
    FFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    FSaveAs = addAction(tr("Save as..."), &View, &TLogListTm::SaveAs);
    FSaveAs->setShortcut(QKeySequence::Save);
    FClear = addAction(tr("Clear"), &View, &TLogListTm::ClearAll);
    addSeparator();
    FOnlySpeaker =
        addAction(tr("Show only this speaker"), this, [this] { FView.ShowOnlySpeakerOf(FLine); });
    FOnlyChannel =
        addAction(tr("Show only this channel"), this, [this] { FView.ShowOnlyChannelOf(FLine); });
    SetLine(-1);
    addSeparator();
    FTimeStamps = addAction(tr("Time stamps"));
    FTimeStamps->setCheckable(true);
    connect(FTimeStamps, &QAction::triggered, this, [this](bool on) {
        FView.SetShowTimes(on);
        emit FView.OptionsChanged();
    });
    FLinesKept = addAction(tr("Lines kept..."), this, &TLogContextMenu::AskMaxCount);
    // The shortcuts are the view's own keys; the menu only names them.
    for (QAction* action : actions())
        action->setShortcutContext(Qt::WidgetShortcut);
    connect(this, &QMenu::aboutToShow, this, [this] { FCopy->setEnabled(FView.HasSelection()); });
}

void TLogContextMenu::SetLine(int Index) {
    FLine = Index;
    const TLineChatFields fields = FView.ChatFields(Index);
    FOnlySpeaker->setEnabled(fields.Chat);
    FOnlyChannel->setEnabled(fields.Chat);
    // The menu names what the filter will show; an ampersand in a name is no access key.
    auto name = [](const std::string& value) {
        return QString::fromStdString(value).replace(QLatin1Char('&'), QStringLiteral("&&"));
    };
    FOnlySpeaker->setText(fields.Chat ? tr("Show only this speaker: %1").arg(name(fields.Speaker))
                                      : tr("Show only this speaker"));
    FOnlyChannel->setText(fields.Chat ? tr("Show only this channel: %1").arg(name(fields.Channel))
                                      : tr("Show only this channel"));
}

void TLogContextMenu::AskMaxCount() {
    bool ok = false;
    const int value = QInputDialog::getInt(
        &FView, tr("Lines kept"), tr("Lines to keep (1 to %1):").arg(TLogListTm::kMaxCountLimit),
        FView.MaxCount(), 1, TLogListTm::kMaxCountLimit, 1, &ok);
    if (!ok)
        return;
    FView.SetMaxCount(value);
    emit FView.OptionsChanged();
}

} // namespace murmel

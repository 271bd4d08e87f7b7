#pragma once
// TLogContextMenu: the log view's context menu. Its actions call the view's commands; the
// window may put the same actions into its own menus. User-interface thread only.
#include <QMenu>

class QAction;

namespace murmel {

class TLogListTm;

class TLogContextMenu : public QMenu {
    Q_OBJECT

public:
    explicit TLogContextMenu(TLogListTm& View);

    QAction* CopyAction() const { return FCopy; }
    QAction* SelectAllAction() const { return FSelectAll; }
    QAction* FindAction() const { return FFind; }
    QAction* FilterAction() const { return FFilter; }
    QAction* SaveAsAction() const { return FSaveAs; }
    QAction* ClearAction() const { return FClear; }
    QAction* TimeStampsAction() const { return FTimeStamps; }
    QAction* LinesKeptAction() const { return FLinesKept; }
    QAction* OnlySpeakerAction() const { return FOnlySpeaker; }
    QAction* OnlyChannelAction() const { return FOnlyChannel; }

    // The line the menu is opened on (-1: none): "Show only this speaker" and "Show only this
    // channel" name its speaker and channel and act on it, or are disabled when it is no chat
    // line.
    void SetLine(int Index);
    int Line() const { return FLine; }

    // "Lines kept...": asks for MaxCount in a dialog; a new value is set and reported by the
    // view's OptionsChanged.
    void AskMaxCount();

private:
    TLogListTm& FView;
    QAction* FCopy = nullptr;
    QAction* FSelectAll = nullptr;
    QAction* FFind = nullptr;
    QAction* FFilter = nullptr;
    QAction* FSaveAs = nullptr;
    QAction* FClear = nullptr;
    QAction* FTimeStamps = nullptr;
    QAction* FLinesKept = nullptr;
    QAction* FOnlySpeaker = nullptr;
    QAction* FOnlyChannel = nullptr;
    int FLine = -1;
};

} // namespace murmel

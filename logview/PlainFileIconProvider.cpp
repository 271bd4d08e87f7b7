#include "logview/PlainFileIconProvider.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStyle>

namespace murmel {

QIcon TPlainFileIconProvider::icon(IconType type) const {
    QStyle* style = QApplication::style();
    switch (type) {
    case Computer:
        return style->standardIcon(QStyle::SP_ComputerIcon);
    case Desktop:
        return style->standardIcon(QStyle::SP_DesktopIcon);
    case Trashcan:
        return style->standardIcon(QStyle::SP_TrashIcon);
    case Network:
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    case Drive:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    case Folder:
        return style->standardIcon(QStyle::SP_DirIcon);
    case File:
    default:
        return style->standardIcon(QStyle::SP_FileIcon);
    }
}

QIcon TPlainFileIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot())
        return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString TPlainFileIconProvider::type(const QFileInfo& info) const {
    if (info.isDir())
        return QCoreApplication::translate("murmel::TPlainFileIconProvider", "Folder");
    return QCoreApplication::translate("murmel::TPlainFileIconProvider", "File");
}

} // namespace murmel

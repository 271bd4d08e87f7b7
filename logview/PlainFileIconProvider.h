#pragma once
// TPlainFileIconProvider: file icons for the log's save dialog that come from the file's kind
// alone (folder or file, as stat tells). Qt's own provider may read a file's first bytes to
// find its type, and a read of /proc/kmsg or a FIFO waits for ever: the dialog would hang as
// soon as the typed name reached one. User-interface thread.
#include <QAbstractFileIconProvider>

namespace murmel {

class TPlainFileIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

} // namespace murmel

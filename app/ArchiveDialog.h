#pragma once
// View > Archive...: whether lines are stored, and how long or how much is kept (0: no limit).
//
// User-interface thread.
#include "archive/ArchiveWriter.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace murmel {

class TArchiveDialog : public QDialog {
    Q_OBJECT

public:
    TArchiveDialog(const TArchiveSettings& settings, const QString& path,
                   QWidget* parent = nullptr);

    TArchiveSettings Settings() const;

    QCheckBox* Enabled = nullptr;
    QSpinBox* KeepDays = nullptr;
    QSpinBox* KeepMiB = nullptr;
};

} // namespace murmel

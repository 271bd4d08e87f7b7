#include "app/ArchiveDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace murmel {

TArchiveDialog::TArchiveDialog(const TArchiveSettings& settings, const QString& path,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Archive"));
    Enabled = new QCheckBox(tr("&Keep every shown line in the archive"), this);
    Enabled->setChecked(settings.Enabled);
    KeepDays = new QSpinBox(this);
    KeepDays->setRange(0, 36500);
    KeepDays->setSpecialValueText(tr("no limit"));
    KeepDays->setSuffix(tr(" days"));
    KeepDays->setValue(settings.KeepDays);
    KeepMiB = new QSpinBox(this);
    KeepMiB->setRange(0, 1024 * 1024);
    KeepMiB->setSpecialValueText(tr("no limit"));
    KeepMiB->setSuffix(tr(" MiB"));
    KeepMiB->setValue(settings.KeepMiB);
    auto* where = new QLabel(tr("Stored in %1").arg(path), this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* note = new QLabel(tr("Older sessions are removed in the background, whole, once a "
                               "limit is passed."),
                            this);
    note->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Keep &for at most:"), KeepDays);
    form->addRow(tr("Keep at most &this much:"), KeepMiB);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto updateLimits = [this] {
        KeepDays->setEnabled(Enabled->isChecked());
        KeepMiB->setEnabled(Enabled->isChecked());
    };
    connect(Enabled, &QCheckBox::toggled, this, updateLimits);
    updateLimits();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Enabled);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(where);
    layout->addWidget(buttons);
}

TArchiveSettings TArchiveDialog::Settings() const {
    return {Enabled->isChecked(), KeepDays->value(), KeepMiB->value()};
}

} // namespace murmel

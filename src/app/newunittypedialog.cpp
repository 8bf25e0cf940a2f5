/*
 * Shows a modal form that asks for a unit code and a unit name, with OK and Cancel buttons ending
 * it through accept and reject. After exec(), unitCode() and unitName() hand back each field's
 * text exactly as typed, with no trimming or checking.
 */
#include "newunittypedialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace molvex {

NewUnitTypeDialog::NewUnitTypeDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewUnitForm"));
    setWindowTitle(QStringLiteral("New unit type"));
    setModal(true);

    codeEdit = new QLineEdit(this);
    codeEdit->setObjectName(QStringLiteral("UnitNrEdit"));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("UnitNameEdit"));
    nameEdit->setMinimumWidth(220);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Unit nr (Ux..):"), codeEdit);
    fields->addRow(QStringLiteral("New unit name:"), nameEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("NewUnitButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // Fixing the size at the hint, taken after both rows and the buttons are laid out, keeps the
    // dialog from being resized.
    setFixedSize(sizeHint());
}

QString NewUnitTypeDialog::unitCode() const { return codeEdit->text(); }

QString NewUnitTypeDialog::unitName() const { return nameEdit->text(); }

} // namespace molvex

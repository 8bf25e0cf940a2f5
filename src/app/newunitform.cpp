/*
 * Builds a modal dialog with two line edits, one for a unit code and one for a unit name, above OK
 * and Cancel buttons wired to accept and reject. After exec(), the caller reads the typed text
 * back through unitCode() and unitName(), which return it untrimmed; an empty field gives an empty
 * string.
 */
#include "newunitform.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace molvex {

TNewUnitForm::TNewUnitForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewUnitForm"));
    setWindowTitle(QStringLiteral("New unit type"));
    setModal(true);

    UnitNrEdit = new QLineEdit(this);
    UnitNrEdit->setObjectName(QStringLiteral("UnitNrEdit"));
    UnitNameEdit = new QLineEdit(this);
    UnitNameEdit->setObjectName(QStringLiteral("UnitNameEdit"));
    UnitNameEdit->setMinimumWidth(220);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Unit nr (Ux..):"), UnitNrEdit);
    fields->addRow(QStringLiteral("New unit name:"), UnitNameEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("NewUnitButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // The size is fixed at the hint computed once the layout holds both rows and the buttons, so
    // the user cannot resize the dialog.
    setFixedSize(sizeHint());
}

QString TNewUnitForm::unitCode() const { return UnitNrEdit->text(); }

QString TNewUnitForm::unitName() const { return UnitNameEdit->text(); }

} // namespace molvex

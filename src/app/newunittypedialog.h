#pragma once

#include <QDialog>

class QLineEdit;

namespace molvex {

// "New unit type" (objectName NewUnitForm): asks for the type code and the model name
// of a new unit type.
class NewUnitTypeDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewUnitTypeDialog(QWidget *parent = nullptr);

    QString unitCode() const; // "Unit nr (Ux..):", as typed
    QString unitName() const; // "New unit name:", as typed

    QLineEdit *codeEdit = nullptr; // UnitNrEdit
    QLineEdit *nameEdit = nullptr; // UnitNameEdit
};

} // namespace molvex

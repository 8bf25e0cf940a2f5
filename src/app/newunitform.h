#pragma once

#include <QDialog>

class QLineEdit;

namespace molvex {

// "NewUnitForm": asks for the type code and the model name of a new unit type.
class TNewUnitForm : public QDialog {
    Q_OBJECT
public:
    explicit TNewUnitForm(QWidget *parent = nullptr);

    QString unitCode() const;   // "Unit nr (Ux..):", as typed
    QString unitName() const;   // "New unit name:", as typed

    QLineEdit *UnitNrEdit = nullptr;
    QLineEdit *UnitNameEdit = nullptr;
};

} // namespace molvex

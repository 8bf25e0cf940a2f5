#pragma once

#include <QDialog>

class QPushButton;

namespace molvex {

// The About window: fixed 298 x 213, centred on the screen, frees itself when closed.
class TOMBox : public QDialog {
    Q_OBJECT
public:
    explicit TOMBox(QWidget *parent = nullptr);

    QPushButton *OKButton = nullptr;

private:
    void OKButtonClick();
};

} // namespace molvex

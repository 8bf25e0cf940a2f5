#pragma once

#include <QDialog>

class QPushButton;

namespace molvex {

// The About window (objectName OMBox): fixed 298 x 213, centred on the screen, frees
// itself when closed.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *parent = nullptr);

    QPushButton *okButton = nullptr; // OKButton
};

} // namespace molvex

#pragma once

#include <QWidget>

namespace molvex {

// "Calendar testing".
class CalendarPage : public QWidget {
    Q_OBJECT
public:
    explicit CalendarPage(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("CalendarPage"));
    }
};

} // namespace molvex

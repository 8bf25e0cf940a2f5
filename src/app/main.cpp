#include "hovedform.h"
#include "look.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvex_Download.exe"));
    molvex::applyLook(app);
    molvex::THovedForm HovedForm;
    HovedForm.show();
    return app.exec();
}

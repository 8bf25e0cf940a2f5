// The window on the offscreen platform with a line behind the network: the URL of
// ser2net's RFC 2217 port typed into the COM box key by key, a whole download at 115200
// to molvex-unitsim behind it, and the URL back in the box from the settings file.
#include "app/mainwindow.h"
#include "childprocess.h"
#include "intelhex.h"
#include "ser2net.h"
#include "windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace molvex;

namespace {

QStringList lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

class TestPtyNetworkWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_line;
    test::ChildProcess m_sim;
    test::Ser2net m_server;
    MachinePaths m_paths;

private slots:
    void initTestCase()
    {
        QVERIFY2(!test::Ser2net::program().isEmpty(), "ser2net is not installed: run scripts/deps.sh");
        const QString link = m_line.filePath(QStringLiteral("ttyUNIT"));
        QVERIFY(test::startUnitSim(m_sim, link, {QStringLiteral("sys=1,boottime=300,after=0310")}));
        QString error;
        QVERIFY2(m_server.start(m_line.path(), {{test::Ser2net::Accepter::Rfc2217, link, {}}}, &error), qPrintable(error));
        QVERIFY(test::writeHexFile(QStringLiteral("U40310.HEX"), 12, [](int i, int b) { return char(i + b); }));
        m_paths.portDir = m_line.filePath(QStringLiteral("ports")); // no COM links: the URL is all there is
    }

    void downloadThroughTheUrlTyped()
    {
        const QString url = m_server.url(0);
        test::BoxAnswer boxes(QMessageBox::Ok);
        {
            MainWindow window(m_paths);
            window.show();
            auto *com = test::namedChild<QComboBox>(&window, "ComBx");
            auto *types = test::namedChild<QComboBox>(&window, "UnitTypeBox");
            auto *baud = test::namedChild<QComboBox>(&window, "BaudBox");
            auto *start = test::namedChild<QPushButton>(&window, "LastBtn");
            auto *finale = test::namedChild<QListWidget>(&window, "FinaleTerminal");
            auto *activity = test::namedChild<QListWidget>(&window, "Terminal");

            com->lineEdit()->clear();
            QTest::keyClicks(com->lineEdit(), url);
            QCOMPARE(window.core().port().device(), url);
            types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
            baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));
            QTest::mouseClick(start, Qt::LeftButton);
            // The window asks for the new version from 15 s on.
            QTRY_VERIFY_WITH_TIMEOUT(lines(finale).contains(QStringLiteral("Sys nr 01: File transfered OK")), 60000);
            QCOMPARE(lines(finale), (QStringList{"Download started", "Start download sysnr 01", "File transfered OK",
                                                 "File transfer finished", "Sys nr 01: File transfered OK"}));
            QVERIFY(lines(activity).contains(QStringLiteral("Set baud to  115200")));
            QVERIFY(lines(activity).contains(QStringLiteral("Version no is: U40310")));
            // No box while the URL was typed (nor after).
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));

            // A program file older than the settings the close writes: they are read back.
            const QString program = QDir::current().filePath(QStringLiteral("old.exe"));
            QFile old(program);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            qputenv("MOLVEX_PROGRAM_FILE", program.toLocal8Bit());
            QTest::qWait(30);
            QVERIFY(window.close());
        }
        MainWindow again(m_paths);
        again.show();
        QCOMPARE(test::namedChild<QComboBox>(&again, "ComBx")->currentText(), url);
        QCOMPARE(again.core().port().device(), url);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }
};

int main(int argc, char *argv[])
{
    test::WindowTestPlace place(QStringLiteral("settings/UnitDown_V2.ini"));
    QApplication app(argc, argv);
    TestPtyNetworkWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pty_network_window.moc"

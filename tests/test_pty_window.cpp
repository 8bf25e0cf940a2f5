// A whole download through the window on the offscreen platform: the real serial port
// on a pseudo-terminal, molvex-unitsim serving one U4 unit as COM 1.
#include "app/mainwindow.h"
#include "childprocess.h"
#include "linkfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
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

// Twelve data records and the end record, CR LF line ends.
void writeFirmware(const QString &name)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 12; ++i)
        f.write(test::hexRecord(i * 16, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")) + "\r\n");
    f.write(":00000001FF\r\n");
}

} // namespace

class TestPtyWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_ports.isValid());
        qputenv("MOLVEX_PORT_DIR", m_ports.path().toLocal8Bit());
        QVERIFY(test::startUnitSim(m_sim, m_ports.filePath(QStringLiteral("COM1")),
                                   {QStringLiteral("sys=1,type=U4,version=0305,after=0310,noreset,boottime=2000")}));
        writeFirmware(QStringLiteral("U40310.HEX"));
    }
    void cleanupTestCase() { m_sim.stop(); }

    void downloadToOneUnitBySystemNumber()
    {
        MainWindow window;
        window.show();
        QVERIFY(window.windowTitle().endsWith(QStringLiteral("(simulated line)")));

        auto *com = window.findChild<QComboBox *>(QStringLiteral("ComBx"));
        auto *types = window.findChild<QComboBox *>(QStringLiteral("UnitTypeBox"));
        auto *versions = window.findChild<QComboBox *>(QStringLiteral("FilBox"));
        auto *baud = window.findChild<QComboBox *>(QStringLiteral("BaudBox"));
        auto *start = window.findChild<QPushButton *>(QStringLiteral("LastBtn"));
        auto *finale = window.findChild<QListWidget *>(QStringLiteral("FinaleTerminal"));
        auto *activity = window.findChild<QListWidget *>(QStringLiteral("Terminal"));
        QVERIFY(com && types && versions && baud && start && finale && activity);

        QVERIFY(com->findText(QStringLiteral("1")) >= 0);
        com->setCurrentIndex(com->findText(QStringLiteral("1")));
        types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
        QCOMPARE(versions->currentText(), QStringLiteral("0310"));
        baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));

        QTest::mouseClick(start, Qt::LeftButton);
        // The unit boots after 2 s; the window asks for the version from 15 s on.
        QTRY_VERIFY_WITH_TIMEOUT(lines(finale).contains(QStringLiteral("File transfer finished")), 60000);

        QCOMPARE(lines(finale), (QStringList{"Download started", "Start download sysnr 01", "File transfered OK",
                                             "File transfer finished"}));
        const QStringList log = lines(activity);
        for (const char *expected : {"Version no is: U40305", "reset unit", "Bootloader Ver. nr. is: U40100",
                                     "Set baud to  115200", "Downloading file to unit", "Wait for unit to boot up",
                                     "Version no is: U40310"})
            QVERIFY2(log.contains(QString::fromLatin1(expected)), expected);
        QVERIFY(start->isEnabled());
        QCOMPARE(QDir(QStringLiteral("log")).entryList({QStringLiteral("File_Download*.txt")}).size(), 1);
    }

private:
    QTemporaryDir m_ports;
    test::ChildProcess m_sim;
};

int main(int argc, char *argv[])
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QApplication app(argc, argv);
    TestPtyWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pty_window.moc"

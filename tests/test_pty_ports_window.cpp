// The window with the real serial port and the system's port enumeration: molvex-unitsim
// presents itself as a USB adapter under a stable name, the COM box offers it, and the
// page "Get/set information from Unit" reads through it before and after the adapter
// came back on another terminal.
#include "app/mainwindow.h"
#include "childprocess.h"
#include "windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace molvex;

namespace {

const QString kName = QStringLiteral("usb-Molvex_Sim_RS485_SIM0001-if00-port0");

} // namespace

class TestPtyPortsWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MachinePaths m_paths; // an empty port directory, the by-id folder below
    QString byIdDir() const { return m_dir.filePath(QStringLiteral("by-id")); }
    QString device() const { return QFileInfo(byIdDir() + QLatin1Char('/') + kName).canonicalFilePath(); }

    // "Read" of "Versjon nr": the version cell.
    static QString readVersion(MainWindow &window)
    {
        window.findChild<QTabWidget *>(QStringLiteral("AdvOfficePager1"))
            ->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("ResusPage")));
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BitBtn8")), Qt::LeftButton);
        return window.findChild<QTableWidget *>(QStringLiteral("UnitStringGrid"))->item(3, 1)->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("ports"))));
        m_paths.portDir = m_dir.filePath(QStringLiteral("ports"));
        m_paths.byIdDir = byIdDir();
    }

    void offeredAndReadByItsStableName()
    {
        test::ChildProcess first;
        QVERIFY(test::startUnitSimAs(first, m_dir.filePath("first"), byIdDir(), kName, {"sys=5,version=0305"}));
        MainWindow window(m_paths);
        window.show();
        auto *com = window.findChild<QComboBox *>(QStringLiteral("ComBx"));
        const int row = int(window.core().portControl().comItems().indexOf(kName));
        QVERIFY2(row >= 0, qPrintable(window.core().portControl().comItems().join(", ")));
        QCOMPARE(com->itemData(row, Qt::DisplayRole).toString(), device() + QStringLiteral("  ") + kName);
        com->setCurrentIndex(row);
        QCOMPARE(com->currentText(), kName);
        QVERIFY(window.windowTitle().endsWith(QStringLiteral("(simulated line)")));
        QCOMPARE(readVersion(window), QStringLiteral("U40305"));

        // The adapter comes back on another terminal: same entry, same choice, new unit.
        test::ChildProcess second;
        QVERIFY(test::startUnitSimAs(second, m_dir.filePath("second"), byIdDir(), kName, {"sys=5,version=0310"}));
        window.refreshPorts(false);
        QCOMPARE(com->currentText(), kName);
        QCOMPARE(com->itemData(com->currentIndex(), Qt::DisplayRole).toString(), device() + QStringLiteral("  ") + kName);
        QCOMPARE(readVersion(window), QStringLiteral("U40310"));
    }
};

int main(int argc, char *argv[])
{
    test::WindowTestPlace place(QStringLiteral("UnitDown_V2.ini"));

    QApplication app(argc, argv);
    TestPtyPortsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pty_ports_window.moc"

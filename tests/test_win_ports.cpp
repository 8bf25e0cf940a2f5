// The COM box lists the machine's ports (a fake enumeration here): adapters plugged in
// and pulled out while the window is open, the chosen one kept as missing, and a stable
// name stored at close found again under another device name.
#include "app/mainwindow.h"
#include "fakeports.h"
#include "ports/comports.h"
#include "ports/serialport.h"
#include "simbus.h"
#include "virtualclock.h"
#include "windowtesting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace molvex;
using namespace molvex::test;

namespace {

const QString kAdapter = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");

} // namespace

class TestWindowPorts : public QObject {
    Q_OBJECT
public:
    explicit TestWindowPorts(const MachinePaths &paths) : m_paths(paths) {}

private:
    MachinePaths m_paths;
    std::unique_ptr<MainWindow> m_win;
    std::shared_ptr<FakePortEnumerator::Shared> m_ports;

    void openWindow(const QList<PortFacts> &ports)
    {
        auto enumerator = std::make_unique<FakePortEnumerator>();
        m_ports = enumerator->shared();
        m_ports->ports = ports;
        m_win = std::make_unique<MainWindow>(std::make_unique<SerialPort>(m_paths), std::move(enumerator), m_paths);
        m_win->show();
    }
    QComboBox *box() { return m_win->findChild<QComboBox *>(QStringLiteral("ComBx")); }
    // What the list shows, entry by entry.
    QStringList labels()
    {
        QStringList out;
        for (int i = 0; i < box()->count(); ++i)
            out << box()->itemData(i, Qt::DisplayRole).toString();
        return out;
    }
    void choose(const QString &value)
    {
        const int row = int(m_win->core().portControl().comItems().indexOf(value));
        QVERIFY(row >= 0);
        box()->setCurrentIndex(row);
    }

private slots:
    void init() { QFile::remove(qEnvironmentVariable("MOLVEX_SETTINGS_FILE")); }
    void cleanup() { m_win.reset(); }

    void plugAndUnplug()
    {
        const PortFacts com1 = comPort(1, QStringLiteral("/dev/ttyS0"));
        openWindow({com1});
        QCOMPARE(labels(), QStringList{"1"});

        // Plugged in: listed at the next poll, not chosen by itself.
        m_ports->ports << usbAdapter(QStringLiteral("/dev/ttyUSB0"), kAdapter);
        QTRY_COMPARE_WITH_TIMEOUT(box()->count(), 2, 10000);
        QCOMPARE(labels(), (QStringList{"1", "/dev/ttyUSB0  FT232R USB UART, " + kAdapter}));
        QCOMPARE(box()->currentText(), QString());
        QVERIFY(box()->itemData(1, Qt::ToolTipRole).toString().contains("Vendor id: 0403"));

        // Chosen: the box and the port take its stable name.
        choose(kAdapter);
        QCOMPARE(box()->currentText(), kAdapter);
        QCOMPARE(m_win->core().port().device(), kAdapter);

        // Pulled out: it stays, shown as missing.
        m_ports->ports = {com1};
        m_win->refreshPorts(false);
        QCOMPARE(labels(), (QStringList{"1", kAdapter + "  missing"}));
        QCOMPARE(box()->currentText(), kAdapter);
        QCOMPARE(m_win->core().port().device(), kAdapter);

        // Back in another socket: the same entry, under its new device, still chosen.
        m_ports->ports << usbAdapter(QStringLiteral("/dev/ttyUSB1"), kAdapter);
        m_win->refreshPorts(false);
        QCOMPARE(labels(), (QStringList{"1", "/dev/ttyUSB1  FT232R USB UART, " + kAdapter}));
        QCOMPARE(box()->currentIndex(), 1);

        // Pulled out again and another port chosen: the missing entry goes.
        m_ports->ports = {com1};
        m_win->refreshPorts(false);
        choose(QStringLiteral("1"));
        m_win->refreshPorts(false);
        QCOMPARE(labels(), QStringList{"1"});
        QCOMPARE(m_win->core().port().device(), QStringLiteral("1"));
    }

    // Opening the list looks at each port's state again; the idle poll does only when a
    // port came or went.
    void openingTheListProbes()
    {
        openWindow({usbAdapter(QStringLiteral("/dev/ttyUSB0"), kAdapter)});
        const int probes = m_ports->probes;
        m_win->refreshPorts(false);
        QCOMPARE(m_ports->probes, probes);

        m_ports->ports.first().state = PortState::Locked;
        box()->showPopup();
        QCOMPARE(m_ports->probes, probes + 1);
        QCOMPARE(labels(), QStringList{"/dev/ttyUSB0  Occupied  FT232R USB UART, " + kAdapter});
        box()->hidePopup();
    }

    // The stable name is what the settings file keeps: the adapter is the chosen port
    // again after it came back as another ttyUSB.
    // An adapter plugged in while an exchange waits for its answer is listed only after it.
    void noRefreshDuringAnExchange()
    {
        sim::VirtualClock clock;
        auto enumerator = std::make_unique<FakePortEnumerator>();
        m_ports = enumerator->shared();
        m_win = std::make_unique<MainWindow>(std::make_unique<sim::SimBus>(clock), std::move(enumerator), m_paths);
        m_win->show();
        const int probes = m_ports->probes;
        int countDuring = -1;
        QTimer::singleShot(20, m_win.get(), [&] {
            m_ports->ports << usbAdapter(QStringLiteral("/dev/ttyUSB0"), kAdapter);
            m_win->refreshPorts(true);
            m_win->refreshPorts(false);
            countDuring = box()->count();
        });
        auto *read = m_win->findChild<QPushButton *>(QStringLiteral("BitBtn6")); // "Read" of "Sys nr": no unit answers
        read->click();
        QCOMPARE(countDuring, 0);
        QCOMPARE(m_ports->probes, probes);
        m_win->refreshPorts(false);
        QCOMPARE(box()->count(), 1);
        m_win.reset(); // before the clock its port runs on
    }

    void storedStableNameFoundAgain()
    {
        openWindow({usbAdapter(QStringLiteral("/dev/ttyUSB0"), kAdapter)});
        choose(kAdapter);
        m_win->close();
        m_win.reset();

        openWindow({comPort(1, QStringLiteral("/dev/ttyS0")), usbAdapter(QStringLiteral("/dev/ttyUSB3"), kAdapter)});
        QCOMPARE(box()->currentText(), kAdapter);
        QCOMPARE(box()->currentIndex(), 1);
        QCOMPARE(labels().value(1), "/dev/ttyUSB3  FT232R USB UART, " + kAdapter);
        QCOMPARE(m_win->core().port().device(), kAdapter);
        QCOMPARE(devicePathFor(m_paths, m_win->core().port().device()), m_paths.byIdDir + QLatin1Char('/') + kAdapter);
    }
};

int main(int argc, char *argv[])
{
    // Empty port and by-id folders in the scratch working directory.
    test::WindowTestPlace place(QStringLiteral("UnitDown_V2.ini"));
    QDir().mkpath(QStringLiteral("ports"));
    QDir().mkpath(QStringLiteral("by-id"));
    MachinePaths paths;
    paths.portDir = place.work.filePath(QStringLiteral("ports"));
    paths.byIdDir = place.work.filePath(QStringLiteral("by-id"));

    QApplication app(argc, argv);
    TestWindowPorts test(paths);
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_ports.moc"

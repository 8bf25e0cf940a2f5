// What molvex-cli writes to a terminal: text from units, port names and file names
// reaches it with every control character shown as <hh>, so nothing in it can move the
// cursor or clear the screen; JSON keeps every value and carries no control byte.
#include "cli/cliparsing.h"
#include "cli/clisurface.h"
#include "cli/texttable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>

using namespace molvex;

namespace {

// What was written to a stream, read back.
class Capture {
public:
    Capture() : m_file(std::tmpfile()) {}
    ~Capture()
    {
        if (m_file)
            std::fclose(m_file);
    }
    std::FILE *file() const { return m_file; }
    QByteArray bytes() const
    {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray all;
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, qsizetype(n));
        return all;
    }

private:
    std::FILE *m_file;
};

// A reply value that would clear the screen and ring the bell, and a name with a
// carriage return that would overwrite its own line.
const QString kHostile = QStringLiteral("U4\x1b[2J\a03\r05");
const QString kShown = QStringLiteral("U4<1b>[2J<07>03<0d>05");

} // namespace

class TestCliTerminalText : public QObject {
    Q_OBJECT
private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wholeLine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Version no is: U40305" << false << "Version no is: U40305";
        QTest::newRow("escape, bell, carriage return") << kHostile << false << kShown;
        QTest::newRow("DEL and C1 (a reply's bytes read as Latin-1)")
            << QString::fromLatin1("a\x7f" "b\x9b" "2J\x85") << false << "a<7f>b<9b>2J<85>";
        QTest::newRow("letters beyond ASCII stay") << QStringLiteral("Müller_Œ.HEX ä\u00a0") << false
                                                   << QStringLiteral("Müller_Œ.HEX ä\u00a0");
        QTest::newRow("line feed and tab in text of several lines") << "a\tb\nc" << false << "a\tb\nc";
        QTest::newRow("line feed and tab in one line") << "a\tb\nc" << true << "a<09>b<0a>c";
        QTest::newRow("NUL") << QString(QChar(0)) << false << "<00>";
    }
    void shown()
    {
        QFETCH(QString, text);
        QFETCH(bool, wholeLine);
        QFETCH(QString, expected);
        QCOMPARE(terminalText(text, wholeLine), expected);
    }

    // Every way text reaches the terminal shows the hostile text escaped.
    void outlets_data()
    {
        QTest::addColumn<QString>("outlet");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("activity log line") << "log" << (kShown + u'\n').toLocal8Bit();
        QTest::newRow("error box") << "error" << ("Error: " + kShown + u'\n').toLocal8Bit();
        QTest::newRow("front end's note") << "note" << ("molvex-cli: " + kShown + u'\n').toLocal8Bit();
        QTest::newRow("printed text") << "print" << (kShown + u'\n').toLocal8Bit();
        QTest::newRow("table cell") << "table" << QByteArray("Version\nU4<1b>[2J<07>03<0d>05\n");
    }
    void outlets()
    {
        QFETCH(QString, outlet);
        QFETCH(QByteArray, expected);
        Capture out;
        CliSurface surface(out.file(), out.file());
        if (outlet == "log")
            surface.logLine(kHostile);
        else if (outlet == "error")
            surface.showError(kHostile);
        else if (outlet == "note")
            surface.note(kHostile);
        else if (outlet == "print")
            printText(out.file(), kHostile + u'\n');
        else
            printText(out.file(), formatTextTable({"Version"}, {{kHostile}}));
        QCOMPARE(out.bytes(), expected);
        // What the log keeps (and the download log file saves) is the text as it came.
        if (outlet == "log")
            QCOMPARE(surface.activityLines(), QStringList{kHostile});
    }

    // JSON: Qt escapes C0; DEL and C1 are escaped as well. Every value reads back the same.
    void json()
    {
        const QString value = QString::fromLatin1("U4\x1b[2J\x7f\x9b" "5m\x80") + QStringLiteral("é");
        const QJsonObject object{{"version", value}};
        Capture out;
        printJson(out.file(), QJsonDocument(object));
        const QByteArray bytes = out.bytes();
        QVERIFY(bytes.endsWith('\n'));
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
            const auto b = quint8(bytes[i]);
            QVERIFY2(b >= 0x20 && b != 0x7f, qPrintable(QString::number(i)));
            QVERIFY2(!(b == 0xc2 && quint8(bytes[i + 1]) < 0xa0), qPrintable(QString::number(i)));
        }
        QCOMPARE(QJsonDocument::fromJson(bytes).object(), object);
    }
};

QTEST_GUILESS_MAIN(TestCliTerminalText)
#include "test_cli_terminal_text.moc"

#pragma once

#include "comboxentries.h"
#include "link/port.h"
#include "ports/machinepaths.h"
#include "sendtype.h"
#include "usersurface.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace molvex {

// The speed a baud box text stands for: a whole number, blanks around it allowed, as
// typed or chosen ("4800", "115200"); nothing for any other text.
std::optional<int> baudOfText(const QString &text);

// The one serial port as the front ends and the operations share it: the COM box and
// the baud box as the person sees them, the chosen send type and its panel, and the
// operations on the port that several handlers use (opening with the busy-port
// message, applying the baud box, moving the port to another COM number).
// Front ends set the boxes from the person's edits and show them on changed().
// paths: the machine's folders, for stable port names and the port doctor.
class PortControl : public QObject {
    Q_OBJECT
public:
    // Why a device would not open, as a look at the machine tells it: one line with its
    // fix (a group the user lacks, the program that holds the device); empty when
    // nothing is found or there is no device to look at.
    using OpenFailureExplainer = std::function<QString(const QString &device)>;

    PortControl(Port &port, UserSurface &surface, const MachinePaths &paths, QObject *parent = nullptr);

    Port &port() { return m_port; }

    // The COM box: its items (the values its entries put into the box), the entries with
    // what the list shows of them, and its text.
    const QStringList &comItems() const { return m_comItems; }
    void setComItems(const QStringList &items);
    const QList<ComBoxEntry> &comEntries() const { return m_comEntries; }
    void setComEntries(const QList<ComBoxEntry> &entries);
    const QString &comText() const { return m_comText; }
    void setComText(const QString &text);
    // Takes the COM box's text (a number, a device path, a stable by-id name or a
    // network URL) into the port. The start of a URL being typed ("rfc2217:/") leaves
    // the port alone and shows nothing.
    void applyComNumber();

    // The baud box: its items, its text and whether the person may change it.
    const QStringList &baudItems() const { return m_baudItems; }
    const QString &baudText() const { return m_baudText; }
    void setBaudText(const QString &text);
    bool baudEnabled() const { return m_baudEnabled; }

    // The send type and the "Automatic reset" check, and how the page shows them.
    SendType sendType() const { return m_sendType; }
    bool autoReset() const { return m_autoReset; }
    const SendTypePanel &panel() const { return m_panel; }
    void setSendType(SendType type);
    void setAutoReset(bool on);

    // Opens (true) or closes (false) the port. False when the port refused, after
    // "Com nr <box text> is open .Stopp other programs that use this port" when another
    // program holds it, or "Com nr <box text> cannot be opened: " and the reason; the
    // explainer's finding follows on a line of its own.
    bool setPortOpen(bool open);
    // Replaces the port doctor as the explainer of a refused open.
    void setOpenFailureExplainer(OpenFailureExplainer explain) { m_explain = std::move(explain); }
    // Applies the baud box to the port, after the send type's rule.
    void applyBaud();
    // The send type's rule on the baud box: RS-232 holds it at "9600" and disabled,
    // the others leave it free. Returns the baud text the line must use for baudText.
    QString applyBaudRule(SendType type, const QString &baudText);
    // The baud text the rule gives, the boxes left alone.
    QString ruledBaud(SendType type, const QString &baudText) const;
    // Why the port cannot run at one of the speeds (a network port's fixed speed), for
    // a run to refuse before anything goes on the line; empty when it can run at all.
    QString speedsRefused(const QList<int> &speeds) const;
    // False, after an error box saying why (and openRefused), when the port cannot run
    // at one of the speeds; nothing is opened or sent either way.
    bool checkSpeeds(const QList<int> &speeds);
    // Sets the port to the baud text (an error box when it is no number); logs
    // "Set baud to  N" when the speed changed.
    void setLineBaud(const QString &baudText);

signals:
    void changed();
    // setPortOpen(true) failed (after its message): an operation running a series of
    // exchanges ends it there rather than meet the same port again.
    void openRefused();

private:
    void showPortRefused(const PortError &error);
    void updatePanel();
    void logOpenNotes();

    Port &m_port;
    UserSurface &m_surface;
    MachinePaths m_paths;
    OpenFailureExplainer m_explain;
    QStringList m_comItems;
    QList<ComBoxEntry> m_comEntries;
    QString m_comText;
    QStringList m_baudItems{"9600", "19200", "38400", "57600", "115200", "230400"};
    QString m_baudText{"57600"};
    bool m_baudEnabled = true;
    SendType m_sendType = SendType::BySysNr;
    bool m_autoReset = false;
    SendTypePanel m_panel;
    QStringList m_lastOpenNotes;
};

} // namespace molvex

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace molvex {

// TSendType, in the order of the enumeration.
enum TSendType { st_Serie485, st_sys485, st_manySys485, st_232 };

// The plain model of the window's controls that the operations read and write.
// The window binds its widgets to it (and refreshes them on changed()); the
// command-line front end fills it from flags; tests read and write it directly.
// Members carry the names of the controls they stand for.
class FormState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Bottom panel.
    QStringList comBxItems;
    QString comBxText;
    QStringList baudBoxItems{"9600", "19200", "38400", "57600", "115200", "230400"};
    QString baudBoxText{"57600"};
    bool baudBoxEnabled = true;
    int progressMax = 3000;
    int progressValue = 0;
    QString tidlabel{"0sek"};         // Tidlabel: seconds since the transfer started
    QString bootuptimelb;             // Bootuptimelb: seconds since the boot wait started
    bool bootupVisible = false;       // Bootuplb and Bootuptimelb together

    // "Com type" group.
    bool rs485Sys = true;
    bool rs485ManySys = false;
    bool rs485Serie = false;
    bool rs232 = false;
    TSendType sendtype = st_sys485;   // Sendtype

    // Download page, send-type controls.
    QString sysLabel{"Download sett"};
    bool psysnrVisible = true;
    bool sysNum1Visible = true;
    bool sysnrSetEditVisible = true;
    bool infolbVisible = true;
    bool autoResetVisible = true;
    bool warningsVisible = false;     // Warninglb and Warning2lb together
    int sysNum1 = 1;                  // SysNum1, limited to 1..359 by the edit
    QString sysnrSetEdit{"1,2,55-68,8,10"};
    bool autoReset = false;
    bool lastBtnEnabled = true;
    bool stoppBtVisible = false;
    bool tabsEnabled = true;          // the tabs of ResusPage and AdvanceSettingsPage

    // Unit type and version choice.
    QStringList unitTypeNames;        // UnitTypeBox items
    QStringList uStreng;              // UStreng: the type code of each row
    int unitTypeIndex = -1;
    QString utypelb{"U?"};
    QStringList filBoxItems;          // FilBox items (version texts)
    QStringList filliste;             // Filliste: the file name of each row
    int filIndex = -1;

    // Identity page.
    QString serieEdit{"cccccc"};

    // Advanced settings page.
    int sendTid = 3;                  // SendTid, "Send delay (ms)"
    int repittid = 100;               // Repittid, "Repeat delay (ms)"
    int retDelayEd = 3;               // RetDelayEd, "Return delay (ms)"

    QString unitTypeText() const { return unitTypeIndex >= 0 && unitTypeIndex < unitTypeNames.size() ? unitTypeNames[unitTypeIndex] : QString(); }
    QString filBoxText() const { return filIndex >= 0 && filIndex < filBoxItems.size() ? filBoxItems[filIndex] : QString(); }

    // Operations call this after changing members; bound views refresh.
    void notify() { emit changed(); }

signals:
    void changed();
};

} // namespace molvex

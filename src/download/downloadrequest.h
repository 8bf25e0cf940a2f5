#pragma once

#include "link/linkengine.h"
#include "session/sendtype.h"
#include "unittypes.h"

#include <QString>

namespace molvex {

// The answer to a question of the run, given beforehand or left to the person.
enum class PresetAnswer { Ask, Yes, No };

// A download as a front end describes it: the window builds it from its controls
// when "Download to Unit" is clicked, the command line from its flags. The run reads
// nothing else of the front end.
struct DownloadRequest {
    QString port;          // COM number or device path; empty: the port as it is
    QString baud{"57600"}; // download speed, as the baud box's text
    QString typeName;      // the chosen unit type's name (empty: none chosen)
    QString typeCode;      // its type code, which the units' version texts begin with
    QString versionText;   // the chosen firmware's version text (empty: none chosen)
    QString firmwareFile;  // its file name in the current directory
    SendType sendType = SendType::BySysNr;
    int sysNr = 1;                 // BySysNr: 1..359
    QString setText;               // BySet: "1,3,4-7,10"
    QString serialField{"cccccc"}; // ByRestart: the bootloader's six-character serial field
    bool autoReset = false;        // ByRestart: restart the units by command
    LinkDelays delays;
    // "Unit and chosen vernr. is equal. Download anyway?"
    PresetAnswer sameVersionAnswer = PresetAnswer::Ask;
    // Whether to send a firmware file that is not a clean Intel HEX file.
    PresetAnswer uncheckedFileAnswer = PresetAnswer::Ask;
    // Added to the download log file's name ("_" + tag): one of several lines run at
    // once names its file by its port. Empty: the file is named by the time alone.
    QString logTag;

    // Takes the unit type and the firmware file chosen in the list.
    void setFirmware(const UnitTypeList &types)
    {
        typeName = types.typeName();
        typeCode = types.typeCode();
        versionText = types.versionText();
        firmwareFile = types.fileName();
    }
};

} // namespace molvex

#pragma once

#include "formstate.h"
#include "port.h"
#include "surface.h"

namespace molvex {

// The operations around the one serial port that several front-end handlers share:
// opening and closing with the busy-port message, the baud box, the COM box and
// fitting the download page to the send type.
class PortControl {
public:
    PortControl(Port &port, FormState &form, UserSurface &surface);

    // Opens (true) or closes (false) the port. False when the port refused, after
    // "Com nr <box text> is open .Stopp other programs that use this port".
    bool SetPortOpen(bool value);
    // Applies the baud box to the port (RS-232 holds it at "9600"); logs "Set baud to  N".
    void ApplyBaud();
    // Takes the COM box's text (a number or a device path) into the port.
    void ApplyComNumber();
    // Fits the download page's controls to form.sendtype.
    void ApplySendType();
    // Sendtype from the radio buttons, in the order the window reads them.
    static TSendType sendTypeFromButtons(const FormState &form);

    Port &port() { return m_port; }

private:
    // "Com nr <box text> is open .Stopp other programs that use this port"
    void showPortRefused();

    Port &m_port;
    FormState &m_form;
    UserSurface &m_surface;
};

} // namespace molvex

#pragma once

#include <QString>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace molvex::test {

// A pseudo-terminal for a test: the master end stays with the test, the slave is the
// "device".
struct ScratchPty {
    int master = -1;
    QString slave;
    ScratchPty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~ScratchPty()
    {
        if (master >= 0)
            ::close(master);
    }
    ScratchPty(const ScratchPty &) = delete;
    ScratchPty &operator=(const ScratchPty &) = delete;
};

} // namespace molvex::test

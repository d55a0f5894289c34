/*
 * Makes the process ignore SIGXFSZ, once, so a write beyond the file size limit fails with an
 * error instead of ending the process; a handler already installed stays.
 */
#include "XpCommonLibSetup.h"

#include <signal.h>

bool XpCommonLibInitialize()
{
    static const bool done = []
    {
        struct sigaction current;
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL)
        {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
        return true;
    }();
    return done;
}

/*
 * Holds one shared, changeable table of system functions, filled in OsCalls's field order.
 */
#include "os_calls.h"

#include <dwmapi.h>
#include <shellapi.h>

OsCalls& osCalls() {
    static OsCalls calls{RegGetValueW, DwmSetWindowAttribute, AttachConsole,     IsDebuggerPresent,
                         AllocConsole, GetCommandLineW,       CommandLineToArgvW};
    return calls;
}

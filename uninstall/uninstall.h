// Uninstall mode: removes the product and, last, this executable. The
// sequence lies here; the steps it calls, each in a file of its own, lie
// below it, and the list's rules below them all.
#ifndef ZELK_UNINSTALL_H
#define ZELK_UNINSTALL_H

#include "platform/platform.h"
#include "uninstall/exitcodes.h"
#include "uninstall/group.h"
#include "uninstall/leftovers.h"
#include "uninstall/list.h"
#include "uninstall/passes.h"
#include "uninstall/selfremoval.h"

// Returns the exit code (0 unless in quiet mode) when it does not end the
// process itself.
int RunUninstall(void);

#endif

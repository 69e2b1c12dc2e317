// What the deletion passes could not remove: the programs that hold it,
// the boxes that name it, and its deletion at the next start.
#ifndef ZELK_UNINSTALL_LEFTOVERS_H
#define ZELK_UNINSTALL_LEFTOVERS_H

#include "platform/platform.h"

// The box that names the programs that hold the entries left, where the
// system can tell, or else the first of them, and asks to close them:
// IDRETRY or IDCANCEL (always IDCANCEL in quiet mode).
int AskToCloseHolders(FileStream *list, const char *directoryPrefix);
// Schedules what stays for deletion at the next start, files first, then
// directories deepest first, then the program directory: 1 when all of it
// is scheduled, 0 when the system allows none of it.
int ScheduleLeftovers(FileStream *list, const char *directoryPrefix);
// The box saying that the product stays installed, naming what stays.
void TellStillInstalled(FileStream *list, const char *directoryPrefix);

#endif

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

// After the passes: a directory that stays only because it holds
// something the list does not name (the user's own files) is no entry
// left: nothing waits for it or schedules it; it is recorded as kept
// (uninstall/kept.h), and so is the program directory when it holds such
// files. Returns how many entries are left now.
int SetAsideUsersFolders(FileStream *list, const char *directoryPrefix, const char *modulePath);
// The program directory alone, recorded as kept when it holds what the
// list does not name; without a list (0), anything but this executable.
void SetAsideProgramDirectory(FileStream *list, const char *directoryPrefix,
                              const char *modulePath);
// The box that ends an uninstall that went through: what goes at the next
// start (restart) and the folders kept for the user's files; none when
// there is neither.
void TellUninstallEnded(int restart);
// Hands this executable, the script (0: none) and the program directory
// (unless it is kept or a drive root) to the next start, where the system
// allows it, silently. On the Windows 95 family, when the leftovers were
// scheduled, their lines already carry this executable.
void ScheduleSelfRemoval(const char *modulePath, const char *scriptPath,
                         const char *directoryPrefix, int leftoversScheduled);

#endif

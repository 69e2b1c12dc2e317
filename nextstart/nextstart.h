// The next start of Windows: what it is asked to delete, and taking back
// ZELK's own requests. The NT family keeps them in the session manager's
// PendingFileRenameOperations (administrators only); the Windows 95
// family in the [rename] section of WININIT.INI.
#ifndef ZELK_NEXTSTART_H
#define ZELK_NEXTSTART_H

// The NT family: 1 when the system has the call that asks.
int CanScheduleDeletions(void);
// Asks for the deletion of one path at the next start (after
// CanScheduleDeletions); 1 when the system took it.
int ScheduleDeletion(const char *path);

// The Windows 95 family: lines are composed first, then written in one
// rewrite of WININIT.INI, at the head of its [rename] section; all or
// nothing, and the lines of other programs stay whatever happens.
void BeginWininitDeletions(void);
// 1 when the path (by its short form) was added.
int AddWininitDeletion(const char *path);
int WriteWininitDeletions(void);

// Takes back every deletion or renaming asked for a path inside the
// directory (or the directory itself), on either family; nothing else is
// touched, and nothing at all when it cannot be read whole.
void CancelDeletionsInside(const char *directory);

#endif

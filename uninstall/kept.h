// The folders the uninstall keeps because they hold files that are not
// ZELK's (the user's own): nothing removes or schedules them, and the box
// that ends the uninstall names them.
#ifndef ZELK_UNINSTALL_KEPT_H
#define ZELK_UNINSTALL_KEPT_H

enum { KEPT_NAMES_SIZE = 1024, KEPT_NAMED = 5 };

// Starts an empty record.
void ForgetKeptFolders(void);
// Records a folder kept for the user's files (its full path); one named
// twice is recorded once.
void NoteKeptFolder(const char *path);
// The same for the program directory, which is remembered however many
// folders there are.
void NoteKeptProgramDirectory(const char *path);
// 1 when that folder is the program directory recorded, or one of the
// folders named.
int IsKeptFolder(const char *path);
// The recorded folders, one a line (the first few, then "and N more");
// empty when none.
const char *KeptFolders(void);

#endif

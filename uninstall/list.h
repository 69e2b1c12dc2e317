// The list file's rules: reading and trimming its lines, and which entries
// may be touched at all. Below every user of the list.
#ifndef ZELK_UNINSTALL_LIST_H
#define ZELK_UNINSTALL_LIST_H

#include "platform/platform.h"

enum {
  LIST_LINE_SIZE = 520,  // one read of a list-file line
};

#define LIST_FILE_NAME "Uninstall.lst"

// Cuts trailing blanks and control characters off a line, in place.
void TrimLineEnd(char *line);
// 1 when the relative path, as the system resolves it, stays below the
// directory it is appended to: no root, drive, UNC or ".." form.
int StaysInside(const char *relativePath);
// Equal paths for the ASCII letters in any case.
int SamePath(const char *a, const char *b);
// The same, and a run of separators ("\\", "/") equals one, a trailing one
// none: how the system reads an entry's path. Character by character.
int SameEntryPath(const char *a, const char *b);

// What one read of the list gives.
enum ListRead {
  LIST_READ_END = 0,    // nothing left to read
  LIST_READ_ENTRY,      // a trimmed entry; empty for a blank line
  LIST_READ_LONG_LINE,  // a piece of a line too long for one read: skipped
};
// Reads the next piece of the list into line (LIST_LINE_SIZE bytes).
// *insideLongLine carries over from read to read (0 at the start of a
// pass); *lineEnds tells whether this read ended a line of the file.
int ReadListEntry(char *line, FileStream *list, int *insideLongLine, int *lineEnds);

// Why an entry is left alone.
enum EntryRefusal {
  ENTRY_ACCEPTED = 0,
  ENTRY_LEAVES_DIRECTORY,
  ENTRY_TOO_LONG,        // prefix and entry exceed a full path
  ENTRY_THROUGH_LINK,    // a directory on the way is a junction or link
};
// Composes the entry's full path into fullPath (MAX_PATH characters) and
// checks it before anything touches it.
int CheckListEntry(const char *directoryPrefix, const char *entry, char *fullPath);
// The levels CheckListEntry found to be no links are read again from here
// on: after anything that gave others time to change them.
void ForgetCheckedLevels(void);

#endif

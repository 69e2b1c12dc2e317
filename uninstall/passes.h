// The deletion passes: what the list names is deleted pass after pass,
// until a pass deletes nothing; what that pass found still there is
// remembered for the boxes and the next start.
#ifndef ZELK_UNINSTALL_PASSES_H
#define ZELK_UNINSTALL_PASSES_H

#include "platform/platform.h"

enum {
  // Reads of the list whose deletion is remembered across passes; entries
  // on later lines are tried in every pass.
  DELETED_TABLE_LINES = 65536,
};

// This executable, which goes by other means and is never counted as
// left; "" when there is none.
void KeepRunningModule(const char *modulePath);

// Deletes what the list names, pass after pass, until a pass deletes
// nothing. The list is open for reading at its start; it stays open.
// Returns how many entries that pass found there and could not delete
// (this executable and the list file do not count), or LEFT_UNKNOWN when
// the list could not be read through.
enum { LEFT_UNKNOWN = -1 };
int DeleteListedEntries(FileStream *list, const char *directoryPrefix);
// The passes again from the start of the list; entries deleted before stay
// skipped.
int RetryListedEntries(FileStream *list, const char *directoryPrefix);
// Whether the read numbered lineNumber (counted from 0 over every read of
// a pass) named an entry that stays, and whether that is a directory.
int IsLeftLine(unsigned long lineNumber, int *directory);
// 1 when some entry that stays lies beyond the reads the tables hold.
int LeftLinesBeyondTable(void);
// Entries whose full path does not fit a path: they stay and are left, but
// no program holds them and nothing can schedule them.
int IsUnreachableLine(unsigned long lineNumber);
int UnreachableEntries(void);
// Takes a directory that stays for the user's files off the entries left;
// 1 when it was one. How many entries are left now.
int ForgetLeftLine(unsigned long lineNumber);
int LeftEntries(void);

#endif

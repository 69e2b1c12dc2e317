// Uninstall mode: removes the product and, last, this executable.
#ifndef ZELK_UNINSTALL_H
#define ZELK_UNINSTALL_H

#include "platform/platform.h"

enum {
  LIST_LINE_SIZE = 520,      // one read of a list-file line
  // Reads of the list whose deletion is remembered across passes; entries
  // on later lines are tried in every pass.
  DELETED_TABLE_LINES = 65536,
  DDE_COMMAND_SIZE = 512,
  COMMAND_LINE_SIZE = 512,
  SCRIPT_PIECE_SIZE = 2560,  // one composed piece, paths with "%" doubled
};

#define LIST_FILE_NAME "Uninstall.lst"
#define SCRIPT_FILE_NAME "Uninstall.Zelk.Bat"
#define UNINSTALL_ENTRY_PATH "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELK manager"

// Exit codes of quiet mode, as Windows Installer's: removed (or handed to
// the self-removal), removed but for what goes at the next start, and not
// removed (still registered, or nothing done).
enum { EXIT_REMOVED = 0, EXIT_RESTART_REQUIRED = 3010, EXIT_NOT_REMOVED = 1603 };

// Returns the exit code (0 unless in quiet mode) when it does not end the
// process itself.
int RunUninstall(void);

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
// Equal paths for the ASCII letters in any case.
int SamePath(const char *a, const char *b);

// After the passes left something. The box that names the programs that
// hold those entries, where the system can tell, or else the first of
// them, and asks to close them: IDRETRY or IDCANCEL (always IDCANCEL in
// quiet mode).
int AskToCloseHolders(FileStream *list, const char *directoryPrefix);
// Schedules what stays for deletion at the next start, files first, then
// directories deepest first, then the program directory: 1 when all of it
// is scheduled, 0 when the system allows none of it.
int ScheduleLeftovers(FileStream *list, const char *directoryPrefix);
// The box saying that the product stays installed, naming what stays.
void TellStillInstalled(FileStream *list, const char *directoryPrefix);
// Cuts trailing blanks and control characters off a line, in place.
void TrimLineEnd(char *line);
// 1 when the relative path, as the system resolves it, stays below the
// directory it is appended to: no root, drive, UNC or ".." form.
int StaysInside(const char *relativePath);

// What one read of the list gives the passes.
enum ListRead {
  LIST_READ_END = 0,    // nothing left to read
  LIST_READ_ENTRY,      // a trimmed entry; empty for a blank line
  LIST_READ_LONG_LINE,  // a piece of a line too long for one read: skipped
};
// Reads the next piece of the list into line (LIST_LINE_SIZE bytes).
// *insideLongLine carries over from read to read (0 at the start of a
// pass); *lineEnds tells whether this read ended a line of the file.
int ReadListEntry(char *line, FileStream *list, int *insideLongLine, int *lineEnds);

// Why the passes leave an entry alone.
enum EntryRefusal {
  ENTRY_ACCEPTED = 0,
  ENTRY_LEAVES_DIRECTORY,
  ENTRY_TOO_LONG,        // prefix and entry exceed a full path
  ENTRY_THROUGH_LINK,    // a directory on the way is a junction or link
};
// Composes the entry's full path into fullPath (MAX_PATH characters) and
// checks it as the passes do before they touch it.
int CheckListEntry(const char *directoryPrefix, const char *entry, char *fullPath);
// The levels CheckListEntry found to be no links are read again from here
// on: after anything that gave others time to change them.
void ForgetCheckedLevels(void);

// The Start-menu folder of the program group, and the Program Manager group.
void RemoveProgramGroup(void);
HDDEDATA CALLBACK IgnoreDdeCallback(UINT type, UINT format, HCONV conversation, HSZ text1,
                                    HSZ text2, HDDEDATA data, ULONG_PTR data1,
                                    ULONG_PTR data2);

// Writes the script that deletes this executable once it has ended; fills
// scriptPath (MAX_PATH characters). Returns 1, or 0 when there is no script
// (none is left behind then).
// When elevated (see RunsElevated), the script goes into a private
// directory of its own, which its last line removes as well.
int WriteSelfRemovalScript(const char *modulePath, int elevated, char *scriptPath);
// Starts the script through the command processor and ends the process;
// when it cannot start, deletes the script and shows the warning first.
// When elevated, the command processor is the system's own, never the one
// that COMSPEC names.
// The process ends with exitCode.
void LaunchSelfRemovalScript(const char *scriptPath, int elevated, int exitCode);

#endif

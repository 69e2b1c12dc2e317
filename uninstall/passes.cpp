// The deletion passes over the list, and what each pass found still there.
#include "uninstall/passes.h"

#include <string.h>

#include "uninstall/list.h"

// What one attempt at an entry came to.
enum EntryOutcome {
  ENTRY_DELETED,
  ENTRY_NOT_THERE,      // missing, refused, or this executable and its list
  ENTRY_LEFT_FILE,      // there, and not deleted
  ENTRY_LEFT_DIRECTORY,
  ENTRY_UNREACHABLE,    // its full path does not fit: it may be there
};

// This executable and the open list stay until the end in any case: they
// go by other means and are no leftovers.
static const char *RunningModule = "";

static int IsOwnFile(const char *fullPath, const char *directoryPrefix) {
  if (SamePath(fullPath, RunningModule)) return 1;
  size_t length = strlen(directoryPrefix);
  return strncmp(fullPath, directoryPrefix, length) == 0 &&
         SamePath(fullPath + length, LIST_FILE_NAME);
}

static int DeleteEntry(const char *directoryPrefix, const char *entry) {
  char fullPath[MAX_PATH];
  int check = CheckListEntry(directoryPrefix, entry, fullPath);
  // A path that cannot be named cannot be looked at either: it counts as
  // there, never as gone.
  if (check == ENTRY_TOO_LONG) return ENTRY_UNREACHABLE;
  if (check != ENTRY_ACCEPTED) return ENTRY_NOT_THERE;

  DWORD attributes = GetFileAttributesA(fullPath);
  // Clearing the attributes of a link would change its target's.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    SetFileAttributesA(fullPath, 0);
  int directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (directory ? RemoveDirectoryA(fullPath) : DeleteFileA(fullPath)) return ENTRY_DELETED;
  // Known from the attributes read anyway: no call is added for it.
  if (IsOwnFile(fullPath, directoryPrefix)) return ENTRY_NOT_THERE;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Attributes that could not be read do not say the entry is there;
    // the deletion's own error tells whether something holds it. Any
    // other error (not found, a name no file can have) means nothing is
    // there to wait for or to schedule.
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_LOCK_VIOLATION)
      return ENTRY_NOT_THERE;
  }
  return directory ? ENTRY_LEFT_DIRECTORY : ENTRY_LEFT_FILE;
}

// Entries deleted in an earlier pass, one bit per read of the list. Later
// passes skip them: nothing re-creates a deleted entry during the passes,
// so its attempt could only count 0. Entries that the latest pass found
// there and could not delete, and which of those are directories. Static
// tables keep the stack small; named into .bss, as -fdata-sections would
// otherwise store their zeros in the Windows executable's file.
__attribute__((section(".bss"))) static unsigned char DeletedLines[DELETED_TABLE_LINES / 8];
__attribute__((section(".bss"))) static unsigned char LeftLines[DELETED_TABLE_LINES / 8];
__attribute__((section(".bss"))) static unsigned char LeftDirectoryLines[DELETED_TABLE_LINES / 8];
__attribute__((section(".bss"))) static unsigned char UnreachableLines[DELETED_TABLE_LINES / 8];
static long LeftCount;
static long LeftBeyondTable;
static long UnreachableCount;

static int TestLine(const unsigned char *table, unsigned long lineNumber) {
  return lineNumber < DELETED_TABLE_LINES && (table[lineNumber / 8] & (1u << (lineNumber % 8)));
}

static void MarkLine(unsigned char *table, unsigned long lineNumber) {
  if (lineNumber < DELETED_TABLE_LINES)
    table[lineNumber / 8] |= (unsigned char)(1u << (lineNumber % 8));
}

static int RunPasses(FileStream *list, const char *directoryPrefix) {
  char line[LIST_LINE_SIZE];
  for (;;) {
    int passCount = 0;
    int readFailed = 0;
    ForgetCheckedLevels();
    memset(LeftLines, 0, sizeof LeftLines);
    memset(LeftDirectoryLines, 0, sizeof LeftDirectoryLines);
    memset(UnreachableLines, 0, sizeof UnreachableLines);
    LeftCount = 0;
    LeftBeyondTable = 0;
    UnreachableCount = 0;
    int insideLongLine = 0;
    int lineEnds;
    int read;
    // Counts every read, so that a line has the same number in each pass;
    // a line listed twice has two numbers and is tried at both.
    unsigned long lineNumber = 0;
    for (; (read = ReadListEntry(line, list, &insideLongLine, &lineEnds)) != LIST_READ_END;
         lineNumber++) {
      if (read != LIST_READ_ENTRY || line[0] == '\0' || TestLine(DeletedLines, lineNumber))
        continue;
      int outcome = DeleteEntry(directoryPrefix, line);
      if (outcome == ENTRY_DELETED) {
        passCount++;
        MarkLine(DeletedLines, lineNumber);
      } else if (outcome != ENTRY_NOT_THERE) {
        LeftCount++;
        if (lineNumber >= DELETED_TABLE_LINES) LeftBeyondTable++;
        MarkLine(LeftLines, lineNumber);
        if (outcome == ENTRY_LEFT_DIRECTORY) MarkLine(LeftDirectoryLines, lineNumber);
        if (outcome == ENTRY_UNREACHABLE) {
          UnreachableCount++;
          MarkLine(UnreachableLines, lineNumber);
        }
      }
    }
    // A pass that could not read the whole list saw only some of what stays.
    if (TakeStreamError(list)) readFailed = 1;
    // The pass that deleted nothing saw every entry that stays.
    if (passCount == 0) {
      if (readFailed) return LEFT_UNKNOWN;
      return (int)(LeftCount > 0x7fffffffL ? 0x7fffffff : LeftCount);
    }
    if (!RewindStream(list)) return LEFT_UNKNOWN;
  }
}

int DeleteListedEntries(FileStream *list, const char *directoryPrefix) {
  memset(DeletedLines, 0, sizeof DeletedLines);
  return RunPasses(list, directoryPrefix);
}

int RetryListedEntries(FileStream *list, const char *directoryPrefix) {
  if (!RewindStream(list)) return LEFT_UNKNOWN;
  return RunPasses(list, directoryPrefix);
}

int IsLeftLine(unsigned long lineNumber, int *directory) {
  *directory = TestLine(LeftDirectoryLines, lineNumber);
  return TestLine(LeftLines, lineNumber);
}

int LeftLinesBeyondTable(void) { return LeftBeyondTable > 0; }

int IsUnreachableLine(unsigned long lineNumber) { return TestLine(UnreachableLines, lineNumber); }

int UnreachableEntries(void) {
  return (int)(UnreachableCount > 0x7fffffffL ? 0x7fffffff : UnreachableCount);
}

int ForgetLeftLine(unsigned long lineNumber) {
  if (!TestLine(LeftLines, lineNumber)) return 0;
  LeftLines[lineNumber / 8] &= (unsigned char)~(1u << (lineNumber % 8));
  LeftDirectoryLines[lineNumber / 8] &= (unsigned char)~(1u << (lineNumber % 8));
  LeftCount--;
  return 1;
}

int LeftEntries(void) { return (int)(LeftCount > 0x7fffffffL ? 0x7fffffff : LeftCount); }

void KeepRunningModule(const char *modulePath) { RunningModule = modulePath; }

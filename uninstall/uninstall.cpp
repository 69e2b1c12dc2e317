#include "uninstall/uninstall.h"

#include <string.h>

#include "messages/messages.h"
#include "settings/keytree.h"
#include "settings/settings.h"
#include "uninstall/elevation.h"

static int IsSeparator(char c) { return c == '\\' || c == '/'; }

// The system trims trailing dots and blanks off a path component, so a
// component of nothing else can mean "..": refuse them all.
static int IsDotsAndBlanks(const char *start, const char *end) {
  if (start == end) return 0;
  for (const char *p = start; p < end; p++) {
    unsigned char c = (unsigned char)*p;
    if (c != '.' && c != ' ' && c >= 0x20) return 0;
  }
  return 1;
}

int StaysInside(const char *path) {
  if (IsSeparator(path[0])) return 0;  // rooted or UNC
  if (strchr(path, ':')) return 0;     // drive-qualified, or a device form
  const char *start = path;
  for (;;) {
    const char *end = start;
    while (*end && !IsSeparator(*end)) end = NextCharacter(end);
    if (IsDotsAndBlanks(start, end)) return 0;
    if (!*end) return 1;
    start = end + 1;
  }
}

void TrimLineEnd(char *line) {
  size_t length = strlen(line);
  while (length > 0) {
    unsigned char c = (unsigned char)line[length - 1];
    if (c > 0x20 && c != 0x7F) break;
    line[--length] = '\0';
  }
}

// The directory levels of the last entry that were found to be no links.
// A list names the entries of one directory together, so the next entry
// mostly has the same levels: reading them again for each entry made more
// calls than the deletions themselves. A deletion never changes the levels
// of the entry it deletes, so only something outside this process could;
// the levels are forgotten at each pass to keep that window short. A link
// that was there when the pass began is always found.
__attribute__((section(".bss"))) static char CheckedLevels[MAX_PATH];
static int CheckedLength;  // up to and including the separator after the last checked level

void ForgetCheckedLevels(void) { CheckedLength = 0; }

// A directory on the way that is a junction or a symbolic link could lead
// the deletion out of the program directory.
static int PassesThroughLink(const char *fullPath, int prefixLength) {
  int same = 0;
  while (same < CheckedLength && fullPath[same] == CheckedLevels[same]) same++;
  char partial[MAX_PATH];
  int checkedUpTo = prefixLength;  // the levels before this are known plain
  int allPlain = 1;
  for (int i = prefixLength; fullPath[i]; i = (int)(NextCharacter(fullPath + i) - fullPath)) {
    if (!IsSeparator(fullPath[i])) continue;
    if (i >= same) {
      memcpy(partial, fullPath, (size_t)i);
      partial[i] = '\0';
      DWORD attributes = GetFileAttributesA(partial);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 1;
      // A level that cannot be read now might become a link later.
      if (attributes == INVALID_FILE_ATTRIBUTES) allPlain = 0;
    }
    if (allPlain) checkedUpTo = i + 1;
  }
  memcpy(CheckedLevels, fullPath, (size_t)checkedUpTo);
  CheckedLength = checkedUpTo;
  return 0;
}

int CheckListEntry(const char *directoryPrefix, const char *entry, char *fullPath) {
  if (!StaysInside(entry)) return ENTRY_LEAVES_DIRECTORY;
  if (FormatText(fullPath, MAX_PATH, "%s%s", directoryPrefix, entry) < 0) return ENTRY_TOO_LONG;
  if (PassesThroughLink(fullPath, (int)strlen(directoryPrefix))) return ENTRY_THROUGH_LINK;
  return ENTRY_ACCEPTED;
}

// What one attempt at an entry came to.
enum EntryOutcome {
  ENTRY_DELETED,
  ENTRY_NOT_THERE,      // missing, refused, or this executable and its list
  ENTRY_LEFT_FILE,      // there, and not deleted
  ENTRY_LEFT_DIRECTORY,
};

// This executable and the open list stay until the end in any case: they
// go by other means and are no leftovers.
static const char *RunningModule = "";

static unsigned char FoldCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

int SamePath(const char *a, const char *b) {
  for (; *a && FoldCase((unsigned char)*a) == FoldCase((unsigned char)*b); a++, b++) {
  }
  return *a == *b;
}

static int IsOwnFile(const char *fullPath, const char *directoryPrefix) {
  if (SamePath(fullPath, RunningModule)) return 1;
  size_t length = strlen(directoryPrefix);
  return strncmp(fullPath, directoryPrefix, length) == 0 &&
         SamePath(fullPath + length, LIST_FILE_NAME);
}

static int DeleteEntry(const char *directoryPrefix, const char *entry) {
  char fullPath[MAX_PATH];
  if (CheckListEntry(directoryPrefix, entry, fullPath) != ENTRY_ACCEPTED) return ENTRY_NOT_THERE;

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

// Reads one line; *complete tells whether it ended with a line feed or at
// the end of the file. The buffer is marked beforehand so that the read's
// terminator is found behind any NUL byte inside the line.
static char *ReadListLine(char *line, FileStream *list, int *complete) {
  memset(line, 1, LIST_LINE_SIZE);
  if (!ReadStreamLine(line, LIST_LINE_SIZE, list)) return 0;
  int end = LIST_LINE_SIZE - 1;
  while (end > 0 && line[end] != '\0') end--;
  *complete = end < LIST_LINE_SIZE - 1 || line[end - 1] == '\n';
  return line;
}

int ReadListEntry(char *line, FileStream *list, int *insideLongLine, int *lineEnds) {
  int complete;
  if (!ReadListLine(line, list, &complete)) return LIST_READ_END;
  *lineEnds = complete;
  // A line too long for the buffer is skipped whole: its pieces could
  // each name some other file.
  if (*insideLongLine || !complete) {
    *insideLongLine = !complete;
    return LIST_READ_LONG_LINE;
  }
  TrimLineEnd(line);
  return LIST_READ_ENTRY;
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
static long LeftCount;
static long LeftBeyondTable;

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
    LeftCount = 0;
    LeftBeyondTable = 0;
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

// What the exit code says in quiet mode; every other mode ends with 0.
static int Outcome(int code) { return IsQuietMode() ? code : 0; }

int RunUninstall(void) {
  char modulePath[MAX_PATH];
  char directoryPrefix[MAX_PATH];

  modulePath[0] = '\0';
  DWORD length = GetModuleFileNameA(0, modulePath, MAX_PATH);
  // A path cut short would name another directory.
  if (length == 0 || length >= MAX_PATH) return Outcome(EXIT_NOT_REMOVED);
  modulePath[MAX_PATH - 1] = '\0';

  memcpy(directoryPrefix, modulePath, sizeof directoryPrefix);
  char *lastBackslash = FindLastBackslash(directoryPrefix);
  if (!lastBackslash) return Outcome(EXIT_NOT_REMOVED);
  *lastBackslash = '\0';
  SetCurrentDirectoryA(directoryPrefix);
  lastBackslash[0] = '\\';
  lastBackslash[1] = '\0';

  if (ShowBox(MessageText(IDS_CONFIRM_UNINSTALL), MB_ICONQUESTION | MB_YESNO, IDYES) != IDYES)
    return 0;

  FileStream *list = OpenStream(LIST_FILE_NAME, "rb");
  if (!list) {
    char error[MESSAGE_TEXT_SIZE];
    FormatText(error, sizeof error, "%s %s", MessageText(IDS_NO_LIST_FILE), LIST_FILE_NAME);
    ShowBox(error, MB_ICONERROR | MB_OK, IDOK);
    return Outcome(EXIT_NOT_REMOVED);
  }
  RunningModule = modulePath;
  int left = DeleteListedEntries(list, directoryPrefix);
  // Whoever holds a file may close it now; nobody at the screen cannot.
  while (left > 0 && AskToCloseHolders(list, directoryPrefix) == IDRETRY)
    left = RetryListedEntries(list, directoryPrefix);
  // Unregistered only when everything listed is gone or goes at the next
  // start: otherwise the uninstall must stay there to be run again.
  if (left != 0 && (left == LEFT_UNKNOWN || !ScheduleLeftovers(list, directoryPrefix))) {
    RunningModule = "";
    TellStillInstalled(list, directoryPrefix);
    CloseStream(list);
    return Outcome(EXIT_NOT_REMOVED);
  }
  RunningModule = "";
  CloseStream(list);
  DeleteFileA(LIST_FILE_NAME);

  // Reads the group name under HKEY_CURRENT_USER, before the key goes.
  RemoveProgramGroup();
  SelectSettingsRoot(HKEY_LOCAL_MACHINE);
  EraseKeyBranch("Software\\Zelk");
  SelectSettingsRoot(HKEY_CURRENT_USER);
  EraseKeyBranch("Software\\Zelk");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH);

  int exitCode = EXIT_REMOVED;
  if (left != 0) {
    // Before the script starts: it waits for this process to end.
    ShowBox(MessageText(IDS_AT_RESTART), MB_ICONINFORMATION | MB_OK, IDOK);
    exitCode = EXIT_RESTART_REQUIRED;
  }

  char scriptPath[MAX_PATH];
  // Asked once, so that the script and its launch agree.
  int elevated = RunsElevated();
  // Without a script this executable stays: the user must hear of it.
  if (!WriteSelfRemovalScript(modulePath, elevated, scriptPath)) {
    ShowWarning();
    return Outcome(EXIT_NOT_REMOVED);
  }
  LaunchSelfRemovalScript(scriptPath, elevated, Outcome(exitCode));
  return Outcome(EXIT_NOT_REMOVED);  // not reached: the launch ends the process
}

// What the deletion passes could not remove: the programs that hold it,
// the boxes that name it, and its deletion at the next start.
#include <string.h>

#include "messages/messages.h"
#include "nextstart/nextstart.h"
#include "uninstall/kept.h"
#include "uninstall/leftovers.h"
#include "uninstall/list.h"
#include "uninstall/passes.h"

enum {
  NAMED_LEFTOVERS = 5,   // entries or programs a box names; the rest are counted
  HOLDER_SLOTS = 16,     // programs the Restart Manager may report at once
  RM_APP_NAME = 256,     // characters of a program's name, terminator included
  RM_SERVICE_NAME = 64,
  RM_SESSION_KEY = 33,
  BOX_TEXT_SIZE = 2048,
};

// --- The entries that stay, read again from the list ---------------------------

struct Leftovers {
  FileStream *list;
  const char *directoryPrefix;
  unsigned long lineNumber;
  unsigned long lastNumber;  // of the entry NextLeftover gave last
  int insideLongLine;
  int refused;  // a line that stayed, refused now by the checks
};

// 1 when the list is at its start again.
static int FirstLeftover(Leftovers *walk, FileStream *list, const char *directoryPrefix) {
  walk->list = list;
  walk->directoryPrefix = directoryPrefix;
  walk->lineNumber = 0;
  walk->lastNumber = 0;
  walk->insideLongLine = 0;
  walk->refused = 0;
  // Levels found plain before a box was up may be links by now.
  ForgetCheckedLevels();
  TakeStreamError(list);
  return RewindStream(list);
}

// 1 when the walk read the whole list and refused none of it.
static int ReadThrough(Leftovers *walk) {
  return !TakeStreamError(walk->list) && !walk->refused;
}

// The next entry that stays, with its full path; the reads are numbered as
// the passes numbered them. 0 at the end of the list. The list may have
// been rewritten while a box was up, so each line is checked again as the
// passes check it: one that leaves the program directory or passes through
// a link is never named, asked about or scheduled. One whose full path
// does not fit comes with an empty fullPath: it can only be named.
static int NextLeftover(Leftovers *walk, char *line, char *fullPath, int *directory) {
  int lineEnds;
  int read;
  while ((read = ReadListEntry(line, walk->list, &walk->insideLongLine, &lineEnds)) !=
         LIST_READ_END) {
    unsigned long number = walk->lineNumber++;
    walk->lastNumber = number;
    if (read != LIST_READ_ENTRY || line[0] == '\0' || !IsLeftLine(number, directory)) continue;
    int check = CheckListEntry(walk->directoryPrefix, line, fullPath);
    if (check == ENTRY_ACCEPTED) return 1;
    if (check == ENTRY_TOO_LONG && IsUnreachableLine(number)) {
      fullPath[0] = '\0';
      return 1;
    }
    walk->refused = 1;
  }
  return 0;
}

// The program directory: the prefix without its backslash (MAX_PATH).
static int ProgramDirectoryOf(const char *directoryPrefix, char *programDirectory) {
  if (FormatText(programDirectory, MAX_PATH, "%s", directoryPrefix) <= 0) return 0;
  programDirectory[strlen(programDirectory) - 1] = '\0';
  return 1;
}

// Levels below the program directory: the separators between two names, a
// run of them counted once, since the system takes a run for one. Counting
// every separator made a walk of the list for each.
static int Depth(const char *path) {
  int depth = 0;
  int afterName = 0;  // a separator has followed a name
  int named = 0;
  for (; *path; path = NextCharacter(path)) {
    if (*path == '\\' || *path == '/') {
      afterName = named;
    } else {
      if (afterName) depth++;
      afterName = 0;
      named = 1;
    }
  }
  return depth;
}

// --- Folders that stay for the user's own files -------------------------------

// 1 when the list names this full path among the entries that stay, and
// whether that is a directory. Reads the list from its start.
static int IsListedLeft(FileStream *list, const char *directoryPrefix, const char *path,
                        int *directory) {
  Leftovers walk;
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  *directory = 0;
  // A list that cannot be read through tells nothing: the entry is taken
  // for ZELK's, which waits, retries and schedules as ever.
  if (!FirstLeftover(&walk, list, directoryPrefix)) return 1;
  while (NextLeftover(&walk, line, fullPath, directory))
    if (fullPath[0] && SameEntryPath(fullPath, path)) return 1;
  *directory = 0;
  return TakeStreamError(list);
}

// 1 when the folder holds, at any depth, something that is not among the
// entries of the list that stay: a file of the user's, which nothing of
// ZELK's holds and no restart removes. A folder that cannot be searched
// says nothing about its content. In the program directory this
// executable and the list are ZELK's though no entry names them.
static int HoldsUsersFiles(FileStream *list, const char *directoryPrefix, const char *folder,
                           const char *modulePath) {
  char pattern[MAX_PATH];
  char child[MAX_PATH];
  if (FormatText(pattern, sizeof pattern, "%s\\*", folder) < 0) return 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int users = 0;
  do {
    const char *name = found.cFileName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // A name too long to be an entry of the list is nobody's entry.
    if (FormatText(child, sizeof child, "%s\\%s", folder, name) < 0) {
      users = 1;
      break;
    }
    if (modulePath && (SamePath(child, modulePath) ||
                       (SameEntryPath(folder, directoryPrefix) && SamePath(name, LIST_FILE_NAME))))
      continue;
    int directory = 0;
    // Without a list, everything but this executable is somebody else's.
    if (!list || !IsListedLeft(list, directoryPrefix, child, &directory) ||
        (directory && HoldsUsersFiles(list, directoryPrefix, child, 0))) {
      users = 1;
      break;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return users;
}

void SetAsideProgramDirectory(FileStream *list, const char *directoryPrefix,
                              const char *modulePath) {
  char programDirectory[MAX_PATH];
  if (!ProgramDirectoryOf(directoryPrefix, programDirectory)) return;
  // A drive root is never removed anyway.
  if (strchr(programDirectory, '\\') &&
      HoldsUsersFiles(list, directoryPrefix, programDirectory, modulePath))
    NoteKeptProgramDirectory(programDirectory);
}

int SetAsideUsersFolders(FileStream *list, const char *directoryPrefix, const char *modulePath) {
  ForgetKeptFolders();
  Leftovers walk;
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  int directory;
  // Line by line, as the searches below read the list too; no reading at
  // all when nothing is left.
  unsigned long next = 0;
  while (LeftEntries() > 0) {
    if (!FirstLeftover(&walk, list, directoryPrefix)) break;
    int found = 0;
    while (NextLeftover(&walk, line, fullPath, &directory)) {
      if (walk.lastNumber < next || !directory || fullPath[0] == '\0') continue;
      found = 1;
      break;
    }
    if (!found) break;
    unsigned long number = walk.lastNumber;
    next = number + 1;
    if (HoldsUsersFiles(list, directoryPrefix, fullPath, 0)) {
      ForgetLeftLine(number);
      NoteKeptFolder(fullPath);
    }
  }
  SetAsideProgramDirectory(list, directoryPrefix, modulePath);
  TakeStreamError(list);
  return LeftEntries();
}

// --- Who holds them: the Restart Manager of Windows Vista and later ----------

typedef struct {
  DWORD processId;
  FILETIME startTime;
} HolderProcess;

// RM_PROCESS_INFO, as rstrtmgr.dll fills it.
typedef struct {
  HolderProcess process;
  WCHAR appName[RM_APP_NAME];
  WCHAR serviceName[RM_SERVICE_NAME];
  DWORD applicationType;
  DWORD appStatus;
  DWORD sessionId;
  BOOL restartable;
} HolderInfo;

typedef DWORD(WINAPI *RmStartSessionCall)(DWORD *session, DWORD flags, WCHAR *key);
typedef DWORD(WINAPI *RmRegisterResourcesCall)(DWORD session, UINT fileCount, LPCWSTR *files,
                                               UINT processCount, HolderProcess *processes,
                                               UINT serviceCount, LPCWSTR *services);
typedef DWORD(WINAPI *RmGetListCall)(DWORD session, UINT *needed, UINT *count,
                                     HolderInfo *holders, DWORD *rebootReasons);
typedef DWORD(WINAPI *RmEndSessionCall)(DWORD session);

#define FIND_IN(type, module, name) ((type)(void (*)(void))GetProcAddress(module, name))

__attribute__((section(".bss"))) static HolderInfo Holders[HOLDER_SLOTS];

// Appends text and a line feed; 0 when it does not fit (the text stays whole).
static int AppendLine(char *text, int size, const char *line) {
  int length = (int)strlen(text);
  if (FormatText(text + length, size - length, "%s\n", line) >= 0) return 1;
  text[length] = '\0';
  return 0;
}

// "and N more", when there are more than were named.
static void AppendMore(char *names, int size, int more) {
  if (more <= 0) return;
  char text[MESSAGE_TEXT_SIZE];
  FormatText(text, sizeof text, MessageText(IDS_MORE_LEFT), more);
  AppendLine(names, size, text);
}

// The names of the programs that hold the entries left, one a line, into
// names; their number, 0 when the system cannot tell (before Vista, or a
// Restart Manager that names nobody, as Wine's).
static int NameHolders(FileStream *list, const char *directoryPrefix, char *names, int size) {
  names[0] = '\0';
  char library[MAX_PATH];
  UINT length = GetSystemDirectoryA(library, sizeof library);
  // The system's own copy, never one found in the current directory.
  if (length == 0 || length >= sizeof library ||
      FormatText(library + length, (int)sizeof library - (int)length, "\\rstrtmgr.dll") < 0)
    return 0;
  HMODULE module = LoadLibraryA(library);
  if (!module) return 0;
  RmStartSessionCall start = FIND_IN(RmStartSessionCall, module, "RmStartSession");
  RmRegisterResourcesCall add = FIND_IN(RmRegisterResourcesCall, module, "RmRegisterResources");
  RmGetListCall ask = FIND_IN(RmGetListCall, module, "RmGetList");
  RmEndSessionCall end = FIND_IN(RmEndSessionCall, module, "RmEndSession");
  int count = 0;
  DWORD session;
  WCHAR key[RM_SESSION_KEY];
  if (start && add && ask && end && start(&session, 0, key) == ERROR_SUCCESS) {
    // Asked only about the entries that stay, one at a time: no heap.
    Leftovers walk;
    char line[LIST_LINE_SIZE];
    char fullPath[MAX_PATH];
    WCHAR wide[MAX_PATH];
    int directory;
    int registered;
    registered = FirstLeftover(&walk, list, directoryPrefix);
    while (registered && NextLeftover(&walk, line, fullPath, &directory)) {
      if (directory || fullPath[0] == '\0') continue;
      LPCWSTR file = wide;
      registered = MultiByteToWideChar(CP_ACP, 0, fullPath, -1, wide, MAX_PATH) > 0 &&
                   add(session, 1, &file, 0, 0, 0, 0) == ERROR_SUCCESS;
    }
    UINT needed = 0;
    UINT found = HOLDER_SLOTS;
    DWORD reasons = 0;
    if (registered && ask(session, &needed, &found, Holders, &reasons) == ERROR_SUCCESS) {
      for (UINT i = 0; i < found && i < HOLDER_SLOTS; i++) {
        char name[RM_APP_NAME * 2];
        Holders[i].appName[RM_APP_NAME - 1] = 0;
        if (WideCharToMultiByte(CP_ACP, 0, Holders[i].appName, -1, name, sizeof name, 0, 0) <=
                0 ||
            name[0] == '\0')
          continue;
        if (count < NAMED_LEFTOVERS) AppendLine(names, size, name);
        count++;
      }
      AppendMore(names, size, count - NAMED_LEFTOVERS);
    }
    end(session);
  }
  FreeLibrary(module);
  return count;
}

// --- The boxes -----------------------------------------------------------------

// Whether names, one a line, holds this one.
static int IsNamed(const char *names, const char *name) {
  size_t length = strlen(name);
  for (const char *line = names; *line;) {
    const char *end = strchr(line, '\n');
    if (!end) break;
    if ((size_t)(end - line) == length && strncmp(line, name, length) == 0) return 1;
    line = end + 1;
  }
  return 0;
}

static void NameLeftovers(FileStream *list, const char *directoryPrefix, char *names, int size);

// The programs that hold what stays, or else the first entries that stay
// (files before directories) and how many more; then the closing line.
static void DescribeLeftovers(FileStream *list, const char *directoryPrefix, int askHolders,
                              int closingId, int holdersClosingId, char *text, int size) {
  char names[BOX_TEXT_SIZE / 2];
  int holders = askHolders ? NameHolders(list, directoryPrefix, names, sizeof names) : 0;
  int headerId = IDS_PROGRAMS_HOLD;
  if (holders > 0) {
    closingId = holdersClosingId;
  } else {
    headerId = IDS_FILES_LEFT;
    NameLeftovers(list, directoryPrefix, names, sizeof names);
  }
  FormatText(text, size, "%s\n\n%s\n%s", MessageText(headerId), names, MessageText(closingId));
}

// The first entries that stay, files before directories, and how many more.
static void NameLeftovers(FileStream *list, const char *directoryPrefix, char *names, int size) {
  names[0] = '\0';
  int shown = 0;
  int left = 0;
  Leftovers walk;
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  int directory;
  // A path too long for the system is named all the same, in full.
  char display[MAX_PATH + LIST_LINE_SIZE];
  // Files first: a directory mostly stays only because of what it holds.
  for (int directories = 0; directories <= 1; directories++) {
    if (!FirstLeftover(&walk, list, directoryPrefix)) break;
    while (NextLeftover(&walk, line, fullPath, &directory)) {
      if (FormatText(display, sizeof display, "%s",
                     fullPath[0] ? fullPath : directoryPrefix) < 0 ||
          (!fullPath[0] && FormatText(display + strlen(display),
                                      (int)(sizeof display - strlen(display)), "%s", line) < 0))
        continue;
      // An entry listed twice is named once.
      if (directory != directories || IsNamed(names, display)) continue;
      left++;
      if (shown < NAMED_LEFTOVERS && AppendLine(names, size, display)) shown++;
    }
  }
  AppendMore(names, size, left - shown);
}

int AskToCloseHolders(FileStream *list, const char *directoryPrefix) {
  if (IsQuietMode()) return IDCANCEL;
  char text[BOX_TEXT_SIZE];
  DescribeLeftovers(list, directoryPrefix, 1, IDS_CLOSE_USERS, IDS_CLOSE_PROGRAMS, text,
                    sizeof text);
  return ShowBox(text, MB_ICONWARNING | MB_RETRYCANCEL, IDCANCEL);
}

void TellUninstallEnded(int restart) {
  if (IsQuietMode()) return;
  const char *kept = KeptFolders();
  if (!restart && !kept[0]) return;
  char text[BOX_TEXT_SIZE];
  const char *first = MessageText(restart ? IDS_AT_RESTART : IDS_COMPLETED);
  if (!kept[0])
    FormatText(text, sizeof text, "%s", first);
  else
    FormatText(text, sizeof text, "%s\n\n%s\n%s", first, MessageText(IDS_KEPT_FOR_USER), kept);
  ShowBox(text, MB_ICONINFORMATION | MB_OK, IDOK);
}

void TellStillInstalled(FileStream *list, const char *directoryPrefix) {
  if (IsQuietMode()) return;
  char text[BOX_TEXT_SIZE];
  DescribeLeftovers(list, directoryPrefix, 0, IDS_STAYS_INSTALLED, IDS_STAYS_INSTALLED, text,
                    sizeof text);
  ShowBox(text, MB_ICONWARNING | MB_OK, IDOK);
}

// --- The next start ------------------------------------------------------------------


// The order the system deletes in: files, directories deepest first, the
// program directory last. Hands each path to schedule(); 0 at its first
// refusal.
typedef int (*ScheduleCall)(const char *path, void *context);

static int ScheduleInOrder(FileStream *list, const char *directoryPrefix, ScheduleCall schedule,
                           void *context) {
  Leftovers walk;
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  int directory;
  int deepest = 0;
  if (!FirstLeftover(&walk, list, directoryPrefix)) return 0;
  while (NextLeftover(&walk, line, fullPath, &directory)) {
    if (fullPath[0] == '\0') return 0;  // no name the system takes
    if (!directory) {
      if (!schedule(fullPath, context)) return 0;
    } else if (Depth(line) > deepest) {
      deepest = Depth(line);
    }
  }
  if (!ReadThrough(&walk)) return 0;
  for (int depth = deepest; depth >= 0; depth--) {
    if (!FirstLeftover(&walk, list, directoryPrefix)) return 0;
    while (NextLeftover(&walk, line, fullPath, &directory))
      if (directory && Depth(line) == depth && !schedule(fullPath, context)) return 0;
    if (!ReadThrough(&walk)) return 0;
  }
  char programDirectory[MAX_PATH];
  if (!ProgramDirectoryOf(directoryPrefix, programDirectory)) return 0;
  // A drive root ("C:") is never deleted: a program directory that is one
  // stays; nor is one kept for the user's files.
  if (!strchr(programDirectory, '\\') || IsKeptFolder(programDirectory)) return 1;
  return schedule(programDirectory, context);
}

static int ScheduleWithMoveFile(const char *path, void *) { return ScheduleDeletion(path); }

static int AddWininitLine(const char *path, void *) { return AddWininitDeletion(path); }

int ScheduleLeftovers(FileStream *list, const char *directoryPrefix) {
  // Entries the tables cannot name cannot be scheduled either.
  if (LeftLinesBeyondTable()) return 0;
  int windows95;
  if (!QueryPlatformFamily(&windows95)) return 0;
  if (windows95) {
    // Every line composed before the file is touched: all or nothing. This
    // executable's own line comes first, as the self-removal's safety net
    // would have it: one rewrite of the file, not two.
    BeginWininitDeletions();
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(0, module, sizeof module);
    if (length > 0 && length < sizeof module) AddWininitLine(module, 0);
    return ScheduleInOrder(list, directoryPrefix, AddWininitLine, 0) && WriteWininitDeletions();
  }
  return CanScheduleDeletions() && ScheduleInOrder(list, directoryPrefix, ScheduleWithMoveFile, 0);
}

// The self-removal's safety net: what its script deletes is also handed to
// the next start, where the system lets this process ask, so that a script
// cut short (a logoff, a shutdown) leaves nothing after a restart. Nobody
// is told: the script mostly finishes first.
void ScheduleSelfRemoval(const char *modulePath, const char *scriptPath,
                         const char *directoryPrefix, int leftoversScheduled) {
  char programDirectory[MAX_PATH];
  if (!ProgramDirectoryOf(directoryPrefix, programDirectory)) return;
  int directoryGoes = strchr(programDirectory, '\\') && !IsKeptFolder(programDirectory);
  int windows95;
  if (!QueryPlatformFamily(&windows95)) return;
  if (windows95) {
    // With leftovers, their scheduling wrote this executable's line.
    if (leftoversScheduled) return;
    BeginWininitDeletions();
    if (AddWininitDeletion(modulePath) && (!scriptPath || AddWininitDeletion(scriptPath)) &&
        (!directoryGoes || AddWininitDeletion(programDirectory)))
      WriteWininitDeletions();
    return;
  }
  // Without administrator rights the first refusal ends it.
  if (!CanScheduleDeletions() || !ScheduleDeletion(modulePath)) return;
  if (scriptPath) ScheduleDeletion(scriptPath);
  // Once more after this executable, even when the leftovers named it:
  // the system deletes in the order asked.
  if (directoryGoes) ScheduleDeletion(programDirectory);
}

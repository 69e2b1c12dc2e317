// The program group: its folder in the Start menu, and its group in the
// Program Manager, each removed on its own. Two groups may be recorded:
// the account's own (register mode's "Group" of the product key) and the
// one every user sees (the uninstall entry's "CommonGroup", which the
// installer writes for a per-machine installation).
#include <string.h>

#include "settings/settings.h"
#include "uninstall/group.h"
#include "uninstall/kept.h"
#include "uninstall/list.h"

HDDEDATA CALLBACK IgnoreDdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR,
                                    ULONG_PTR) {
  return 0;
}

// Through the shell's allocator: ILFree is exported by name only on the
// NT family, and an import the loader cannot find keeps the program from
// starting at all.
static void FreeItemList(LPITEMIDLIST list) {
  IMalloc *allocator = 0;
  if (SHGetMalloc(&allocator) != S_OK || !allocator) return;
  allocator->Free(list);
  allocator->Release();
}

// The shell's folder `which`; 0 when there is none.
static int FindShellFolder(int which, char *folder) {
  LPITEMIDLIST list = 0;
  folder[0] = '\0';
  SHGetSpecialFolderLocation(0, which, &list);
  if (list) {
    if (!SHGetPathFromIDList(list, folder)) folder[0] = '\0';
    FreeItemList(list);
  }
  return folder[0] != '\0';
}

// The group folder, below the Programs folder `which` (the user's or the
// common one); 0 when there is no such Programs folder or the path does
// not fit.
static int FindGroupFolder(int which, const char *group, char *groupFolder) {
  char programs[MAX_PATH];
  // Without the Programs folder the group folder would be a rooted path.
  if (!FindShellFolder(which, programs)) return 0;
  return FormatText(groupFolder, MAX_PATH, "%s\\%s", programs, group) >= 0;
}

// The Start menu's own folders below the Programs folders, which hold
// other programs' shortcuts: an earlier installer took an empty StartUp
// for the group. None of them is ZELK's.
static int IsShellsOwnFolder(const char *folder) {
  static const int owned[] = {CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_ADMINTOOLS,
                              CSIDL_COMMON_ADMINTOOLS};
  // As Windows reads the name: "StartUp.", "StartUp " and "StartUp\" are
  // StartUp too.
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(folder, MAX_PATH, full, 0);
  if (length == 0 || length >= MAX_PATH) return 1;
  if (full[length - 1] == '\\') full[length - 1] = '\0';
  char path[MAX_PATH];
  for (int which : owned)
    if (FindShellFolder(which, path) && SamePath(path, full)) return 1;
  return 0;
}

// A level of the group folder's path that is a junction or a symbolic link
// leads somewhere else: whatever lies there is not the group's. Every
// level counts, from the drive root down: the user's own programs choose
// the Programs folder, so a link above it is as likely as one below.
static int GroupPassesThroughLink(const char *groupFolder) {
  char level[MAX_PATH];
  // By characters: a second byte 0x5C is neither a separator nor what
  // stands before one.
  int previous = 0;  // where the character before i begins
  for (int i = 1;; previous = i, i = (int)(NextCharacter(groupFolder + i) - groupFolder)) {
    char c = groupFolder[i];
    if (c != '\0' && c != '\\' && c != '/') continue;
    char before = groupFolder[previous];
    // "C:" alone is the current directory of the drive, and a root or
    // the "\\" of a network path no level of the path: they are not asked.
    if (before != ':' && before != '\\' && before != '/') {
      memcpy(level, groupFolder, (size_t)i);
      level[i] = '\0';
      DWORD attributes = GetFileAttributesA(level);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 1;
    }
    if (c == '\0') return 0;
  }
}

// The installer puts nothing but shortcuts into the group folder; a name
// the user's programs chose may name any folder, so nothing else goes.
static int IsShortcutName(const char *name) {
  size_t length = strlen(name);
  if (length < 4) return 0;
  const char *ending = name + length - 4;
  return SamePath(ending, ".lnk") || SamePath(ending, ".pif") || SamePath(ending, ".url");
}

// Deletes the shortcut files directly in the group folder, then the
// folder when that left it empty. Other files, subfolders and read-only
// files stay, and so does the folder.
static void RemoveGroupFolder(const char *groupFolder) {
  char pattern[MAX_PATH];
  char entryPath[MAX_PATH];
  if (FormatText(pattern, sizeof pattern, "%s\\*.*", groupFolder) < 0) return;

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (IsShortcutName(found.cFileName) &&
          FormatText(entryPath, sizeof entryPath, "%s\\%s", groupFolder, found.cFileName) >= 0)
        DeleteFileA(entryPath);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(groupFolder);
}

// The Program Manager service deletes the folder it takes the name for,
// with everything in it, and reads "," as the start of a second parameter
// (Wine's deletes "Games" for "Games, ZELK"). So the command is sent only
// for a name its syntax carries as it is, and only when no folder of that
// name is left in either Programs folder (Wine's takes the one for the
// other: given a common group's name with the flag, it deletes the
// account's folder of that name): then all it can remove is its own
// record of the group. The group's own Programs folder must be found, or
// nothing tells what the command would reach.
static int MayAskProgramManager(int which, const char *group) {
  if (strpbrk(group, ",()[]\"") || group[0] == ' ' || group[strlen(group) - 1] == ' ')
    return 0;
  char folder[MAX_PATH];
  if (!FindGroupFolder(which, group, folder) ||
      GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES)
    return 0;
  int other = which == CSIDL_PROGRAMS ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  return !FindGroupFolder(other, group, folder) ||
         GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES;
}

// A common group is named as such by the command's second parameter.
static void DeleteProgramManagerGroup(const char *group, int common) {
  DWORD instance = 0;
  if (DdeInitializeA(&instance, IgnoreDdeCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
    return;
  HSZ service = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  HCONV conversation = DdeConnect(instance, service, topic, 0);
  DdeFreeStringHandle(instance, service);
  DdeFreeStringHandle(instance, topic);

  char command[DDE_COMMAND_SIZE];
  int length = FormatText(command, sizeof command,
                          common ? "[DeleteGroup(%s,1)]" : "[DeleteGroup(%s)]", group);
  if (length >= 0) {
    HDDEDATA result = DdeClientTransaction((LPBYTE)command, (DWORD)length + 1, conversation, 0, 0,
                                           XTYP_EXECUTE, 5000, 0);
    DdeFreeDataHandle(result);
  }
  DdeDisconnect(conversation);
  DdeUninitialize(instance);
}

// The group `group` of the Programs folder `which`: its shortcuts, its
// folder when they were all it held, and the Program Manager's record.
static void RemoveGroup(int which, const char *group) {
  // A value that filled the buffer without a terminator is no name.
  if (group[0] == '\0' || group[MAX_PATH - 1] != '\0') return;

  // A name that climbs out of the Programs folder is refused whole: the
  // Program Manager would follow it as far.
  if (!StaysInside(group)) return;
  char groupFolder[MAX_PATH];
  if (FindGroupFolder(which, group, groupFolder)) {
    // Nor does a group whose folder is reached through a link, and the
    // Program Manager is not asked either: it would delete where the
    // link leads. Nor one of the shell's own folders. Whatever is there
    // stays, named like a folder that holds the user's own files.
    if (GroupPassesThroughLink(groupFolder) || IsShellsOwnFolder(groupFolder)) {
      if (GetFileAttributesA(groupFolder) != INVALID_FILE_ATTRIBUTES) NoteKeptFolder(groupFolder);
      return;
    }
    RemoveGroupFolder(groupFolder);
    if (GetFileAttributesA(groupFolder) != INVALID_FILE_ATTRIBUTES) NoteKeptFolder(groupFolder);
  }
  if (MayAskProgramManager(which, group))
    DeleteProgramManagerGroup(group, which == CSIDL_COMMON_PROGRAMS);
}

void RemoveProgramGroup(void) {
  char group[MAX_PATH];
  memset(group, 0, sizeof group);
  ReadTextSetting("", "Group", group, "", sizeof group);
  RemoveGroup(CSIDL_PROGRAMS, group);

  // Machine-wide, so that whoever uninstalls finds it.
  memset(group, 0, sizeof group);
  HKEY entry;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH, 0, KEY_QUERY_VALUE, &entry) !=
      ERROR_SUCCESS)
    return;
  DWORD type = 0;
  DWORD size = sizeof group;
  LONG read = RegQueryValueExA(entry, "CommonGroup", 0, &type, (LPBYTE)group, &size);
  RegCloseKey(entry);
  if (read == ERROR_SUCCESS && type == REG_SZ) RemoveGroup(CSIDL_COMMON_PROGRAMS, group);
}

// The program group: its folder in the Start menu, and its group in the
// Program Manager, each removed on its own.
#include <string.h>

#include "settings/settings.h"
#include "uninstall/group.h"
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

// The group folder, below the user's Programs folder; 0 when there is no
// Programs folder or the path does not fit.
static int FindGroupFolder(const char *group, char *groupFolder) {
  char programs[MAX_PATH];
  LPITEMIDLIST list = 0;
  programs[0] = '\0';
  SHGetSpecialFolderLocation(0, CSIDL_PROGRAMS, &list);
  if (list) {
    if (!SHGetPathFromIDList(list, programs)) programs[0] = '\0';
    FreeItemList(list);
  }
  // Without the Programs folder the group folder would be a rooted path.
  if (programs[0] == '\0') return 0;
  return FormatText(groupFolder, MAX_PATH, "%s\\%s", programs, group) >= 0;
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

static void DeleteProgramManagerGroup(const char *group) {
  DWORD instance = 0;
  if (DdeInitializeA(&instance, IgnoreDdeCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
    return;
  HSZ service = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  HCONV conversation = DdeConnect(instance, service, topic, 0);
  DdeFreeStringHandle(instance, service);
  DdeFreeStringHandle(instance, topic);

  char command[DDE_COMMAND_SIZE];
  int length = FormatText(command, sizeof command, "[DeleteGroup(%s)]", group);
  if (length >= 0) {
    HDDEDATA result = DdeClientTransaction((LPBYTE)command, (DWORD)length + 1, conversation, 0, 0,
                                           XTYP_EXECUTE, 5000, 0);
    DdeFreeDataHandle(result);
  }
  DdeDisconnect(conversation);
  DdeUninitialize(instance);
}

void RemoveProgramGroup(void) {
  char group[MAX_PATH];
  memset(group, 0, sizeof group);
  ReadTextSetting("", "Group", group, "", sizeof group);
  // A value that filled the buffer without a terminator is no name.
  if (group[0] == '\0' || group[sizeof group - 1] != '\0') return;

  // A name that climbs out of the Programs folder is refused whole: the
  // Program Manager would follow it as far.
  if (!StaysInside(group)) return;
  char groupFolder[MAX_PATH];
  if (FindGroupFolder(group, groupFolder)) {
    // Nor does a group whose folder is reached through a link, and the
    // Program Manager is not asked either: it would delete where the
    // link leads.
    if (GroupPassesThroughLink(groupFolder)) return;
    RemoveGroupFolder(groupFolder);
  }
  DeleteProgramManagerGroup(group);
}

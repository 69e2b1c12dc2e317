// Uninstall mode's sequence: what goes, in which order.
#include "uninstall/uninstall.h"

#include <string.h>

#include "messages/messages.h"
#include "settings/keytree.h"
#include "settings/settings.h"
#include "uninstall/elevation.h"
#include "uninstall/kept.h"
#include "uninstall/leftovers.h"
#include "uninstall/list.h"
#include "uninstall/passes.h"
#include "uninstall/selfremoval.h"

// What the exit code says in quiet mode; every other mode ends with 0.
static int Outcome(int code) { return IsQuietMode() ? code : 0; }

// 1 when the uninstall entry is there (or cannot be told apart from being there).
static int IsRegistered(void) {
  HKEY key;
  LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH, 0, KEY_QUERY_VALUE, &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result != ERROR_FILE_NOT_FOUND;
}

// The last step: the box that ends the uninstall, then the script that
// removes this executable and the program directory once this process has
// ended. Does not return when the script starts.
static int RemoveSelf(const char *modulePath, const char *directoryPrefix, int exitCode) {
  // Before the script starts: it waits for this process to end.
  TellUninstallEnded(exitCode == EXIT_RESTART_REQUIRED);
  char scriptPath[MAX_PATH];
  // Asked once, so that the script and its launch agree.
  int elevated = RunsElevated();
  // Without a script this executable stays: the user must hear of it.
  if (!WriteSelfRemovalScript(modulePath, elevated, scriptPath)) {
    ShowWarning();
    return Outcome(EXIT_NOT_REMOVED);
  }
  // The private directory of an elevated run schedules its script itself.
  ScheduleSelfRemoval(modulePath, elevated ? 0 : scriptPath, directoryPrefix,
                      exitCode == EXIT_RESTART_REQUIRED);
  LaunchSelfRemovalScript(scriptPath, elevated, Outcome(exitCode));
  return Outcome(EXIT_NOT_REMOVED);  // not reached: the launch ends the process
}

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

  ForgetKeptFolders();
  FileStream *list = OpenStream(LIST_FILE_NAME, "rb");
  if (!list) {
    // An earlier run cut short after it had unregistered the product
    // leaves neither list nor entry: only this executable is left to go.
    if (GetFileAttributesA(LIST_FILE_NAME) == INVALID_FILE_ATTRIBUTES && !IsRegistered()) {
      SetAsideProgramDirectory(0, directoryPrefix, modulePath);
      return RemoveSelf(modulePath, directoryPrefix, EXIT_REMOVED);
    }
    char error[MESSAGE_TEXT_SIZE];
    FormatText(error, sizeof error, "%s %s", MessageText(IDS_NO_LIST_FILE), LIST_FILE_NAME);
    ShowBox(error, MB_ICONERROR | MB_OK, IDOK);
    return Outcome(EXIT_NOT_REMOVED);
  }
  KeepRunningModule(modulePath);
  int left = DeleteListedEntries(list, directoryPrefix);
  // A folder that stays for the user's own files is no reason to wait,
  // retry or restart.
  if (left != LEFT_UNKNOWN) left = SetAsideUsersFolders(list, directoryPrefix, modulePath);
  // Whoever holds a file may close it now; nobody at the screen cannot.
  // Nothing holds a path too long to name.
  while (left > UnreachableEntries() && AskToCloseHolders(list, directoryPrefix) == IDRETRY) {
    left = RetryListedEntries(list, directoryPrefix);
    if (left != LEFT_UNKNOWN) left = SetAsideUsersFolders(list, directoryPrefix, modulePath);
  }
  // Unregistered only when everything listed is gone or goes at the next
  // start: otherwise the uninstall must stay there to be run again.
  if (left != 0 && (left == LEFT_UNKNOWN || UnreachableEntries() > 0 ||
                    !ScheduleLeftovers(list, directoryPrefix))) {
    KeepRunningModule("");
    TellStillInstalled(list, directoryPrefix);
    CloseStream(list);
    return Outcome(EXIT_NOT_REMOVED);
  }
  KeepRunningModule("");
  CloseStream(list);

  // The entry goes after everything it stands for, and the list after the
  // entry: a run cut short anywhere leaves either an entry whose uninstall
  // finishes the work, or no entry and this executable, which does.
  // The group name is read under HKEY_CURRENT_USER, before the key goes.
  RemoveProgramGroup();
  SelectSettingsRoot(HKEY_LOCAL_MACHINE);
  EraseKeyBranch("Software\\Zelk");
  SelectSettingsRoot(HKEY_CURRENT_USER);
  EraseKeyBranch("Software\\Zelk");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH);
  DeleteFileA(LIST_FILE_NAME);
  return RemoveSelf(modulePath, directoryPrefix, left != 0 ? EXIT_RESTART_REQUIRED : EXIT_REMOVED);
}

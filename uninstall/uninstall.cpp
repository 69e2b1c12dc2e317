// Uninstall mode's sequence: what goes, in which order.
#include "uninstall/uninstall.h"

#include <string.h>

#include "messages/messages.h"
#include "settings/keytree.h"
#include "settings/settings.h"
#include "uninstall/elevation.h"
#include "uninstall/leftovers.h"
#include "uninstall/list.h"
#include "uninstall/passes.h"
#include "uninstall/selfremoval.h"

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
  KeepRunningModule(modulePath);
  int left = DeleteListedEntries(list, directoryPrefix);
  // Whoever holds a file may close it now; nobody at the screen cannot.
  while (left > 0 && AskToCloseHolders(list, directoryPrefix) == IDRETRY)
    left = RetryListedEntries(list, directoryPrefix);
  // Unregistered only when everything listed is gone or goes at the next
  // start: otherwise the uninstall must stay there to be run again.
  if (left != 0 && (left == LEFT_UNKNOWN || !ScheduleLeftovers(list, directoryPrefix))) {
    KeepRunningModule("");
    TellStillInstalled(list, directoryPrefix);
    CloseStream(list);
    return Outcome(EXIT_NOT_REMOVED);
  }
  KeepRunningModule("");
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

// The batch script that removes this executable and the program directory
// once this process has ended.
#ifndef ZELK_UNINSTALL_SELFREMOVAL_H
#define ZELK_UNINSTALL_SELFREMOVAL_H

#include "platform/platform.h"

enum {
  COMMAND_LINE_SIZE = 512,
  SCRIPT_PIECE_SIZE = 2560,  // one composed piece, paths with "%" doubled
};

#define SCRIPT_FILE_NAME "Uninstall.Zelk.Bat"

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
// The process ends with exitCode, or with EXIT_NOT_REMOVED in quiet mode
// when the script could not be started.
void LaunchSelfRemovalScript(const char *scriptPath, int elevated, int exitCode);

#endif

// The self-removal's place when the program runs with administrator
// rights: out of reach of the other users and of the user's own
// non-elevated programs.
#ifndef ZELK_ELEVATION_H
#define ZELK_ELEVATION_H

#include "platform/platform.h"

// Tries for a directory name that nobody has taken yet.
enum { PRIVATE_DIRECTORY_ATTEMPTS = 8 };

// SYSTEM and Administrators only, for the directory and all it holds, and
// nothing inherited from the shared parent.
#define PRIVATE_DIRECTORY_ACCESS "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"

// 1 when the process runs on the NT family with an elevated token (an
// administrator's elevated run, or SYSTEM); 0 otherwise, and whenever the
// system cannot tell.
int RunsElevated(void);

// Makes a new directory <Windows directory>\Temp\Zelk-<16 hex digits>
// with PRIVATE_DIRECTORY_ACCESS, creates the script file in it, and
// schedules both for deletion at the next restart. Fills directory and
// scriptPath (MAX_PATH characters each). Returns the script, open for
// writing and shared with nobody, or INVALID_HANDLE_VALUE with nothing
// left behind.
HANDLE CreatePrivateScript(char *directory, char *scriptPath);

// The system's own command processor (application, MAX_PATH characters)
// and the command line that runs the script with it, without the user's
// AutoRun commands (COMMAND_LINE_SIZE characters). 1, or 0 when either
// does not fit.
int ComposeSystemCommand(const char *scriptPath, char *application, char *commandLine);

#endif

// The batch script that removes this executable and the program directory
// once this process has ended, and its launch.
#include <string.h>

#include "messages/messages.h"
#include "uninstall/elevation.h"
#include "uninstall/exitcodes.h"
#include "uninstall/list.h"
#include "uninstall/selfremoval.h"

enum { ESCAPED_PATH_SIZE = 2 * MAX_PATH };

// 1 when the path survives the way to the OEM code page and back.
static int ConvertToOem(const char *path, char *oem) {
  char back[MAX_PATH];
  DWORD length = (DWORD)strlen(path);
  if (length >= MAX_PATH) return 0;
  CharToOemBuffA(path, oem, length);
  oem[length] = '\0';
  OemToCharBuffA(oem, back, length);
  return memcmp(back, path, length) == 0;
}

// The command processor reads the script in the OEM code page and expands
// "%": each path is written so that it reaches the command processor as
// the same name. A character that has no OEM form would come out as "?", a
// wildcard for "del", so such a path is written in its short form instead.
static int ScriptForm(const char *path, char *escaped) {
  char oem[MAX_PATH];
  if (!ConvertToOem(path, oem)) {
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(path, shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) return 0;
    if (!ConvertToOem(shortPath, oem)) return 0;
  }
  int out = 0;
  for (const char *p = oem; *p; p++) {
    escaped[out++] = *p;
    if (*p == '%') escaped[out++] = '%';
  }
  escaped[out] = '\0';
  return 1;
}

// The script does not exist yet, so its short form is that of the
// temporary directory followed by the script's own (ASCII) name.
static int ScriptPathForm(const char *tempDirectory, char *escaped) {
  char oem[MAX_PATH];
  char shortPath[MAX_PATH];
  const char *directory = tempDirectory;
  if (!ConvertToOem(tempDirectory, oem)) {
    DWORD length = GetShortPathNameA(tempDirectory, shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) return 0;
    directory = shortPath;
  }
  char path[MAX_PATH];
  const char *separator = EndsWithBackslash(directory) ? "" : "\\";
  if (FormatText(path, sizeof path, "%s%s%s", directory, separator, SCRIPT_FILE_NAME) < 0)
    return 0;
  return ScriptForm(path, escaped);
}

// The user's temporary directory is written through a stream; a private
// directory through the handle that created the file there, which no
// stream can do.
struct ScriptFile {
  FileStream *stream;
  HANDLE handle;
};

static int WritePiece(ScriptFile *script, const char *piece, int length) {
  if (length < 0) return 0;
  if (script->stream) return WriteStream(piece, (size_t)length, script->stream) == (size_t)length;
  DWORD written = 0;
  return WriteFile(script->handle, piece, (DWORD)length, &written, 0) && written == (DWORD)length;
}

// The bytes reach the disk at the close: a failed one is a failed write.
static int CloseScript(ScriptFile *script) {
  if (script->stream) return CloseStream(script->stream);
  return CloseHandle(script->handle) != 0;
}

// The directory that holds a file, by the file's path.
static void RemoveParentDirectory(const char *path) {
  char directory[MAX_PATH];
  if (FormatText(directory, sizeof directory, "%s", path) < 0) return;
  char *separator = FindLastBackslash(directory);
  if (!separator) return;
  *separator = '\0';
  RemoveDirectoryA(directory);
}

int WriteSelfRemovalScript(const char *modulePath, int elevated, char *scriptPath) {
  char tempDirectory[MAX_PATH];
  char privateDirectory[MAX_PATH];
  char directory[MAX_PATH];
  char module[ESCAPED_PATH_SIZE];
  char folder[ESCAPED_PATH_SIZE];
  char self[ESCAPED_PATH_SIZE];
  char selfFolder[ESCAPED_PATH_SIZE];
  char piece[SCRIPT_PIECE_SIZE];
  ScriptFile script = {0, INVALID_HANDLE_VALUE};
  int written = 1;
  DWORD length;

  if (elevated) {
    if (!ScriptForm(modulePath, module)) return 0;
    script.handle = CreatePrivateScript(privateDirectory, scriptPath);
    if (script.handle == INVALID_HANDLE_VALUE) return 0;
    // Both exist by now, and so do their short forms.
    if (!ScriptForm(scriptPath, self) || !ScriptForm(privateDirectory, selfFolder)) written = 0;
  } else {
    length = GetTempPathA(sizeof tempDirectory, tempDirectory);
    if (length == 0 || length >= sizeof tempDirectory) return 0;
    if (FormatText(scriptPath, MAX_PATH, "%s%s", tempDirectory, SCRIPT_FILE_NAME) < 0) return 0;
    if (!ScriptForm(modulePath, module) || !ScriptPathForm(tempDirectory, self)) return 0;
    script.stream = OpenStream(scriptPath, "wb");
    if (!script.stream) return 0;
  }

  if (written)
    written = WritePiece(&script, piece,
                         FormatText(piece, sizeof piece, "\"%s\" wait\r\n", module));
  length = GetCurrentDirectoryA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory || !ScriptForm(directory, folder)) written = 0;
  if (written) {
    int pieceLength = FormatText(piece, sizeof piece,
                                 "del \"%s\"\r\nrd \"%s\"\r\nif not exist \"%s\" goto done\r\n",
                                 module, folder, module);
    for (int attempt = 0; attempt < 5 && written; attempt++)
      written = WritePiece(&script, piece, pieceLength);
  }
  // In quiet mode nobody could answer the warning: the script ends
  // without it.
  if (written)
    written = WritePiece(&script, piece,
                         IsQuietMode() ? FormatText(piece, sizeof piece, ":done\r\n")
                                       : FormatText(piece, sizeof piece,
                                                    ":done\r\nif exist \"%s\" \"%s\" Warning\r\n",
                                                    module, module));
  // A private directory goes with its script.
  if (written && elevated)
    written = WritePiece(&script, piece,
                         FormatText(piece, sizeof piece, "del \"%s\" & rd \"%s\"", self,
                                    selfFolder));
  else if (written)
    written = WritePiece(&script, piece, FormatText(piece, sizeof piece, "del \"%s\"", self));
  if (!CloseScript(&script)) written = 0;
  // A script cut short would not run as written: better none at all.
  if (!written) {
    DeleteFileA(scriptPath);
    if (elevated) RemoveDirectoryA(privateDirectory);
    return 0;
  }
  return 1;
}

// COMMAND.COM, the Windows 95 family's command processor, takes the rest
// of its line after /c as the command: the short form, without quotes,
// has no blank in it and no character it treats specially.
static int IsCommandCom(const char *processor) {
  size_t length = strlen(processor);
  return length >= 11 && SamePath(processor + length - 11, "COMMAND.COM");
}

static int ComposeUserCommand(const char *scriptPath, int windows95, char *commandLine) {
  char processor[MAX_PATH];
  processor[0] = '\0';
  // A value too long for the buffer leaves it unusable: treat it as unset.
  if (GetEnvironmentVariableA("COMSPEC", processor, sizeof processor) >= sizeof processor)
    processor[0] = '\0';
  if (IsCommandCom(processor)) {
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(scriptPath, shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath || strchr(shortPath, ' ')) return 0;
    return FormatText(commandLine, COMMAND_LINE_SIZE, "%s /c %s", processor, shortPath) >= 0;
  }
  // cmd.exe drops the first and the last quote of what follows /c when
  // that holds a special character such as "&", "(" or "^": the outer
  // pair goes, the inner pair keeps the path whole. On the NT family, /D
  // keeps the user's AutoRun commands out and /V:OFF keeps a "!" in a
  // path from being expanded where the user turned delayed expansion on.
  return FormatText(commandLine, COMMAND_LINE_SIZE, "%s%s /c \"\"%s\"\"", processor,
                    windows95 ? "" : " /D /V:OFF", scriptPath) >= 0;
}

void LaunchSelfRemovalScript(const char *scriptPath, int elevated, int exitCode) {
  int windows95;
  QueryPlatformFamily(&windows95);

  char application[MAX_PATH];
  char commandLine[COMMAND_LINE_SIZE];
  int fits;
  if (elevated) {
    // The user's environment, which the user's other programs may change,
    // names nothing that runs with these rights.
    fits = ComposeSystemCommand(scriptPath, application, commandLine);
  } else {
    fits = ComposeUserCommand(scriptPath, windows95, commandLine);
  }

  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  memset(&startup, 0, sizeof startup);
  memset(&process, 0, sizeof process);
  startup.cb = sizeof startup;
  HANDLE nul = INVALID_HANDLE_VALUE;
  if (windows95) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, 0, 0);
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
  } else {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }

  // The command processor starts in the parent, so that the program
  // directory is nobody's current directory and can be removed.
  SetCurrentDirectoryA("..");
  int started = fits && CreateProcessA(elevated ? application : 0, commandLine, 0, 0, TRUE,
                                       windows95 ? DETACHED_PROCESS : 0, 0, 0, &startup, &process);
  if (windows95 && nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    // Nobody will remove this executable: say so, and leave no script
    // that nothing runs.
    DeleteFileA(scriptPath);
    if (elevated) RemoveParentDirectory(scriptPath);
    ShowWarning();
    // This executable and its directory stay: not removed.
    if (IsQuietMode()) exitCode = EXIT_NOT_REMOVED;
  }
  ExitProcess((UINT)exitCode);
}

#include "registration/registration.h"

#include <string.h>

#include "nextstart/nextstart.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

const char DISPLAY_NAME[] = "ZELK file manager";
const char MARKER_NAME[] = "$UseBat.$$$";
const char SCRIPT_NAME[] = "Zelk.bat";
const char PROGRAM_NAME[] = "Zelk.exe";

// The module path whole, or nothing: a path the buffer cut short would
// name another file.
int QueryModulePath(char path[MAX_PATH]) {
  DWORD length = GetModuleFileNameA(0, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    path[0] = '\0';
    return 0;
  }
  path[length] = '\0';
  return 1;
}

// A failed version query counts as the NT family, which writes nothing
// into the program directory.
int IsWindows95Family(void) {
  int windows95;
  return QueryPlatformFamily(&windows95) && windows95;
}

// The quoted program path as the command processor must read it: in its
// OEM code page, when the path survives the conversion, and with "%"
// doubled, which it would otherwise expand or drop.
int ConvertedLine(const char *directory, char *line, int size) {
  char ansi[MAX_PATH + 2];
  char oem[MAX_PATH + 2];
  char back[MAX_PATH + 2];
  if (FormatText(ansi, MAX_PATH, "%s\\%s", directory, PROGRAM_NAME) < 0) return 0;
  QuoteForScript(ansi);
  DWORD length = (DWORD)strlen(ansi);
  CharToOemBuffA(ansi, oem, length);
  oem[length] = '\0';
  OemToCharBuffA(oem, back, length);
  if (memcmp(back, ansi, length) != 0) return 0;
  int out = 0;
  for (const char *p = oem; *p; p++) {
    if (out + 2 >= size) return 0;
    line[out++] = *p;
    if (*p == '%') line[out++] = '%';
  }
  line[out] = '\0';
  return 1;
}

// The launcher line. A directory whose name the OEM page cannot carry is
// named by its short form, which it can; without one there is no line.
int ComposeLauncherLine(const char *directory, char *line, int size) {
  if (ConvertedLine(directory, line, size)) return 1;
  char shortDirectory[MAX_PATH];
  DWORD length = GetShortPathNameA(directory, shortDirectory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  return ConvertedLine(shortDirectory, line, size);
}

}  // namespace

void RegisterInstallation(const char *groupText) {
  CancelOwnDeletions();
  WriteLauncherScript();
  WriteUninstallEntry(groupText);
  SeedHighlightGroups();
}

void CancelOwnDeletions(void) {
  char path[MAX_PATH];
  if (!QueryModulePath(path)) return;
  char *slash = FindLastBackslash(path);
  // A drive root is nobody's program directory alone.
  if (!slash || !strchr(path, '\\') || slash == strchr(path, '\\')) return;
  *slash = '\0';
  CancelDeletionsInside(path);
}

void WriteLauncherScript(void) {
  char path[MAX_PATH];
  if (!QueryModulePath(path)) return;
  char *slash = FindLastBackslash(path);
  if (!slash) return;
  if (!IsWindows95Family()) return;

  // Every name must fit whole before anything is written: the marker is the
  // longest, the quoted program path two characters short of it.
  size_t directoryLength = (size_t)(slash - path) + 1;
  if (directoryLength + sizeof MARKER_NAME > MAX_PATH ||
      directoryLength + sizeof PROGRAM_NAME + 2 > MAX_PATH)
    return;
  char directory[MAX_PATH];
  memcpy(directory, path, directoryLength - 1);
  directory[directoryLength - 1] = '\0';

  char name[MAX_PATH];
  FormatText(name, MAX_PATH, "%s\\%s", directory, MARKER_NAME);
  FileStream *marker = OpenStream(name, "wb");
  if (!marker) return;
  CloseStream(marker);

  FormatText(name, MAX_PATH, "%s\\%s", directory, SCRIPT_NAME);
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return;  // never overwritten

  char line[2 * (MAX_PATH + 2)];
  if (!ComposeLauncherLine(directory, line, sizeof line)) return;
  char text[sizeof line + 2];
  int length = FormatText(text, sizeof text, "%s\r\n", line);
  if (length < 0) return;
  FileStream *script = OpenStream(name, "wb");
  if (!script) return;
  size_t written = WriteStream(text, (size_t)length, script);
  // The bytes reach the disk at the close, so a failed close is a failed
  // write. A launcher script is never rewritten once it exists, so one cut
  // short would stay broken for good: take it away and let the next run retry.
  if (!CloseStream(script) || written != (size_t)length) DeleteFileA(name);
}

char *QuoteForScript(char *path) {
  if (path[0] != '-' && path[0] != '^' && !strchr(path, ' ') && !strchr(path, '&')) return path;
  char quoted[8192];
  int length = FormatText(quoted, sizeof quoted, "\"%s\"", path);
  if (length >= 0) memcpy(path, quoted, (size_t)length + 1);
  return path;
}

void WriteUninstallEntry(const char *groupText) {
  char path[MAX_PATH];
  int havePath = QueryModulePath(path);

  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH, 0, 0, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, 0, &key, &disposition) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, "DisplayName", 0, REG_SZ, (const BYTE *)DISPLAY_NAME, sizeof DISPLAY_NAME);
  // Quoted when it holds a blank: unquoted, the system would try
  // "C:\Program.exe" first for "C:\Program Files\...".
  char command[MAX_PATH + 2];
  const char *format = strchr(path, ' ') ? "\"%s\"" : "%s";
  if (havePath && FormatText(command, sizeof command, format, path) >= 0)
    RegSetValueExA(key, "UninstallString", 0, REG_SZ, (const BYTE *)command,
                   (DWORD)strlen(command) + 1);
  RegCloseKey(key);

  while (*groupText == ' ') groupText++;
  WriteTextSetting("", "Group", groupText);
}

// leave_mark: installed as a product's Zelk.exe, it shows that a launcher
// really started it by creating "Zelk.ran" in its own directory, holding
// its command line.
#include <windows.h>

int main() {
  char path[MAX_PATH + 16];
  DWORD length = GetModuleFileNameA(0, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  char *slash = path + length;
  while (slash > path && *slash != '\\') slash--;
  if (*slash != '\\') return 1;
  lstrcpyA(slash + 1, "Zelk.ran");
  HANDLE mark = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (mark == INVALID_HANDLE_VALUE) return 1;
  const char *line = GetCommandLineA();
  DWORD written;
  WriteFile(mark, line, lstrlenA(line), &written, 0);
  CloseHandle(mark);
  return 0;
}

// short_path PATH: prints the 8.3 form that GetShortPathNameA gives for an
// existing path, as the uninstall writes it into WININIT.INI ("cmd"'s
// %~sI is no substitute: Wine's shortens only some of the names).
#include <windows.h>

static void Say(const char *text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, 0);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    Say("usage: short_path PATH\n");
    return 2;
  }
  char shortPath[MAX_PATH];
  DWORD length = GetShortPathNameA(argv[1], shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath) {
    Say("no short form\n");
    return 1;
  }
  Say(shortPath);
  Say("\n");
  return 0;
}

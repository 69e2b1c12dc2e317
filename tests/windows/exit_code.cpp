// exit_code COMMAND LINE: runs the command line as written, waits for that
// process, and prints "exit N" with its whole exit code, which Wine's exit
// status on Linux cuts to the low 8 bits (3010 shows there as 194).
#include <windows.h>

static void Say(const char *text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, 0);
}

int main() {
  // The rest of our own command line, quotes and all.
  char *line = GetCommandLineA();
  if (*line == '"') {
    line++;
    while (*line && *line != '"') line++;
    if (*line) line++;
  } else {
    while (*line && *line != ' ' && *line != '\t') line++;
  }
  while (*line == ' ' || *line == '\t') line++;
  if (!*line) {
    Say("usage: exit_code COMMAND LINE\n");
    return 2;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(0, line, 0, 0, FALSE, 0, 0, 0, &startup, &process)) {
    Say("cannot start\n");
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  char text[32];
  wsprintfA(text, "exit %lu\n", (unsigned long)code);
  Say(text);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

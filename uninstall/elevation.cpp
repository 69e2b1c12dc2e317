// The elevated self-removal's directory, script file and command
// processor. Every function that Windows 95 lacks is found at run time, so
// that the executable still loads there.
#include "uninstall/elevation.h"

#include <string.h>

#include "nextstart/nextstart.h"
#include "uninstall/selfremoval.h"

enum {
  TOKEN_ELEVATION_CLASS = 20,  // TokenElevation: Windows Vista and later
  SDDL_REVISION = 1,
  RANDOM_BYTES = 8,
};

typedef BOOL(WINAPI *OpenProcessTokenCall)(HANDLE process, DWORD access, HANDLE *token);
typedef BOOL(WINAPI *GetTokenInformationCall)(HANDLE token, DWORD informationClass,
                                              LPVOID information, DWORD length,
                                              DWORD *returned);
typedef BYTE(WINAPI *GenerateRandomCall)(LPVOID buffer, DWORD length);
typedef BOOL(WINAPI *ConvertDescriptorCall)(LPCSTR text, DWORD revision,
                                            PSECURITY_DESCRIPTOR *descriptor, DWORD *size);
typedef UINT(WINAPI *GetWindowsDirectoryCall)(LPSTR buffer, UINT size);
typedef BOOL(WINAPI *MoveFileCall)(LPCSTR existing, LPCSTR newName, DWORD flags);

// Both modules are loaded already: the program imports from each.
static FARPROC FindFunction(const char *module, const char *name) {
  HMODULE handle = GetModuleHandleA(module);
  return handle ? GetProcAddress(handle, name) : 0;
}

// Through a plain function pointer: the compiler accepts that cast to
// any other function type.
#define FIND(type, module, name) ((type)(void (*)(void))FindFunction(module, name))

int RunsElevated(void) {
  int windows95;
  QueryPlatformFamily(&windows95);
  if (windows95) return 0;

  OpenProcessTokenCall openToken = FIND(OpenProcessTokenCall, "advapi32.dll", "OpenProcessToken");
  GetTokenInformationCall queryToken =
      FIND(GetTokenInformationCall, "advapi32.dll", "GetTokenInformation");
  if (!openToken || !queryToken) return 0;
  HANDLE token;
  if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  DWORD elevated = 0;
  DWORD size = 0;
  // Systems before Vista do not know the class and fail here.
  int answered = queryToken(token, TOKEN_ELEVATION_CLASS, &elevated, sizeof elevated, &size);
  CloseHandle(token);
  return answered && elevated != 0;
}

static const char *SeparatorAfter(const char *directory) {
  return EndsWithBackslash(directory) ? "" : "\\";
}

// A name nobody can guess in advance, so nobody can have taken it.
static int MakeRandomName(GenerateRandomCall generate, char *name) {
  static const char digits[] = "0123456789ABCDEF";
  BYTE bytes[RANDOM_BYTES];
  if (!generate(bytes, sizeof bytes)) return 0;
  for (int i = 0; i < RANDOM_BYTES; i++) {
    name[2 * i] = digits[bytes[i] >> 4];
    name[2 * i + 1] = digits[bytes[i] & 15];
  }
  name[2 * RANDOM_BYTES] = '\0';
  return 1;
}

// Only a directory made here and now is used: a name that exists
// already, whoever made it and whatever it is, fails and a new one is tried.
// The directory and its script are handed to the next start before either
// is made, so that whatever a kill between two calls leaves goes at the
// restart; the requests for a name that turns out taken are taken back.
static int MakePrivateDirectory(MoveFileCall move, char *directory, char *scriptPath) {
  GetWindowsDirectoryCall windowsDirectoryOf =
      FIND(GetWindowsDirectoryCall, "kernel32.dll", "GetSystemWindowsDirectoryA");
  GenerateRandomCall generate = FIND(GenerateRandomCall, "advapi32.dll", "SystemFunction036");
  ConvertDescriptorCall convert = FIND(ConvertDescriptorCall, "advapi32.dll",
                                       "ConvertStringSecurityDescriptorToSecurityDescriptorA");
  if (!windowsDirectoryOf || !generate || !convert) return 0;

  // The system's own directory, never one an environment variable names.
  char windows[MAX_PATH];
  UINT length = windowsDirectoryOf(windows, sizeof windows);
  if (length == 0 || length >= sizeof windows) return 0;

  PSECURITY_DESCRIPTOR descriptor = 0;
  if (!convert(PRIVATE_DIRECTORY_ACCESS, SDDL_REVISION, &descriptor, 0)) return 0;
  SECURITY_ATTRIBUTES security;
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = descriptor;
  security.bInheritHandle = FALSE;

  int made = 0;
  for (int attempt = 0; attempt < PRIVATE_DIRECTORY_ATTEMPTS && !made; attempt++) {
    char name[2 * RANDOM_BYTES + 1];
    if (!MakeRandomName(generate, name) ||
        FormatText(directory, MAX_PATH, "%s%sTemp\\Zelk-%s", windows, SeparatorAfter(windows),
                   name) < 0 ||
        FormatText(scriptPath, MAX_PATH, "%s\\%s", directory, SCRIPT_FILE_NAME) < 0)
      break;
    // The script first, so that the directory is empty by its turn.
    int scheduled = move(scriptPath, 0, MOVEFILE_DELAY_UNTIL_REBOOT) &&
                    move(directory, 0, MOVEFILE_DELAY_UNTIL_REBOOT);
    made = scheduled && CreateDirectoryA(directory, &security);
    if (!made) CancelDeletionsInside(directory);
    if (!scheduled) break;
  }
  LocalFree(descriptor);
  return made;
}

HANDLE CreatePrivateScript(char *directory, char *scriptPath) {
  MoveFileCall move = FIND(MoveFileCall, "kernel32.dll", "MoveFileExA");
  if (!move || !MakePrivateDirectory(move, directory, scriptPath)) return INVALID_HANDLE_VALUE;
  HANDLE script =
      CreateFileA(scriptPath, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  if (script != INVALID_HANDLE_VALUE) return script;
  RemoveDirectoryA(directory);
  CancelDeletionsInside(directory);
  return INVALID_HANDLE_VALUE;
}

int ComposeSystemCommand(const char *scriptPath, char *application, char *commandLine) {
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length == 0 || length >= sizeof system) return 0;
  if (FormatText(application, MAX_PATH, "%s%scmd.exe", system, SeparatorAfter(system)) < 0)
    return 0;
  // /D: none of the user's AutoRun commands; /V:OFF: no "!" expansion,
  // which the user's DelayedExpansion value would turn on; the quotes as
  // for the user's command processor (see selfremoval.cpp).
  return FormatText(commandLine, COMMAND_LINE_SIZE, "\"%s\" /D /V:OFF /c \"\"%s\"\"",
                    application, scriptPath) >= 0;
}

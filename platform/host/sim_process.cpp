// The process slice: command line, module, string table, message boxes,
// pauses, version, environment, and the launch and end of processes.
#include <cstring>
#include <deque>
#include <map>

#include "platform/host/sim.h"
#include "resources/strings.h"

namespace {
// Reset to "uninstall.exe". GetCommandLineA hands out a pointer into this string, and that pointer
// stays good until SimSetCommandLine or SimResetProcess assigns a new line.
std::string commandLine;
std::string modulePath;
// Answers for MessageBoxA, taken front first, one per box shown; SimPendingAnswers lets a test
// check that every queued answer was used.
std::deque<int> answers;
// Every MessageBoxA call is recorded here, including one whose SimEnterCall fails.
std::vector<SimMessageBox> boxes;
std::vector<DWORD> sleeps;
// Drives both the numbers GetVersionExA reports and the registry slice's Windows 95 family rules.
DWORD platformId;
bool versionFails;
// Keys are stored through Upper, so a lookup of "ComSpec" finds "COMSPEC". Only ASCII letters
// fold.
std::map<std::string, std::string> environment;
std::vector<SimLaunch> launches;
// Reported by SimOpenProcessHandles; SimResetProcess and SimDropProcessHandles set it back to
// zero.
int openProcessHandles;

// The same table that the resource script compiles.
const struct {
  UINT id;
  const char *text;
} stringTable[] = {
    {IDS_TITLE, TEXT_TITLE},
    {IDS_COMPLETED, TEXT_COMPLETED},
    {IDS_DELETE_MANUALLY, TEXT_DELETE_MANUALLY},
    {IDS_CONFIRM_UNINSTALL, TEXT_CONFIRM_UNINSTALL},
    {IDS_NO_LIST_FILE, TEXT_NO_LIST_FILE},
    {IDS_PROGRAMS_HOLD, TEXT_PROGRAMS_HOLD},
    {IDS_FILES_LEFT, TEXT_FILES_LEFT},
    {IDS_MORE_LEFT, TEXT_MORE_LEFT},
    {IDS_CLOSE_PROGRAMS, TEXT_CLOSE_PROGRAMS},
    {IDS_CLOSE_USERS, TEXT_CLOSE_USERS},
    {IDS_AT_RESTART, TEXT_AT_RESTART},
    {IDS_STAYS_INSTALLED, TEXT_STAYS_INSTALLED},
    {IDS_KEPT_FOR_USER, TEXT_KEPT_FOR_USER},
};

// The only instance handle the slice accepts. GetModuleHandleA(nullptr) returns it, LoadStringA
// insists on it, and GetModuleFileNameA takes it or null.
HINSTANCE const instanceHandle = (HINSTANCE)(ULONG_PTR)0x00400000;

// Folds ASCII letters only; bytes of 0x80 and above pass through unchanged.
std::string Upper(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return out;
}
}  // namespace

void SimResetProcess() {
  // Each reset gives a test the same starting process: these paths, an NT platform, and COMSPEC as
  // the only environment variable.
  commandLine = "uninstall.exe";
  modulePath = "C:\\Program Files\\Zelk\\uninstall.exe";
  answers.clear();
  boxes.clear();
  sleeps.clear();
  platformId = VER_PLATFORM_WIN32_NT;
  versionFails = false;
  environment.clear();
  environment["COMSPEC"] = "C:\\WINDOWS\\system32\\cmd.exe";
  launches.clear();
  openProcessHandles = 0;
}

int SimOpenProcessHandles() { return openProcessHandles; }
void SimDropProcessHandles() { openProcessHandles = 0; }

void SimSetCommandLine(const std::string &line) { commandLine = line; }
void SimSetModulePath(const std::string &path) { modulePath = path; }
const std::string &SimModulePath() { return modulePath; }
HINSTANCE SimInstance() { return instanceHandle; }
void SimQueueAnswer(int answer) { answers.push_back(answer); }
int SimPendingAnswers() { return (int)answers.size(); }
const std::vector<SimMessageBox> &SimMessageBoxes() { return boxes; }
const std::vector<DWORD> &SimSleeps() { return sleeps; }
void SimSetPlatformId(DWORD id) { platformId = id; }
DWORD SimPlatformId() { return platformId; }
void SimSetVersionQueryFails(bool fails) { versionFails = fails; }
void SimSetEnvironment(const std::string &name, const std::string &value) {
  // Upper-casing the name makes later sets and lookups meet regardless of the caller's case.
  environment[Upper(name)] = value;
}
void SimUnsetEnvironment(const std::string &name) { environment.erase(Upper(name)); }
const std::vector<SimLaunch> &SimLaunches() { return launches; }

// The command line lives as long as the process, as the system's does.
LPSTR GetCommandLineA(void) {
  // Unlike the other calls, a true result from SimEnterCall does not make this one fail: the line
  // is returned regardless.
  SimEnterCall("GetCommandLineA");
  // A writable pointer into the string's own buffer.
  return &commandLine[0];
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (SimEnterCall("GetModuleHandleA")) {
    SimSetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // A null name means the executable itself.
  if (!name) return instanceHandle;
  HMODULE module = SimModuleNamed(name);
  if (!module) SimSetLastError(126 /* ERROR_MOD_NOT_FOUND */);
  return module;
}

// As on Windows XP and later: a path that does not fit is cut, terminated,
// and the size is returned.
DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
  // An empty module path, a handle other than null or the instance, or a zero size fails. Checking
  // zero here keeps size - 1 below from wrapping.
  if (SimEnterCall("GetModuleFileNameA") || modulePath.empty() ||
      (module && module != instanceHandle) || size == 0) {
    SimSetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // With the reset path of 35 characters, a size of 35 copies 34 characters, terminates at index
  // 34 and returns 35. A size of 36 takes the branch below and returns 35.
  if (modulePath.size() + 1 > size) {
    memcpy(path, modulePath.data(), size - 1);
    path[size - 1] = '\0';
    SimSetLastError(122 /* ERROR_INSUFFICIENT_BUFFER */);
    return size;
  }
  memcpy(path, modulePath.c_str(), modulePath.size() + 1);
  return (DWORD)modulePath.size();
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (SimEnterCall("LoadStringA")) return 0;
  // Reported as a problem, but the caller still gets an ordinary zero.
  if (instance != instanceHandle) {
    SimReportProblem("LoadStringA with a handle that is not the executable's");
    return 0;
  }
  if (!buffer || size <= 0) return 0;
  for (const auto &entry : stringTable) {
    if (entry.id != id) continue;
    int length = (int)strlen(entry.text);
    // Truncation leaves room for the terminator: a 30-character text with a size of 10 copies 9
    // characters and returns 9.
    if (length > size - 1) length = size - 1;
    memcpy(buffer, entry.text, (size_t)length);
    buffer[length] = '\0';
    return length;
  }
  // An id missing from the table returns 0 and leaves the buffer untouched.
  return 0;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Recorded before SimEnterCall, so a box whose call fails still shows in SimMessageBoxes. Null
  // text or caption is recorded as empty.
  SimMessageBox box = {owner, text ? text : "", caption ? caption : "", type};
  boxes.push_back(box);
  if (SimEnterCall("MessageBoxA")) return 0;
  // A box that no test expected is reported and answered with IDCANCEL, so the program takes its
  // cancel path.
  if (answers.empty()) {
    SimReportProblem("unexpected message box: \"" + box.caption + "\": \"" + box.text + "\"");
    return IDCANCEL;
  }
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

void Sleep(DWORD milliseconds) {
  SimEnterCall("Sleep");
  // Nothing waits; the duration is only recorded for tests to read through SimSleeps.
  sleeps.push_back(milliseconds);
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // Only the plain OSVERSIONINFOA size is accepted; any other size in dwOSVersionInfoSize fails.
  if (SimEnterCall("GetVersionExA") || versionFails || !info ||
      info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwPlatformId = platformId;
  // The Windows 95 family reports 4.0 build 950; any other platform id reports 5.1 build 2600.
  info->dwMajorVersion = platformId == VER_PLATFORM_WIN32_WINDOWS ? 4 : 5;
  info->dwMinorVersion = platformId == VER_PLATFORM_WIN32_WINDOWS ? 0 : 1;
  info->dwBuildNumber = platformId == VER_PLATFORM_WIN32_WINDOWS ? 950 : 2600;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}

// Returns the length without the terminator when it fits, else the size
// needed with it, and leaves the buffer alone.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (SimEnterCall("GetEnvironmentVariableA")) {
    SimSetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  auto found = environment.find(Upper(name));
  if (found == environment.end()) {
    SimSetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::string &value = found->second;
  // With the reset COMSPEC of 27 characters, a size of 27 returns 28 and writes nothing. A size of
  // 28 copies 28 bytes and returns 27.
  if (value.size() + 1 > size) return (DWORD)value.size() + 1;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return (DWORD)value.size();
}

BOOL CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment_block, LPCSTR current_directory,
                    LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info) {
  // The arguments are captured before the failure check, but the launch is kept only when the call
  // succeeds.
  SimLaunch launch;
  launch.application = application ? application : "";
  launch.hasApplication = application != nullptr;
  launch.commandLine = command_line ? command_line : "";
  launch.inheritHandles = inherit_handles;
  launch.creationFlags = creation_flags;
  launch.hasEnvironment = environment_block != nullptr;
  launch.hasCurrentDirectory = current_directory != nullptr;
  // The directory recorded is the simulation's current one at launch time; of current_directory
  // only its presence is kept.
  launch.workingDirectory = SimCurrentDirectory();
  if (startup) launch.startup = *startup;
  if (SimEnterCall("CreateProcessA")) {
    SimSetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  launch.started = true;
  launches.push_back(launch);
  // The child runs on its own; the simulation keeps no handles for it.
  if (info) {
    info->hProcess = nullptr;
    info->hThread = nullptr;
    // The ids follow the count of launches: the first gives 1001 and 2001, the second 1002 and
    // 2002.
    info->dwProcessId = 1000 + (DWORD)launches.size();
    info->dwThreadId = 2000 + (DWORD)launches.size();
  }
  return TRUE;
}

void ExitProcess(UINT code) {
  SimEnterCall("ExitProcess");
  // Throws instead of returning, so nothing after ExitProcess runs; whoever catches SimProcessExit
  // receives the exit code.
  throw SimProcessExit{code};
}

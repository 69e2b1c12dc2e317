// The restart slice: the Restart Manager (rstrtmgr.dll, loaded by path and
// found through GetProcAddress), the conversions to and from UTF-16 that
// it needs, and WININIT.INI as the Windows 95 family reads it at its start.
#include <cstring>
#include <map>
#include <set>

#include "platform/host/sim.h"

namespace {

const DWORD ERROR_INSUFFICIENT_BUFFER_ = 122;
const DWORD ERROR_MOD_NOT_FOUND_ = 126;
const DWORD ERROR_PROC_NOT_FOUND_ = 127;

// Fixed value handed out as the module handle; SimIsRestartManager and FreeLibrary recognise the
// library by comparing against it.
HMODULE const restartManager = (HMODULE)(ULONG_PTR)0x7d000000;

bool present;
int loaded;  // LoadLibraryA calls not yet freed
std::map<std::string, std::vector<std::string>> holders;  // folded path: programs
std::map<DWORD, std::set<std::string>> sessions;           // session: folded paths
// Id the next RmStartSession hands out; SimResetRestart sets it to 7, so the first session is 7
// and the next 8.
DWORD nextSession;
// Each path registered, in call order and unfolded, with duplicates kept, for
// SimRestartManagerQuestions.
std::vector<std::string> asked;

// Upper-cases ASCII letters only, so paths compare case-insensitively as keys of holders and
// sessions; other bytes pass unchanged.
std::string Fold(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return out;
}

// The simulation's ANSI page, as far as UTF-16 is concerned: each byte is
// the code point of the same value.
std::string Narrow(LPCWSTR wide) {
  std::string out;
  for (; wide && *wide; wide++) out += (char)(*wide < 0x100 ? *wide : '?');
  return out;
}

// Opens an empty entry in sessions under the next id and fills the caller's key with 32 letters
// and a terminator, so key needs room for 33 WCHARs. Non-zero flags, or a null session or key, are
// refused.
DWORD WINAPI RmStartSessionSim(DWORD *session, DWORD flags, WCHAR *key) {
  if (SimEnterCall("RmStartSession")) return ERROR_ACCESS_DENIED;
  if (!session || !key || flags != 0) {
    SimReportProblem("RmStartSession without a session or a key");
    return ERROR_INVALID_PARAMETER;
  }
  DWORD id = nextSession++;
  // operator[] creates the empty path set, so the session counts as open even before anything is
  // registered.
  sessions[id];
  *session = id;
  // The key is always the same: i = 0..25 give 'a'..'z', and i = 26..31 wrap to 'a'..'f'.
  for (int i = 0; i < 32; i++) key[i] = (WCHAR)('a' + i % 26);
  key[32] = 0;
  return ERROR_SUCCESS;
}

// Adds each file path to the session's set in folded form and records it as given in asked.
// Processes and services are only checked against null, never stored. A path registered twice
// stays once in the set but twice in asked.
DWORD WINAPI RmRegisterResourcesSim(DWORD session, UINT fileCount, LPCWSTR *files,
                                    UINT processCount, void *processes, UINT serviceCount,
                                    LPCWSTR *services) {
  if (SimEnterCall("RmRegisterResources")) return ERROR_NOT_ENOUGH_MEMORY;
  auto found = sessions.find(session);
  if (found == sessions.end()) {
    SimReportProblem("RmRegisterResources on a session that is not open");
    return ERROR_INVALID_HANDLE;
  }
  // A null array is refused only when its count is non-zero; zero counts with null arrays pass.
  if ((processCount && !processes) || (serviceCount && !services) || (fileCount && !files))
    return ERROR_INVALID_PARAMETER;
  for (UINT i = 0; i < fileCount; i++) {
    std::string path = Narrow(files[i]);
    asked.push_back(path);
    found->second.insert(Fold(path));
  }
  return ERROR_SUCCESS;
}

// RM_PROCESS_INFO: 12 bytes of process, two names, four numbers.
struct ProcessInfo {
  DWORD processId;
  FILETIME startTime;
  WCHAR appName[256];
  WCHAR serviceName[64];
  DWORD applicationType;
  DWORD appStatus;
  DWORD sessionId;
  BOOL restartable;
};
// 4 + 8 bytes, then 256 and 64 WCHARs (512 + 128), then four 4-byte fields: 12 + 640 + 16 = 668,
// so info[i] below steps over the caller's records.
static_assert(sizeof(ProcessInfo) == 668, "RM_PROCESS_INFO is 668 bytes");

// Lists every program held against any path registered in the session, walking the set in sorted
// folded order; a program holding two registered paths appears twice. *count is the caller's
// capacity on entry and the number written on success.
DWORD WINAPI RmGetListSim(DWORD session, UINT *needed, UINT *count, ProcessInfo *info,
                          DWORD *reasons) {
  if (SimEnterCall("RmGetList")) return ERROR_ACCESS_DENIED;
  auto found = sessions.find(session);
  if (found == sessions.end() || !needed || !count || !reasons) {
    SimReportProblem("RmGetList on a session that is not open, or without its counts");
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::string> names;
  for (const std::string &path : found->second) {
    auto held = holders.find(path);
    if (held != holders.end()) names.insert(names.end(), held->second.begin(), held->second.end());
  }
  *needed = (UINT)names.size();
  *reasons = 0;
  // needed and reasons are set before this check, so a caller can size its array: 3 programs with
  // *count 2 give needed 3, ERROR_MORE_DATA, and count left at 2.
  if (names.size() > *count) return ERROR_MORE_DATA;
  if (!names.empty() && !info) return ERROR_INVALID_PARAMETER;
  *count = (UINT)names.size();
  for (size_t i = 0; i < names.size(); i++) {
    // Zeroing first leaves the name terminated, since at most 255 units go into the 256 of
    // appName, and leaves every other field 0.
    memset(&info[i], 0, sizeof info[i]);
    // Process ids are made from the position: 3000, 3001, and so on.
    info[i].processId = 3000 + (DWORD)i;
    for (size_t c = 0; c < names[i].size() && c < 255; c++)
      info[i].appName[c] = (WCHAR)(unsigned char)names[i][c];
    info[i].applicationType = 2;  // RmMainWindow
  }
  return ERROR_SUCCESS;
}

DWORD WINAPI RmEndSessionSim(DWORD session) {
  if (SimEnterCall("RmEndSession")) return ERROR_ACCESS_DENIED;
  // Ending an id a second time fails with ERROR_INVALID_HANDLE, as does any id never started.
  if (!sessions.erase(session)) {
    SimReportProblem("RmEndSession on a session that is not open");
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

// Casts any function pointer to FARPROC so one export table can hold functions of different
// signatures.
FARPROC AsFarProc(void (*function)(void)) { return (FARPROC)function; }

}  // namespace

// Returns the slice to its starting state: library absent, nothing loaded, and no holders,
// sessions or questions.
void SimResetRestart() {
  present = false;
  loaded = 0;
  holders.clear();
  sessions.clear();
  nextSession = 7;
  asked.clear();
}

// Loads not yet freed plus sessions not yet ended: two loads and one open session give 3.
int SimOpenRestartHandles() { return loaded + (int)sessions.size(); }

// Forgets open loads and sessions without touching holders or asked.
void SimDropRestartHandles() {
  loaded = 0;
  sessions.clear();
}

void SimSetRestartManager(bool isPresent) { present = isPresent; }
void SimSetHolder(const std::string &path, const std::string &program) {
  holders[Fold(path)].push_back(program);
}
const std::vector<std::string> &SimRestartManagerQuestions() { return asked; }

bool SimIsRestartManager(HMODULE module) { return module == restartManager; }

// Names match exactly and case-sensitively; an unknown name sets ERROR_PROC_NOT_FOUND and returns
// null. SimSetExportMissing has no effect on this table.
FARPROC SimRestartManagerExport(LPCSTR name) {
  static const struct {
    const char *name;
    FARPROC function;
  } exports[] = {
      {"RmStartSession", AsFarProc((void (*)(void))RmStartSessionSim)},
      {"RmRegisterResources", AsFarProc((void (*)(void))RmRegisterResourcesSim)},
      {"RmGetList", AsFarProc((void (*)(void))RmGetListSim)},
      {"RmEndSession", AsFarProc((void (*)(void))RmEndSessionSim)},
  };
  for (const auto &entry : exports)
    if (strcmp(entry.name, name) == 0) return entry.function;
  SimSetLastError(ERROR_PROC_NOT_FOUND_);
  return nullptr;
}

// Only the full path of rstrtmgr.dll in the system directory, in any letter case, loads, and only
// while the library is present; each success adds one to loaded.
HMODULE LoadLibraryA(LPCSTR path) {
  if (SimEnterCall("LoadLibraryA") || !path) {
    SimSetLastError(ERROR_MOD_NOT_FOUND_);
    return nullptr;
  }
  // A bare name is looked for in the program's and the current directory
  // first, where someone else may have put a library of that name.
  if (!strchr(path, '\\')) SimReportProblem(std::string("LoadLibraryA by a bare name: ") + path);
  // A bare name fails here too: "rstrtmgr.dll" has no backslash, so its folded form can never
  // equal the system directory plus "\RSTRTMGR.DLL".
  if (!present || Fold(path) != Fold(SimSystemDirectory() + "\\rstrtmgr.dll")) {
    SimSetLastError(ERROR_MOD_NOT_FOUND_);
    return nullptr;
  }
  loaded++;
  return restartManager;
}

BOOL FreeLibrary(HMODULE module) {
  bool fail = SimEnterCall("FreeLibrary");
  // Freeing more times than loaded is reported and refused.
  if (module != restartManager || loaded == 0) {
    SimReportProblem("FreeLibrary of a module that was not loaded");
    return FALSE;
  }
  // An injected failure still drops the load count, so the load is gone while the caller is told
  // FALSE.
  loaded--;
  return fail ? FALSE : TRUE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                        int wideLength) {
  if (SimEnterCall("MultiByteToWideChar")) {
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only CP_ACP with no flags is accepted. A negative length converts through the terminating
  // zero, which is then part of count; count is whatever SimAnsiToUtf16 yields.
  if (codePage != CP_ACP || flags != 0 || !text) {
    SimReportProblem("MultiByteToWideChar other than from the ANSI page");
    return 0;
  }
  // Through the ANSI code page, as the system converts.
  std::u16string converted = SimAnsiToUtf16(
      std::string(text, length < 0 ? strlen(text) + 1 : (size_t)length));
  int count = (int)converted.size();
  // A zero output size asks only for the size needed, and nothing is written.
  if (wideLength == 0) return count;
  // Too small a buffer writes nothing and fails with ERROR_INSUFFICIENT_BUFFER.
  if (count > wideLength) {
    SimSetLastError(ERROR_INSUFFICIENT_BUFFER_);
    return 0;
  }
  for (int i = 0; i < count; i++) wide[i] = (WCHAR)converted[i];
  return count;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR text,
                        int length, LPCSTR, BOOL *usedDefault) {
  if (SimEnterCall("WideCharToMultiByte")) {
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (codePage != CP_ACP || flags != 0 || !wide) {
    SimReportProblem("WideCharToMultiByte other than into the ANSI page");
    return 0;
  }
  // A negative wideLength counts up to and including the terminator: L"AB" gives 3.
  int count = wideLength;
  if (count < 0) {
    count = 0;
    while (wide[count]) count++;
    count++;
  }
  // Each UTF-16 unit becomes exactly one byte, so the byte count equals the unit count; a zero
  // length returns it without writing.
  if (length == 0) return count;
  if (count > length) {
    SimSetLastError(ERROR_INSUFFICIENT_BUFFER_);
    return 0;
  }
  bool defaulted = false;
  // Units from 0x100 up become '?', and usedDefault reports whether any did; the default-character
  // argument is never read.
  for (int i = 0; i < count; i++) {
    defaulted = defaulted || wide[i] >= 0x100;
    text[i] = (char)(wide[i] < 0x100 ? wide[i] : '?');
  }
  if (usedDefault) *usedDefault = defaulted;
  return count;
}

// WININIT.INI's [rename] lines "NUL=<path>": each file named is deleted;
// the file is then kept as WININIT.BAK. A directory is not deleted this
// way, as Wine's wineboot measured.
void SimRunWininit() {
  std::string ini = SimWindowsDirectory() + "\\WININIT.INI";
  // Without a WININIT.INI nothing happens, and no WININIT.BAK is made.
  if (SimFileAttributes(ini) == INVALID_FILE_ATTRIBUTES) return;
  std::string text = SimReadFile(ini);
  bool inRename = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Trailing CR and spaces are stripped first, so CRLF files match; a header must fold to
    // exactly "[RENAME]", so a header with anything after it ends the section.
    if (!line.empty() && line[0] == '[') {
      inRename = Fold(line) == "[RENAME]";
    } else if (inRename && Fold(line.substr(0, 4)) == "NUL=") {
      std::string path = line.substr(4);
      DWORD attributes = SimFileAttributes(path);
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        SimRemoveTree(path);
    }
    // With no final newline end is text.size(), so at passes the end and the loop stops.
    at = end + 1;
  }
  // The backup holds the text as it was read and replaces any older WININIT.BAK.
  SimRemoveTree(ini);
  std::string backup = SimWindowsDirectory() + "\\WININIT.BAK";
  if (SimFileAttributes(backup) != INVALID_FILE_ATTRIBUTES) SimRemoveTree(backup);
  SimAddFile(backup, text);
}

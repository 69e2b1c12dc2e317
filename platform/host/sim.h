// Control of the host simulation, for tests only: set up the world the
// program sees, script the user's answers, inject faults, and read back
// what the program did.
#ifndef ZELK_HOST_SIM_H
#define ZELK_HOST_SIM_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32.h"

// --- The whole simulation -------------------------------------------------

// Back to a fresh machine: NT family, empty registry and file system, no
// scripted answers, no faults, no recorded calls. Every slice resets here.
void SimReset();

// Every simulated call is logged by name, in order ("RegOpenKeyExA", ...).
const std::vector<std::string> &SimCalls();
void SimClearCalls();
// Long runs (benchmarks, fuzzing) switch the log off; counting goes on.
void SimSetCallLogging(bool on);
// Counts the calls of one function from now on, logged or not: what a long
// run needs of the log without its cost. Cleared by SimReset.
void SimCountCallsOf(const std::string &function);
long SimCountedCalls();

// Fault injection by countdown: the call numbered `nth` (1 = the next call
// made after this) fails with that call's own error; with `persistent` every
// later call fails as well. 0 disables it.
void SimFailNthCall(long nth, bool persistent);
long SimCallCount();

// Fault injection by name: every call of that function fails while set.
void SimFailCall(const std::string &function, bool fail);

// Runs before each call the program makes, with the call's name: for what
// another process does meanwhile. The hook may use the helpers below, not
// the program's calls. Cleared by SimReset.
void SimBeforeEachCall(std::function<void(const std::string &function)> hook);

// Handles of any kind (registry keys, find handles, streams, kernel
// handles, DDE instances and conversations) still open.
int SimOpenHandleCount();
// Names of the kinds still open, for a readable failure message.
std::string SimOpenHandleReport();

// Problems the simulation saw that a test must fail on (an unexpected
// message box, a handle the program never opened, ...). Emptied by SimReset.
const std::vector<std::string> &SimProblems();

// Thrown by ExitProcess so that a test goes on after the program ended.
struct SimProcessExit {
  unsigned code;
};

// A kill or a power cut between two calls: the process ends where it is.
// SimKillBeforeCall(n) makes the call numbered n (1 = the next call) throw
// SimProcessKilled before it does anything; 0 disables it. SimKillProcess
// then drops everything the process held open (streams lose what they had
// not written), as the system does for a process that died.
struct SimProcessKilled {};
void SimKillBeforeCall(long nth);
void SimKillProcess();

// Used inside the simulation: logs the call and answers whether the
// injected faults make it fail.
bool SimEnterCall(const char *function);
void SimReportProblem(const std::string &problem);
void SimSetLastError(DWORD error);

// --- Process, resources, message boxes -------------------------------------

// Full command line, as GetCommandLineA reports it.
void SimSetCommandLine(const std::string &line);
// Full path of the running executable; an empty path makes
// GetModuleFileNameA fail.
void SimSetModulePath(const std::string &path);
// The file at that path is the running image: DeleteFileA refuses it with
// ERROR_ACCESS_DENIED, as Windows does while the process runs.
const std::string &SimModulePath();
HINSTANCE SimInstance();

struct SimMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT flags;
};
// Queue the answer for the next box. A box with no queued answer is a
// problem (see SimProblems) and is answered IDCANCEL.
void SimQueueAnswer(int answer);
int SimPendingAnswers();
const std::vector<SimMessageBox> &SimMessageBoxes();

// Every Sleep, in milliseconds; nothing is actually slept.
const std::vector<DWORD> &SimSleeps();

// Platform family reported by GetVersionExA; `fails` makes the query fail.
void SimSetPlatformId(DWORD platform_id);
void SimSetVersionQueryFails(bool fails);

void SimSetEnvironment(const std::string &name, const std::string &value);
void SimUnsetEnvironment(const std::string &name);

// Every CreateProcessA, with what it was given and the current directory
// at that moment. A launch that an injected fault refused is not recorded.
struct SimLaunch {
  std::string application;
  bool hasApplication = false;
  std::string commandLine;
  BOOL inheritHandles = FALSE;
  DWORD creationFlags = 0;
  bool hasEnvironment = false;
  bool hasCurrentDirectory = false;
  std::string workingDirectory;
  STARTUPINFOA startup = {};
  bool started = false;
};
const std::vector<SimLaunch> &SimLaunches();

// The file slice's current directory, as GetCurrentDirectoryA reports it.
std::string SimCurrentDirectory();

// --- Registry -------------------------------------------------------------

// The platform id that the process slice reports; the registry takes its
// deletion rule from it (the Windows 95 family deletes a key with its
// subkeys, the NT family refuses a key that still has subkeys).
DWORD SimPlatformId();

// Seeding and inspection, without logged calls. Paths are relative to the
// root ("Software\\Zelk\\A"), any case; missing keys on the way are made.
void SimRegistryPutKey(HKEY root, const std::string &path);
void SimRegistryPutValue(HKEY root, const std::string &path, const std::string &name,
                         DWORD type, const std::vector<BYTE> &data);
void SimRegistryPutText(HKEY root, const std::string &path, const std::string &name,
                        const std::string &text);  // REG_SZ with its terminator
void SimRegistryDeleteValue(HKEY root, const std::string &path, const std::string &name);
void SimRegistryPutNumber(HKEY root, const std::string &path, const std::string &name,
                          DWORD value);  // REG_DWORD
bool SimRegistryKeyExists(HKEY root, const std::string &path);
// False when the key or the value is missing.
bool SimRegistryGetValue(HKEY root, const std::string &path, const std::string &name,
                         DWORD *type, std::vector<BYTE> *data);
// Names in enumeration order, with the case they were made with.
std::vector<std::string> SimRegistrySubkeys(HKEY root, const std::string &path);
std::vector<std::string> SimRegistryValues(HKEY root, const std::string &path);
// A branch as text, one line per key and per value, in enumeration order,
// with paths relative to the branch: two equal branches give equal texts.
std::string SimRegistryDump(HKEY root, const std::string &path);

// Every key that RegDeleteKeyA deleted, in order, as "HKCU\\path" or
// "HKLM\\path" in the case the key was made with.
const std::vector<std::string> &SimRegistryDeletions();

// Faults for a key and everything below it (the empty path: the whole
// root); the call fails with ERROR_ACCESS_DENIED.
// Opening (RegOpenKeyExA, and RegCreateKeyExA of a key that exists) with an
// access mask that shares a bit with `refused`.
void SimRegistryRefuseOpen(HKEY root, const std::string &path, REGSAM refused);
// Making a key that does not exist yet.
void SimRegistryRefuseCreate(HKEY root, const std::string &path);
// Deleting a key (on the Windows 95 family, also a key with such a subkey).
void SimRegistryRefuseDelete(HKEY root, const std::string &path);

// --- Files and directories ---------------------------------------------------

// After a reset drive C: is the current directory and holds nothing but
// the temporary directory "C:\WINDOWS\TEMP" (GetTempPathA adds the final
// backslash). Paths given to these helpers resolve like the program's own
// (relative to the current directory, "." and "..", forward slashes, any
// case) and missing parent directories are made. A setup mistake (a file
// standing where a directory must be) throws.
void SimAddDirectory(const std::string &path, DWORD attributes = 0);
void SimAddFile(const std::string &path, const std::string &bytes = "",
                DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
// A directory whose contents are those of `target`, as a junction shows
// them: paths through it reach the target.
void SimMakeJunction(const std::string &path, const std::string &target);
// Takes an entry and everything below it away, as another process would:
// no deletion is recorded. Throws when nothing is there.
void SimRemoveTree(const std::string &path);
bool SimPathExists(const std::string &path);
DWORD SimFileAttributes(const std::string &path);  // INVALID_FILE_ATTRIBUTES
std::string SimReadFile(const std::string &path);   // throws when no file
// Everything below a directory, depth first in name order, as full paths
// with the case they were made with; directories end with a backslash.
// Junctions are listed but not entered.
std::vector<std::string> SimListTree(const std::string &path);
// The full path of the entry a path names, as the system resolves it, in
// the case its levels were made with; empty when nothing is there.
std::string SimRealPath(const std::string &path);
// Held open by another process without delete sharing: reads still open,
// writes and deletion are refused with ERROR_SHARING_VIOLATION.
void SimSetInUse(const std::string &path, bool inUse);
// Creating, or opening for writing, this path or anything below it is
// refused with ERROR_ACCESS_DENIED.
void SimRefuseCreation(const std::string &path);
// GetTempPathA's answer; a backslash is added when missing. The directory
// is not made.
void SimSetTempPath(const std::string &path);
// The 8.3 name of an existing entry, in place of the generated one.
void SimSetShortName(const std::string &path, const std::string &shortName);
// A volume ("C:") with 8.3 names off, as NTFS can be: its entries lose their
// short names, new ones get none, and GetShortPathNameA answers the long
// path. On again, only entries made from then on get one.
void SimSetShortNames(const std::string &volume, bool on);
// Sets the current directory without a logged call; it must exist.
void SimSetCurrentDirectory(const std::string &path);

// Every successful DeleteFileA and RemoveDirectoryA, in order, with the
// entry's real full path (through junctions, in its own case).
struct SimDeletion {
  bool directory;
  std::string path;
};
const std::vector<SimDeletion> &SimDeletions();

// --- Code pages ---------------------------------------------------------------

// The ANSI and the OEM code page (1252 and 850 after a reset; 1250, 1251,
// 1252, 437, 850, 852, 866 and the double-byte 932, 936, 949 and 950, or
// any other that iconv knows). Names already on the disk are compared
// under the new page from then on: choose the pages before adding entries.
void SimSetCodePages(unsigned ansi, unsigned oem);
// Text between the ANSI code page and UTF-16, as the system converts it
// (a character the page lacks becomes "?").
std::u16string SimAnsiToUtf16(const std::string &ansi);
std::string SimUtf16ToAnsi(const std::u16string &wide);
unsigned SimAnsiCodePage();
unsigned SimOemCodePage();
// Of the ANSI page: whether a byte starts a double-byte character, and the
// length (1 or 2) of the character at text, `left` bytes remaining.
bool SimIsLeadByte(unsigned char byte);
size_t SimCharLength(const char *text, size_t left);
// The key two names compare by, as Windows compares them: every character
// in Unicode, upper-cased there (UTF-8).
std::string SimFoldName(const char *text, size_t size);
inline std::string SimFoldName(const std::string &text) {
  return SimFoldName(text.data(), text.size());
}
// An ANSI text in upper case, in the ANSI page (for short names).
std::string SimUpperCase(const std::string &ansi);
// Conversions between the two pages through Unicode; what the target page
// lacks becomes '?'.
std::string SimAnsiToOem(const std::string &ansi);
std::string SimOemToAnsi(const std::string &oem);
// Whether one ANSI character (one or two bytes) has an OEM counterpart.
bool SimOemCarries(const std::string &ansiCharacter);
// Used by the slices: the file slice keys its names by SimFoldName and
// keys them again when the pages change.
void SimResetCodePages();
void SimRefoldNames();

// --- Elevation, run-time functions, security, restart ----------------------

// What the process token says of elevation (TokenElevation): not elevated
// (the default), elevated (an administrator's elevated run, or SYSTEM), or
// a query that fails because the system does not know that class, as on
// Windows NT 4, 2000 and XP.
enum SimElevation { SIM_NOT_ELEVATED, SIM_ELEVATED, SIM_ELEVATION_UNKNOWN };
void SimSetElevation(SimElevation elevation);

// GetModuleHandleA knows "kernel32.dll" and "advapi32.dll" (the modules the
// program imports from anyway); GetProcAddress finds in each what that
// system DLL exports of the functions the program looks up: OpenProcessToken,
// GetTokenInformation, SystemFunction036 (RtlGenRandom) and
// ConvertStringSecurityDescriptorToSecurityDescriptorA in advapi32,
// GetSystemWindowsDirectoryA and MoveFileExA in kernel32. A function marked
// missing is not found, as on a system too old to have it.
void SimSetExportMissing(const std::string &function, bool missing);

// Bytes that RtlGenRandom hands out next, in order; once they are used up
// it counts on from 0x00 byte by byte.
void SimQueueRandomBytes(const std::vector<BYTE> &bytes);

// Answers of GetSystemWindowsDirectoryA ("C:\WINDOWS") and
// GetSystemDirectoryA ("C:\WINDOWS\system32"). The directories are not made.
void SimSetWindowsDirectory(const std::string &path);
void SimSetSystemDirectory(const std::string &path);

// Every directory that CreateDirectoryA made, as the program named it, with
// the security descriptor it was handed, spelt out with numbers: the
// control ("D:" for a DACL, "P" when protected, "AI" auto-inherited), then
// each ACE as "(A;flags;mask;;;SID)", flags in SDDL letters and the mask in
// hex, e.g. "D:P(A;OICI;0x1f01ff;;;S-1-5-18)". Empty without a descriptor.
struct SimCreatedDirectory {
  std::string path;
  std::string security;
};
const std::vector<SimCreatedDirectory> &SimCreatedDirectories();

// What MoveFileExA scheduled for deletion at the next restart, in order,
// as the program named it. Scheduling needs an elevated token.
const std::vector<std::string> &SimPendingDeletions();
// The restart: each scheduled deletion in order, a file or an empty
// directory; what cannot be deleted, or is gone, is passed over.
void SimRestart();
// The session manager's value as the system keeps it: pairs of a path
// ("\??\" and the full path) and its new name, empty for a deletion.
// Tests add the operations of other programs, in UTF-16.
struct SimPendingOperation {
  std::u16string path;
  std::u16string newName;
};
std::vector<SimPendingOperation> SimPendingOperations();
void SimAddPendingOperation(const std::u16string &path, const std::u16string &newName);
// The wide forms of the registry calls, which the program finds by name
// (the Windows 95 family has none that works): values in UTF-16 bytes.
LONG WINAPI SimRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD size);
LONG WINAPI SimRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                              const BYTE *data, DWORD size);

// Used by the file slice: records a directory that CreateDirectoryA made
// (a descriptor it cannot read is reported as a problem).
void SimNoteCreatedDirectory(const std::string &path, const SECURITY_ATTRIBUTES *sa);
// Used by the other slices: the module GetModuleHandleA answers for a name
// (nullptr for one the simulation does not know), and the closing of a
// token handle by CloseHandle (false when it is not one).
HMODULE SimModuleNamed(const char *name);
bool SimCloseSecurityHandle(HANDLE handle);

// The restart also runs WININIT.INI (see SimRunWininit) on any family.

// --- The Restart Manager and WININIT.INI -----------------------------------

// rstrtmgr.dll, as Windows Vista and later have it in the system
// directory: absent after a reset, as before Vista. Present, it names for
// each file asked about the programs set here (none, as Wine's stub).
void SimSetRestartManager(bool present);
void SimSetHolder(const std::string &path, const std::string &program);
// Every file the program asked the Restart Manager about, as it named it.
const std::vector<std::string> &SimRestartManagerQuestions();
// The Windows 95 family's start: the [rename] section's "NUL=" lines of
// <Windows directory>\WININIT.INI delete the files they name (a directory
// stays, as under Wine), and the file becomes WININIT.BAK.
void SimRunWininit();

// Used by the other slices.
std::string SimSystemDirectory();
std::string SimWindowsDirectory();
bool SimIsRestartManager(HMODULE module);
FARPROC SimRestartManagerExport(LPCSTR name);

// --- Slices, each in its own file ------------------------------------------

void SimResetProcess();
void SimResetRegistry();
void SimResetFiles();
void SimResetShell();
void SimResetSecurity();
void SimResetRestart();
int SimOpenRegistryHandles();
int SimOpenFileHandles();
int SimOpenShellHandles();
int SimOpenSecurityHandles();  // tokens and security descriptors
int SimOpenProcessHandles();
int SimOpenRestartHandles();  // loaded libraries and Restart Manager sessions
// What the death of the process drops, slice by slice: its handles, with
// nothing flushed or answered.
void SimDropFileHandles();
void SimDropRegistryHandles();
void SimDropShellHandles();
void SimDropSecurityHandles();
void SimDropProcessHandles();
void SimDropRestartHandles();

// --- Shell and DDE ----------------------------------------------------------

// The Programs folder that the shell's special-folder lookup reports; an
// empty path makes the lookup fail.
void SimSetProgramsFolder(const std::string &path);
// The same for the common Programs folder, every user's
// (CSIDL_COMMON_PROGRAMS); empty, as on the Windows 95 family without
// profiles, the lookup fails.
void SimSetCommonProgramsFolder(const std::string &path);
// The shell's other folders that the lookup knows (CSIDL_STARTUP and
// CSIDL_ADMINTOOLS, and their common ones: by default "StartUp" and
// "Administrative Tools" in the Programs folders, as Windows has them);
// an empty path makes the lookup fail.
void SimSetShellFolder(int folder, const std::string &path);
// The stand-in Program Manager ("PROGMAN"). Present, it accepts the
// connection and acknowledges every execute command, handing the command's
// text (up to its first NUL) to the action, if one is set; absent,
// DdeConnect yields no conversation and what follows fails.
void SimSetProgramManager(bool present);
void SimOnProgramManagerCommand(void (*action)(const std::string &command));

// Every DDE client call, in order, with what it was given.
struct SimDdeCall {
  std::string function;       // "DdeInitializeA", "DdeConnect", ...
  DWORD instance = 0;         // the instance named, or the one created
  bool hasCallback = false;   // DdeInitializeA
  PFNCALLBACK callback = nullptr;
  DWORD command = 0;          // DdeInitializeA: its command flags
  DWORD reserved = 0;
  std::string text;           // string handle: its text; DdeConnect: the service's
  std::string topic;          // DdeConnect: the topic's text
  int codePage = 0;           // DdeCreateStringHandleA
  bool hasContext = false;    // DdeConnect
  HCONV conversation = nullptr;  // made by DdeConnect, or the one named
  std::string data;           // DdeClientTransaction: `length` bytes
  DWORD length = 0;
  bool hasItem = false;
  UINT format = 0;
  UINT type = 0;
  DWORD timeout = 0;
  bool hasResult = false;
  HDDEDATA dataHandle = nullptr;  // DdeFreeDataHandle
  bool succeeded = false;
};
const std::vector<SimDdeCall> &SimDdeCalls();

#endif

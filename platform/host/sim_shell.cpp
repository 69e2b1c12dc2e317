// The shell and DDE slice: the Programs folder lookup and the DDE client
// library, with a stand-in Program Manager behind the service "PROGMAN".
#include <cstring>
#include <map>
#include <set>

#include "platform/host/sim.h"

namespace {
// Path answered for CSIDL_PROGRAMS; SimSetProgramsFolder can replace it, and an empty value makes
// SHGetSpecialFolderLocation fail for that folder.
std::string programsFolder;
std::string commonProgramsFolder;
// Keyed by CSIDL value and consulted only for folders other than the two Programs folders. Its
// paths are built from the Programs paths at reset time, so a later SimSetProgramsFolder does not
// move them.
std::map<int, std::string> otherFolders;  // StartUp, Administrative Tools, ...
// When false, DdeConnect refuses every service, as if no Program Manager were running.
bool programManagerPresent;
// Receives the text of each accepted execute transaction; null means commands are accepted and
// dropped.
void (*programManagerAction)(const std::string &);
// One entry per DDE call, appended before any check, so rejected calls are logged too; succeeded
// is set only on the success path.
std::vector<SimDdeCall> ddeCalls;

// Every list handed out and not yet freed; membership is how SHGetPathFromIDListA and
// IMalloc::Free tell shell lists from other pointers.
std::set<ITEMIDLIST *> itemLists;
// Raised by SHGetMalloc and AddRef, lowered by Release; it counts toward SimOpenShellHandles.
int allocatorReferences;
// Pre-incremented on use, so the first instance after a reset is 0x1001.
DWORD nextInstance;
std::set<DWORD> instances;
// The owning instance is kept so DdeUninitialize can drop its strings and DdeFreeStringHandle can
// refuse a mismatched instance.
struct StringHandle {
  DWORD instance;
  std::string text;
};
std::map<HSZ, StringHandle> strings;
std::map<HCONV, DWORD> conversations;  // conversation -> instance
// Shared by string and conversation handles so the two never collide; the first after a reset is
// 0x5001.
ULONG_PTR nextHandle;

// Any nonzero HDDEDATA reads as success to the caller; this value is never freed or dereferenced.
const ULONG_PTR executeAcknowledged = 1;  // what an execute transaction returns

// An unknown or null handle yields empty text, which never matches "PROGMAN" in DdeConnect.
std::string TextOf(HSZ hsz) {
  auto found = strings.find(hsz);
  return found == strings.end() ? std::string() : found->second.text;
}

// The instance given here is provisional; DdeInitializeA overwrites it with the id it assigns.
SimDdeCall &Record(const char *function, DWORD instance) {
  ddeCalls.emplace_back();
  ddeCalls.back().function = function;
  ddeCalls.back().instance = instance;
  return ddeCalls.back();
}

// Folds ASCII letters only, so "progman" equals "PROGMAN"; a length mismatch returns false before
// any character is compared.
bool EqualsIgnoringCase(const std::string &a, const char *b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// Frees outstanding lists and restores every default, including the call log and both handle
// counters.
void SimResetShell() {
  for (ITEMIDLIST *list : itemLists) delete[] reinterpret_cast<BYTE *>(list);
  itemLists.clear();
  allocatorReferences = 0;
  programsFolder = "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
  commonProgramsFolder = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
  otherFolders = {{CSIDL_STARTUP, programsFolder + "\\StartUp"},
                  {CSIDL_ADMINTOOLS, programsFolder + "\\Administrative Tools"},
                  {CSIDL_COMMON_STARTUP, commonProgramsFolder + "\\StartUp"},
                  {CSIDL_COMMON_ADMINTOOLS, commonProgramsFolder + "\\Administrative Tools"}};
  programManagerPresent = true;
  programManagerAction = nullptr;
  ddeCalls.clear();
  nextInstance = 0x1000;
  instances.clear();
  strings.clear();
  conversations.clear();
  nextHandle = 0x5000;
}

// Unlike SimResetShell, this keeps folders, Program Manager settings, the call log and the
// counters, so handles made afterwards stay distinct from the dropped ones.
void SimDropShellHandles() {
  for (ITEMIDLIST *list : itemLists) delete[] reinterpret_cast<BYTE *>(list);
  itemLists.clear();
  allocatorReferences = 0;
  instances.clear();
  strings.clear();
  conversations.clear();
}

// For example, one list, one instance, two strings, one conversation and one allocator reference
// give 6; 0 means everything was released.
int SimOpenShellHandles() {
  return (int)(itemLists.size() + instances.size() + strings.size() + conversations.size()) +
         allocatorReferences;
}

void SimSetProgramsFolder(const std::string &path) { programsFolder = path; }
void SimSetCommonProgramsFolder(const std::string &path) { commonProgramsFolder = path; }
// A CSIDL_PROGRAMS or CSIDL_COMMON_PROGRAMS entry set here is never read, because those two
// folders are matched first.
void SimSetShellFolder(int folder, const std::string &path) { otherFolders[folder] = path; }
void SimSetProgramManager(bool present) { programManagerPresent = present; }
void SimOnProgramManagerCommand(void (*action)(const std::string &)) {
  programManagerAction = action;
}
const std::vector<SimDdeCall> &SimDdeCalls() { return ddeCalls; }

// --- Shell -------------------------------------------------------------------

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST *list) {
  // With no out-pointer, nothing can be written, so the problem is reported and the call fails.
  if (!list) {
    SimReportProblem("SHGetSpecialFolderLocation without a place for the list");
    return E_FAIL;
  }
  *list = nullptr;
  // *list is already null, so a caller that ignores the failure still sees no list.
  if (SimEnterCall("SHGetSpecialFolderLocation")) return E_FAIL;
  auto other = otherFolders.find(folder);
  // For example, folder 0x07 (CSIDL_STARTUP) is not one of the first two cases and is found in
  // otherFolders, giving the StartUp path.
  const std::string *path = folder == CSIDL_PROGRAMS          ? &programsFolder
                            : folder == CSIDL_COMMON_PROGRAMS ? &commonProgramsFolder
                            : other != otherFolders.end()     ? &other->second
                                                              : nullptr;
  // An unknown folder and an empty path both fail without allocating.
  if (!path || path->empty()) return E_FAIL;
  // The list carries the folder's path; SHGetPathFromIDListA reads it back.
  BYTE *bytes = new BYTE[path->size() + 1];
  // The list's bytes are the path itself, terminator included, which lets SHGetPathFromIDListA
  // read it back with strlen.
  memcpy(bytes, path->c_str(), path->size() + 1);
  *list = reinterpret_cast<ITEMIDLIST *>(bytes);
  // Only lists recorded here are accepted by SHGetPathFromIDListA and IMalloc::Free.
  itemLists.insert(*list);
  return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
  if (SimEnterCall("SHGetPathFromIDListA")) {
    if (path) path[0] = '\0';
    return FALSE;
  }
  // Any pointer not in itemLists is refused, null and already-freed lists included.
  if (!itemLists.count(const_cast<ITEMIDLIST *>(list))) {
    SimReportProblem("SHGetPathFromIDListA with a list the shell never gave");
    if (path) path[0] = '\0';
    return FALSE;
  }
  const char *text = reinterpret_cast<const char *>(list);
  // The output is assumed to hold MAX_PATH (260) bytes: a 259-character path fits with its
  // terminator, while a 260-character path fails with empty output.
  if (strlen(text) + 1 > MAX_PATH) {
    path[0] = '\0';
    return FALSE;
  }
  memcpy(path, text, strlen(text) + 1);
  return TRUE;
}

// The shell's allocator: it frees the item lists the shell handed out, and
// each reference taken through SHGetMalloc counts until it is released.
struct SimShellAllocator : IMalloc {
  // The allocator exposes no other interface, so every query fails and clears the out-pointer.
  HRESULT QueryInterface(const void *, void **object) override {
    if (object) *object = nullptr;
    return E_FAIL;
  }
  // Uses the same counter that SHGetMalloc raises, so both kinds of reference are released the
  // same way.
  ULONG AddRef() override { return (ULONG)++allocatorReferences; }
  // A Release with no reference outstanding is reported and leaves the count at 0 instead of
  // letting it go negative.
  ULONG Release() override {
    SimEnterCall("IMalloc::Release");
    if (allocatorReferences == 0) {
      SimReportProblem("IMalloc::Release without a reference");
      return 0;
    }
    return (ULONG)--allocatorReferences;
  }
  // This allocator only frees shell lists; it never allocates, so both calls return null.
  void *Alloc(size_t) override { return nullptr; }
  void *Realloc(void *, size_t) override { return nullptr; }
  // Null is ignored. Any other block must be a recorded list; it is removed from the set before
  // deletion, so a second Free of it is reported.
  void Free(void *block) override {
    SimEnterCall("IMalloc::Free");
    if (!block) return;
    ITEMIDLIST *list = static_cast<ITEMIDLIST *>(block);
    if (!itemLists.erase(list)) {
      SimReportProblem("IMalloc::Free of a block the shell never gave");
      return;
    }
    delete[] reinterpret_cast<BYTE *>(list);
  }
  size_t GetSize(void *) override { return 0; }
  // Answers from the same set, so a list that was already freed reports 0.
  int DidAlloc(void *block) override { return itemLists.count(static_cast<ITEMIDLIST *>(block)) ? 1 : 0; }
  void HeapMinimize() override {}
};

// The one allocator every SHGetMalloc caller receives; its lifetime is tracked by
// allocatorReferences, not by the object.
SimShellAllocator shellAllocator;

HRESULT SHGetMalloc(IMalloc **allocator) {
  if (!allocator) {
    SimReportProblem("SHGetMalloc without a place for the allocator");
    return E_FAIL;
  }
  *allocator = nullptr;
  if (SimEnterCall("SHGetMalloc")) return E_FAIL;
  // Counted before the pointer is handed out, so each successful call needs one Release.
  ++allocatorReferences;
  *allocator = &shellAllocator;
  return S_OK;
}

// --- DDE client ----------------------------------------------------------------

UINT DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD command, DWORD reserved) {
  // Logged with the caller's incoming *instance, which is 0 when the call is used correctly.
  SimDdeCall &call = Record("DdeInitializeA", instance ? *instance : 0);
  call.hasCallback = callback != nullptr;
  call.callback = callback;
  call.command = command;
  call.reserved = reserved;
  if (SimEnterCall("DdeInitializeA")) return DMLERR_DLL_USAGE;
  if (!instance || !callback) return DMLERR_DLL_USAGE;
  // Only a fresh initialization is served; passing an existing id to reinitialize it is refused.
  if (*instance != 0) {
    SimReportProblem("DdeInitializeA with an instance id that is not 0");
    return DMLERR_DLL_USAGE;
  }
  *instance = ++nextInstance;
  instances.insert(*instance);
  // Replaces the provisional 0 in the log with the assigned id.
  ddeCalls.back().instance = *instance;
  ddeCalls.back().succeeded = true;
  return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance) {
  Record("DdeUninitialize", instance);
  if (SimEnterCall("DdeUninitialize")) return FALSE;
  // An unknown or already uninitialized instance fails but still leaves its log entry.
  if (!instances.erase(instance)) return FALSE;
  // As the system does: what the instance still holds goes with it.
  for (auto it = strings.begin(); it != strings.end();)
    it = it->second.instance == instance ? strings.erase(it) : std::next(it);
  // erase returns the following iterator, so the loop never advances from an erased element.
  for (auto it = conversations.begin(); it != conversations.end();)
    it = it->second == instance ? conversations.erase(it) : std::next(it);
  ddeCalls.back().succeeded = true;
  return TRUE;
}

// The code page is logged but not applied; the text is stored exactly as given.
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int code_page) {
  SimDdeCall &call = Record("DdeCreateStringHandleA", instance);
  call.text = text ? text : "";
  call.codePage = code_page;
  if (SimEnterCall("DdeCreateStringHandleA")) return nullptr;
  if (!instances.count(instance) || !text) return nullptr;
  // Each call makes a new handle, even for text that already has one.
  HSZ hsz = reinterpret_cast<HSZ>(++nextHandle);
  strings[hsz] = StringHandle{instance, text};
  ddeCalls.back().succeeded = true;
  return hsz;
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz) {
  // The text is looked up before the handle is freed, so the log shows which string was released.
  Record("DdeFreeStringHandle", instance).text = TextOf(hsz);
  if (SimEnterCall("DdeFreeStringHandle")) return FALSE;
  auto found = strings.find(hsz);
  // A handle created under a different instance is refused and stays allocated.
  if (found == strings.end() || found->second.instance != instance) return FALSE;
  strings.erase(found);
  ddeCalls.back().succeeded = true;
  return TRUE;
}

// Succeeds only for a live instance, a present Program Manager, and service and topic both equal
// to PROGMAN ignoring case; the context is logged only as present or absent.
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) {
  SimDdeCall &call = Record("DdeConnect", instance);
  call.text = TextOf(service);
  call.topic = TextOf(topic);
  call.hasContext = context != nullptr;
  if (SimEnterCall("DdeConnect")) return nullptr;
  if (!instances.count(instance) || !programManagerPresent) return nullptr;
  if (!EqualsIgnoringCase(TextOf(service), "PROGMAN") ||
      !EqualsIgnoringCase(TextOf(topic), "PROGMAN"))
    return nullptr;
  HCONV conversation = reinterpret_cast<HCONV>(++nextHandle);
  conversations[conversation] = instance;
  ddeCalls.back().conversation = conversation;
  ddeCalls.back().succeeded = true;
  return conversation;
}

HDDEDATA DdeClientTransaction(LPBYTE data, DWORD length, HCONV conv, HSZ item, UINT format,
                              UINT type, DWORD timeout, LPDWORD result) {
  auto found = conversations.find(conv);
  // The log's instance comes from the conversation, or 0 when the handle is unknown.
  SimDdeCall &call = Record("DdeClientTransaction", found == conversations.end() ? 0 : found->second);
  if (data) call.data.assign(reinterpret_cast<const char *>(data), length);
  call.length = length;
  call.conversation = conv;
  call.hasItem = item != nullptr;
  call.format = format;
  call.type = type;
  call.timeout = timeout;
  call.hasResult = result != nullptr;
  if (SimEnterCall("DdeClientTransaction")) return nullptr;
  // Only an execute transaction with data on a live conversation is served; every other case
  // returns null.
  if (found == conversations.end() || type != XTYP_EXECUTE || !data) return nullptr;
  ddeCalls.back().succeeded = true;
  // The command stops at the first NUL within length: "[CreateGroup(X)]" sent with length 17,
  // terminator included, yields its 16 characters.
  std::string command(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), length));
  // succeeded is already set, so the action sees this call logged as a success.
  if (programManagerAction) programManagerAction(command);
  return reinterpret_cast<HDDEDATA>(executeAcknowledged);
}

// An execute transaction hands back no data to free, so this fails for it
// as the system's does.
BOOL DdeFreeDataHandle(HDDEDATA data) {
  // Logged with instance 0 because a data handle names no instance.
  Record("DdeFreeDataHandle", 0).dataHandle = data;
  SimEnterCall("DdeFreeDataHandle");
  return FALSE;
}

BOOL DdeDisconnect(HCONV conv) {
  auto found = conversations.find(conv);
  SimDdeCall &call = Record("DdeDisconnect", found == conversations.end() ? 0 : found->second);
  call.conversation = conv;
  if (SimEnterCall("DdeDisconnect")) return FALSE;
  // An unknown or already disconnected conversation fails and stays logged as unsucceeded.
  if (found == conversations.end()) return FALSE;
  conversations.erase(found);
  ddeCalls.back().succeeded = true;
  return TRUE;
}

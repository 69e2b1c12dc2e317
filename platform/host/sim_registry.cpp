// The registry slice: two roots of keys and typed values, with the answers
// that Wine's registry gives (measured): names compared without regard to
// case, subkeys and values enumerated in the order of their lower-cased
// names, ERROR_MORE_DATA for what does not fit, ERROR_KEY_DELETED through a
// handle whose key is gone, and the deletion rule of the platform family.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "platform/host/sim.h"

namespace {

// One named value. The data holds the stored bytes, including any terminator that SetValue added.
struct Value {
  std::string name;
  DWORD type;
  std::vector<BYTE> data;
};

// One registry key. Subkeys are held through shared_ptr so that open handles keep a deleted key
// alive. A root has an empty name and no parent.
struct Key {
  std::string name;  // as made
  // Null for the two roots, and for a key that RegDeleteKeyA removed, which clears it.
  Key *parent = nullptr;
  HKEY root = nullptr;
  // Kept sorted by NameLess: AddSubkey and PutValue insert in place, so enumeration needs no sort.
  std::vector<std::shared_ptr<Key>> subkeys;  // in enumeration order
  std::vector<Value> values;                  // in enumeration order
  // Set on a deleted key and on its whole subtree; KeyOf then answers ERROR_KEY_DELETED through
  // any handle to them.
  bool deleted = false;
};

struct Handle {
  // Access is the sam given at open or create. Each call checks it for the right it needs, such as
  // KEY_SET_VALUE or KEY_QUERY_VALUE.
  std::shared_ptr<Key> key;
  REGSAM access;
};

enum FaultKind { REFUSE_OPEN, REFUSE_CREATE, REFUSE_DELETE };
// A refusal injected by a test. The path is normalized by SimRegistryRefuseOpen, and refused
// matters only for REFUSE_OPEN.
struct Fault {
  FaultKind kind;
  HKEY root;
  std::string path;  // lower case, no leading or trailing backslash
  REGSAM refused;
};

// Replaced on each reset, so keys that handles from before the reset held are cut off from the new
// tree.
std::shared_ptr<Key> currentUser, localMachine;
std::map<HKEY, Handle> handles;
// Starts at 0x1000 and grows by 4 per handle, so the first handle after a reset is 0x1004 and no
// value is reused within a reset.
ULONG_PTR nextHandle;
// Each successful RegDeleteKeyA appends "HKCU\\" or "HKLM\\" plus the key's path, in the order of
// the deletes.
std::vector<std::string> deletions;
std::vector<Fault> faults;

std::string Lower(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}

// Compared in place: lookups compare names all the time, and lower-cased
// copies were a large part of what a fuzz input cost.
unsigned char LowerByte(char c) {
  // Only A to Z fold. Bytes compare unsigned, so non-ASCII bytes sort after every ASCII one.
  return (unsigned char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
// Orders by lower-cased bytes: "B", "a" and "_" sort as "_", "a", "B", because '_' (0x5F) comes
// before 'a' once 'B' becomes 'b'.
bool NameLess(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return LowerByte(x) < LowerByte(y); });
}
bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerByte(x) == LowerByte(y); });
}

bool IsRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

std::shared_ptr<Key> RootKey(HKEY root) {
  if (root == HKEY_CURRENT_USER) return currentUser;
  if (root == HKEY_LOCAL_MACHINE) return localMachine;
  return nullptr;
}

// Walks up to the root, leaving out the root's empty name: root, then Software, then Zelk gives
// "Software\\Zelk". A key with no parent gives "".
std::string KeyPath(const Key *key) {
  std::string path;
  for (; key && key->parent; key = key->parent)
    path = key->name + (path.empty() ? "" : "\\" + path);
  return path;
}

// An empty fault path covers the whole root. Otherwise the match is exact or stops at a backslash:
// "software\\zelk" covers "Software\\Zelk\\Sub" but not "Software\\Zelkova".
bool FaultCovers(const Fault &fault, const Key *key) {
  if (fault.root != key->root) return false;
  std::string path = Lower(KeyPath(key));
  return fault.path.empty() || path == fault.path ||
         (path.size() > fault.path.size() && path.compare(0, fault.path.size(), fault.path) == 0 &&
          path[fault.path.size()] == '\\');
}

bool Refused(FaultKind kind, const Key *key, REGSAM access = 0) {
  for (const Fault &fault : faults) {
    if (fault.kind != kind || !FaultCovers(fault, key)) continue;
    // Create and delete faults refuse whatever the access; an open fault refuses only when its
    // mask shares a bit with the access asked for.
    if (kind != REFUSE_OPEN || (fault.refused & access) != 0) return true;
  }
  return false;
}

// What a create would have to make below `key`, for the creation fault.
bool CreateRefused(const Key *parent, const std::string &name) {
  // A key on the stack that is never linked into the tree. It exists only so that KeyPath and
  // FaultCovers see the path the new key would have.
  Key probe;
  probe.name = name;
  probe.parent = const_cast<Key *>(parent);
  probe.root = parent->root;
  return Refused(REFUSE_CREATE, &probe);
}

std::shared_ptr<Key> FindSubkey(const Key &key, const std::string &name) {
  for (const auto &sub : key.subkeys)
    if (SameName(sub->name, name)) return sub;
  return nullptr;
}

// Callers look the name up with FindSubkey first; this function itself adds a key even when the
// name is already there.
std::shared_ptr<Key> AddSubkey(Key &key, const std::string &name) {
  auto sub = std::make_shared<Key>();
  sub->name = name;
  sub->parent = &key;
  sub->root = key.root;
  auto at = std::lower_bound(key.subkeys.begin(), key.subkeys.end(), sub,
                             [](const std::shared_ptr<Key> &a, const std::shared_ptr<Key> &b) {
                               return NameLess(a->name, b->name);
                             });
  key.subkeys.insert(at, sub);
  return sub;
}

Value *FindValue(Key &key, const char *name) {
  // A null name means the key's default value, stored under the empty name.
  std::string wanted = name ? name : "";
  for (Value &value : key.values)
    if (SameName(value.name, wanted)) return &value;
  return nullptr;
}

void PutValue(Key &key, const std::string &name, DWORD type, const std::vector<BYTE> &data) {
  // Replacing a value keeps its first name's case and its place in the order; only the type and
  // data change.
  if (Value *value = FindValue(key, name.c_str())) {
    value->type = type;
    value->data = data;
    return;
  }
  Value value{name, type, data};
  auto at = std::lower_bound(key.values.begin(), key.values.end(), value,
                             [](const Value &a, const Value &b) { return NameLess(a.name, b.name); });
  key.values.insert(at, value);
}

// Splits a path as the registry does: empty components (a doubled or a
// trailing backslash) are passed over; a leading backslash is refused.
bool SplitPath(const char *path, std::vector<std::string> *parts) {
  parts->clear();
  if (!path) return true;
  if (path[0] == '\\') return false;
  std::string part;
  for (const char *p = path;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (!part.empty()) parts->push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return true;
}

// The key that a handle names: a root, or one this slice handed out.
LONG KeyOf(HKEY handle, std::shared_ptr<Key> *key, REGSAM *access) {
  // The roots need no open and carry full access.
  if (IsRoot(handle)) {
    *key = RootKey(handle);
    *access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  auto found = handles.find(handle);
  if (found == handles.end()) {
    SimReportProblem("registry call with a key handle that was never opened or is closed");
    return ERROR_INVALID_HANDLE;
  }
  // A deleted key is reported before any access check.
  if (found->second.key->deleted) return ERROR_KEY_DELETED;
  *key = found->second.key;
  *access = found->second.access;
  return ERROR_SUCCESS;
}

// key is taken by value, so a caller can pass its own variable as both start and found, as
// RegOpenKeyExA does.
LONG Walk(std::shared_ptr<Key> key, const char *path, std::shared_ptr<Key> *found) {
  std::vector<std::string> parts;
  if (!SplitPath(path, &parts)) return ERROR_BAD_PATHNAME;
  for (const std::string &part : parts) {
    key = FindSubkey(*key, part);
    if (!key) return ERROR_FILE_NOT_FOUND;
  }
  *found = key;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const std::shared_ptr<Key> &key, REGSAM access) {
  HKEY handle = (HKEY)(nextHandle += 4);
  handles[handle] = Handle{key, access};
  return handle;
}

// Recurses through the whole subtree; the subtree stays linked under this key, so handles into it
// keep finding their keys.
void MarkDeleted(Key &key) {
  key.deleted = true;
  for (auto &sub : key.subkeys) MarkDeleted(*sub);
}

// On the Windows 95 family, a delete fault on any key in the subtree refuses the whole delete.
bool SubtreeDeleteRefused(const Key &key) {
  if (Refused(REFUSE_DELETE, &key)) return true;
  for (const auto &sub : key.subkeys)
    if (SubtreeDeleteRefused(*sub)) return true;
  return false;
}

// Reads the process slice's platform id, so SimSetPlatformId also changes the registry's string
// and delete rules.
bool Windows95Family() { return SimPlatformId() == VER_PLATFORM_WIN32_WINDOWS; }

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The test helpers' path walk, making what is missing.
std::shared_ptr<Key> MakePath(HKEY root, const std::string &path) {
  std::shared_ptr<Key> key = RootKey(root);
  if (!key) throw std::invalid_argument("not a simulated registry root");
  std::vector<std::string> parts;
  if (!SplitPath(path.c_str(), &parts)) throw std::invalid_argument("bad registry path " + path);
  for (const std::string &part : parts) {
    std::shared_ptr<Key> sub = FindSubkey(*key, part);
    key = sub ? sub : AddSubkey(*key, part);
  }
  return key;
}

// Null for a handle that is not a root, a bad path or a missing key; unlike MakePath, it never
// makes a key.
std::shared_ptr<Key> FindPath(HKEY root, const std::string &path) {
  std::shared_ptr<Key> key = RootKey(root), found;
  if (!key) return nullptr;
  return Walk(key, path.c_str(), &found) == ERROR_SUCCESS ? found : nullptr;
}

// Two lower-case digits per byte: {0x0A, 0xFF} gives "0aff".
std::string Hex(const std::vector<BYTE> &data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Depth first, in enumeration order: a key's values first, then its subkeys. The starting key's
// header is "[]" because its relative path is empty.
void DumpKey(const Key &key, const std::string &relative, std::ostringstream &out) {
  out << "[" << relative << "]\n";
  for (const Value &value : key.values)
    out << "  \"" << value.name << "\" " << value.type << " " << Hex(value.data) << "\n";
  for (const auto &sub : key.subkeys)
    DumpKey(*sub, relative.empty() ? sub->name : relative + "\\" + sub->name, out);
}

}  // namespace

void SimResetRegistry() {
  handles.clear();
  // Reset together with the roots, so handle values repeat from one test to the next.
  nextHandle = 0x1000;
  deletions.clear();
  faults.clear();
  currentUser = std::make_shared<Key>();
  currentUser->root = HKEY_CURRENT_USER;
  localMachine = std::make_shared<Key>();
  localMachine->root = HKEY_LOCAL_MACHINE;
}

int SimOpenRegistryHandles() { return (int)handles.size(); }
// Forgets every handle without closing it; later calls through them are reported as unknown
// handles.
void SimDropRegistryHandles() { handles.clear(); }

void SimRegistryPutKey(HKEY root, const std::string &path) { MakePath(root, path); }

void SimRegistryPutValue(HKEY root, const std::string &path, const std::string &name, DWORD type,
                         const std::vector<BYTE> &data) {
  PutValue(*MakePath(root, path), name, type, data);
}

void SimRegistryDeleteValue(HKEY root, const std::string &path, const std::string &name) {
  // The key path is made if it is missing, even though only a value is deleted.
  std::shared_ptr<Key> key = MakePath(root, path);
  Value *value = FindValue(*key, name.c_str());
  // The pointer's distance from the start of the vector gives the index to erase.
  if (value) key->values.erase(key->values.begin() + (value - key->values.data()));
}

void SimRegistryPutText(HKEY root, const std::string &path, const std::string &name,
                        const std::string &text) {
  std::vector<BYTE> data(text.begin(), text.end());
  // Stored with its terminator, as a program's ANSI set of the text would store it.
  data.push_back(0);
  SimRegistryPutValue(root, path, name, REG_SZ, data);
}

void SimRegistryPutNumber(HKEY root, const std::string &path, const std::string &name,
                          DWORD value) {
  // Little endian: 0x12345678 is stored as 78 56 34 12.
  std::vector<BYTE> data = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16),
                            (BYTE)(value >> 24)};
  SimRegistryPutValue(root, path, name, REG_DWORD, data);
}

bool SimRegistryKeyExists(HKEY root, const std::string &path) {
  return FindPath(root, path) != nullptr;
}

bool SimRegistryGetValue(HKEY root, const std::string &path, const std::string &name,
                         DWORD *type, std::vector<BYTE> *data) {
  std::shared_ptr<Key> key = FindPath(root, path);
  Value *value = key ? FindValue(*key, name.c_str()) : nullptr;
  if (!value) return false;
  if (type) *type = value->type;
  if (data) *data = value->data;
  return true;
}

std::vector<std::string> SimRegistrySubkeys(HKEY root, const std::string &path) {
  std::vector<std::string> names;
  if (std::shared_ptr<Key> key = FindPath(root, path))
    for (const auto &sub : key->subkeys) names.push_back(sub->name);
  return names;
}

std::vector<std::string> SimRegistryValues(HKEY root, const std::string &path) {
  std::vector<std::string> names;
  if (std::shared_ptr<Key> key = FindPath(root, path))
    for (const Value &value : key->values) names.push_back(value.name);
  return names;
}

std::string SimRegistryDump(HKEY root, const std::string &path) {
  std::shared_ptr<Key> key = FindPath(root, path);
  if (!key) return "(no key)\n";
  std::ostringstream out;
  DumpKey(*key, "", out);
  return out.str();
}

const std::vector<std::string> &SimRegistryDeletions() { return deletions; }

void SimRegistryRefuseOpen(HKEY root, const std::string &path, REGSAM refused) {
  std::vector<std::string> parts;
  SplitPath(path.c_str(), &parts);
  std::string joined;
  // Rejoined from SplitPath's parts, so "Software\\\\Zelk\\" is stored as "software\\zelk", the
  // same form FaultCovers builds from KeyPath.
  for (const std::string &part : parts) joined += (joined.empty() ? "" : "\\") + part;
  faults.push_back(Fault{REFUSE_OPEN, root, Lower(joined), refused});
}

void SimRegistryRefuseCreate(HKEY root, const std::string &path) {
  // Reuses the open fault's path handling, then retags the fault; its refused mask stays 0.
  SimRegistryRefuseOpen(root, path, 0);
  faults.back().kind = REFUSE_CREATE;
}

void SimRegistryRefuseDelete(HKEY root, const std::string &path) {
  SimRegistryRefuseOpen(root, path, 0);
  faults.back().kind = REFUSE_DELETE;
}

// --- The calls ---------------------------------------------------------------

LONG RegCreateKeyExA(HKEY parent, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM sam,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  // A failure injected through SimEnterCall shows as ERROR_ACCESS_DENIED.
  if (SimEnterCall("RegCreateKeyExA")) return ERROR_ACCESS_DENIED;
  if (!result) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Key> key;
  REGSAM parentAccess;
  LONG status = KeyOf(parent, &key, &parentAccess);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> parts;
  if (!SplitPath(sub_key, &parts)) return ERROR_BAD_PATHNAME;
  bool created = false;
  for (const std::string &part : parts) {
    std::shared_ptr<Key> sub = FindSubkey(*key, part);
    if (!sub) {
      // Only the parts that must be made check the create fault; keys that already exist along the
      // path pass through it.
      if (CreateRefused(key.get(), part)) return ERROR_ACCESS_DENIED;
      sub = AddSubkey(*key, part);
      created = true;
    }
    key = sub;
  }
  // The open fault applies only when nothing was made; a key just created is not refused by it.
  if (!created && Refused(REFUSE_OPEN, key.get(), sam)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(key, sam);
  // A path whose last parts were all present reports REG_OPENED_EXISTING_KEY, even when earlier
  // parts were made.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD, REGSAM sam, PHKEY result) {
  if (SimEnterCall("RegOpenKeyExA")) return ERROR_ACCESS_DENIED;
  if (!result) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Key> key;
  REGSAM parentAccess;
  LONG status = KeyOf(parent, &key, &parentAccess);
  // On success, Walk replaces key with the target.
  if (status == ERROR_SUCCESS) status = Walk(key, sub_key, &key);
  if (status != ERROR_SUCCESS) return status;
  if (Refused(REFUSE_OPEN, key.get(), sam)) return ERROR_ACCESS_DENIED;
  *result = NewHandle(key, sam);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY handle) {
  bool fail = SimEnterCall("RegCloseKey");
  // A root handle is never in the map: its close succeeds unless a failure is injected.
  if (IsRoot(handle)) return fail ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  if (handles.erase(handle) == 0) {
    SimReportProblem("RegCloseKey of a key handle that was never opened or is closed");
    return ERROR_INVALID_HANDLE;
  }
  // Even a close that reports failure lets the handle go.
  return fail ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

// A text set without its terminator is stored with one (the ANSI form
// only: the wide form keeps what it is given); the Windows 95 family
// stores an empty text as the terminator alone.
static LONG SetValue(HKEY handle, LPCSTR name, DWORD type, const BYTE *data, DWORD size,
                     bool ansi) {
  // SetValue: with the ANSI form, REG_SZ data "abc" of size 3 is stored as 4 bytes ending in 0,
  // and size 4 is kept as given. Size 0 stores nothing, except on the Windows 95 family, which
  // stores a single 0.
  std::shared_ptr<Key> key;
  REGSAM access;
  LONG status = KeyOf(handle, &key, &access);
  if (status != ERROR_SUCCESS) return status;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Null data with size 0 is allowed and stores an empty value.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes(data, data + size);
  if (ansi && IsStringType(type) && (size ? bytes.back() != 0 : Windows95Family()))
    bytes.push_back(0);
  PutValue(*key, name ? name : "", type, bytes);
  return ERROR_SUCCESS;
}

// With a 4-byte value and *size of 2, the result is ERROR_MORE_DATA with *size set to 4 and the
// buffer unchanged. With null data, only the size needed is reported, with success.
static LONG QueryValue(HKEY handle, LPCSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::shared_ptr<Key> key;
  REGSAM access;
  LONG status = KeyOf(handle, &key, &access);
  if (status != ERROR_SUCCESS) return status;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Value *value = FindValue(*key, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = value->type;
  // A null size with null data just confirms that the value exists and fills in its type.
  if (!size) return ERROR_SUCCESS;
  DWORD length = (DWORD)value->data.size();
  // Too small a buffer is left alone and told the size needed.
  if (data && length > *size) status = ERROR_MORE_DATA;
  else if (data && length) std::memcpy(data, value->data.data(), length);
  *size = length;
  return status;
}

LONG RegSetValueExA(HKEY handle, LPCSTR name, DWORD, DWORD type, const BYTE *data, DWORD size) {
  if (SimEnterCall("RegSetValueExA")) return ERROR_ACCESS_DENIED;
  return SetValue(handle, name, type, data, size, true);
}

// The wide forms take a name of ASCII letters and keep the data as the
// caller gives it: UTF-16 texts, as the system stores them.
static std::string NarrowName(LPCWSTR name) {
  // Each UTF-16 unit is cut to one byte; a non-ASCII unit is reported but still appended.
  std::string narrow;
  for (; name && *name; name++) {
    if (*name >= 0x80) SimReportProblem("a wide value name beyond ASCII");
    narrow += (char)*name;
  }
  return narrow;
}

LONG WINAPI SimRegSetValueExW(HKEY handle, LPCWSTR name, DWORD, DWORD type, const BYTE *data,
                              DWORD size) {
  if (SimEnterCall("RegSetValueExW")) return ERROR_ACCESS_DENIED;
  // The temporary string lives until the full call returns, so the c_str pointer stays good
  // throughout SetValue.
  return SetValue(handle, NarrowName(name).c_str(), type, data, size, false);
}

LONG WINAPI SimRegQueryValueExW(HKEY handle, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                LPDWORD size) {
  if (SimEnterCall("RegQueryValueExW")) return ERROR_ACCESS_DENIED;
  return QueryValue(handle, NarrowName(name).c_str(), type, data, size);
}

LONG RegQueryValueExA(HKEY handle, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  if (SimEnterCall("RegQueryValueExA")) return ERROR_ACCESS_DENIED;
  return QueryValue(handle, name, type, data, size);
}

LONG RegDeleteValueA(HKEY handle, LPCSTR name) {
  if (SimEnterCall("RegDeleteValueA")) return ERROR_ACCESS_DENIED;
  std::shared_ptr<Key> key;
  REGSAM access;
  LONG status = KeyOf(handle, &key, &access);
  if (status != ERROR_SUCCESS) return status;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // A null name deletes the default value.
  Value *value = FindValue(*key, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  key->values.erase(key->values.begin() + (value - key->values.data()));
  return ERROR_SUCCESS;
}

// On NT only a key without subkeys may go, and only when no delete fault covers it. On the Windows
// 95 family a whole subtree goes, unless a fault covers any key in it.
LONG RegDeleteKeyA(HKEY parent, LPCSTR sub_key) {
  if (SimEnterCall("RegDeleteKeyA")) return ERROR_ACCESS_DENIED;
  std::shared_ptr<Key> key;
  REGSAM access;
  LONG status = KeyOf(parent, &key, &access);
  if (status == ERROR_SUCCESS) status = Walk(key, sub_key, &key);
  if (status != ERROR_SUCCESS) return status;
  // A null or empty sub_key walks to the parent itself, so deleting a root through its own handle
  // ends here.
  if (!key->parent) return ERROR_ACCESS_DENIED;  // a root itself
  if (Windows95Family() ? SubtreeDeleteRefused(*key)
                        : !key->subkeys.empty() || Refused(REFUSE_DELETE, key.get()))
    return ERROR_ACCESS_DENIED;
  // Recorded while the parent link still exists, since KeyPath needs it.
  deletions.push_back((key->root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") + KeyPath(key.get()));
  // Open handles keep the key alive, and answer ERROR_KEY_DELETED from now on.
  MarkDeleted(*key);
  auto &siblings = key->parent->subkeys;
  // The parent pointer is still good here because the parent is linked in the tree.
  siblings.erase(std::find(siblings.begin(), siblings.end(), key));
  // With parent cleared, KeyPath of this key now gives "".
  key->parent = nullptr;
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY handle, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR cls,
                   LPDWORD cls_size, PFILETIME last_write) {
  if (SimEnterCall("RegEnumKeyExA")) return ERROR_ACCESS_DENIED;
  std::shared_ptr<Key> key;
  REGSAM access;
  LONG status = KeyOf(handle, &key, &access);
  if (status != ERROR_SUCCESS) return status;
  if (!(access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  if (index >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string &found = key->subkeys[index]->name;
  // The size counts the terminator; a name that does not fit leaves the
  // buffer and the size alone.
  if (found.size() >= *name_size) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  *name_size = (DWORD)found.size();
  // No classes are kept: the class is reported empty and the last write time as zero.
  if (cls && cls_size && *cls_size) cls[0] = '\0';
  if (cls_size) *cls_size = 0;
  if (last_write) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY handle, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (SimEnterCall("RegEnumValueA")) return ERROR_ACCESS_DENIED;
  std::shared_ptr<Key> key;
  REGSAM access;
  LONG status = KeyOf(handle, &key, &access);
  if (status != ERROR_SUCCESS) return status;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!name || !name_size || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value &value = key->values[index];
  DWORD length = (DWORD)value.data.size();
  // Either part not fitting writes neither; the type and the data size
  // needed are told all the same.
  bool dataFits = !data || length <= *data_size;
  if (type) *type = value.type;
  if (data_size) *data_size = length;
  // Like RegEnumKeyExA, the name size must leave room for the terminator.
  if (value.name.size() >= *name_size || !dataFits) return ERROR_MORE_DATA;
  std::memcpy(name, value.name.c_str(), value.name.size() + 1);
  *name_size = (DWORD)value.name.size();
  if (data && length) std::memcpy(data, value.data.data(), length);
  return ERROR_SUCCESS;
}

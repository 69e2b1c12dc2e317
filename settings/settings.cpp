/*
 * Stores typed values under "Software\Zelk" of a registry root that callers can switch. Every
 * operation composes the key path, opens or creates the key, makes one registry call and closes
 * the handle again, so no handle outlives a call. SettingsRoot is the one piece of shared state,
 * and SelectSettingsRoot changes it for every later call. Writes create their key with full
 * access, while reads open it for query only, so a read never makes a key. A failed read leaves
 * the fallback in the destination and returns 0.
 */
#include "settings/settings.h"

HKEY SettingsRoot = HKEY_CURRENT_USER;

void SelectSettingsRoot(HKEY root) { SettingsRoot = root; }

const char UNINSTALL_ENTRY_PATH[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELK manager";

// With the name "Highlight" the path becomes "Software\Zelk\Highlight"; with an empty name it is
// "Software\Zelk" alone, with no trailing backslash.
int ComposeSettingsPath(const char *name, char dest[SETTINGS_PATH_SIZE]) {
  return FormatText(dest, SETTINGS_PATH_SIZE, "Software\\Zelk%s%s", name[0] ? "\\" : "", name) >= 0;
}

// A name too long for its path gets no handle: cut short, it would name
// another key.
HKEY CreateSettingsKey(const char *name) {
  char path[SETTINGS_PATH_SIZE];
  HKEY key = 0;
  DWORD disposition;
  if (!ComposeSettingsPath(name, path) ||
      RegCreateKeyExA(SettingsRoot, path, 0, 0, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, 0, &key,
                      &disposition) != ERROR_SUCCESS)
    return 0;
  return key;
}

HKEY OpenSettingsKey(const char *name) {
  char path[SETTINGS_PATH_SIZE];
  HKEY key = 0;
  if (!ComposeSettingsPath(name, path) ||
      RegOpenKeyExA(SettingsRoot, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  return key;
}

static void WriteSetting(const char *name, const char *valueName, DWORD type, const void *data,
                         DWORD size) {
  HKEY key = CreateSettingsKey(name);
  if (!key) return;
  RegSetValueExA(key, valueName, 0, type, (const BYTE *)data, size);
  RegCloseKey(key);
}

// Reads into dest; on success `size` holds the stored length.
static int QuerySetting(const char *name, const char *valueName, void *dest, DWORD *size) {
  HKEY key = OpenSettingsKey(name);
  if (!key) return 0;
  DWORD type;
  LONG status = RegQueryValueExA(key, valueName, 0, &type, (BYTE *)dest, size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

void WriteTextSetting(const char *name, const char *valueName, const char *text) {
  DWORD length = 0;
  while (text[length]) ++length;
  WriteSetting(name, valueName, REG_SZ, text, length + 1);
}

void WriteNumberSetting(const char *name, const char *valueName, DWORD value) {
  // The bytes go low byte first, the order REG_DWORD stores, whatever the host's own byte order
  // is.
  BYTE data[4] = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)};
  WriteSetting(name, valueName, REG_DWORD, data, 4);
}

void WriteBytesSetting(const char *name, const char *valueName, const void *data, DWORD size) {
  WriteSetting(name, valueName, REG_BINARY, data, size);
}

int ReadTextSetting(const char *name, const char *valueName, char *dest, const char *fallback,
                    DWORD size) {
  // length starts as the buffer size and, on success, holds the stored byte count. For example,
  // "abc" stored with its terminator gives 4, ending in '\0'.
  DWORD length = size;
  if (QuerySetting(name, valueName, dest, &length)) {
    // Data stored without its terminator gets one when there is room;
    // without room it does not fit, like any text too long.
    if (length > 0 && dest[length - 1] == '\0') return 1;
    if (length < size) {
      dest[length] = '\0';
      return 1;
    }
  }
  // With a size of zero not even a terminator fits, so dest stays untouched. Otherwise at most
  // size - 1 characters are copied: size 4 and the fallback "Group" give "Gro".
  if (size == 0) return 0;
  DWORD i = 0;
  for (; fallback[i] && i + 1 < size; ++i) dest[i] = fallback[i];
  dest[i] = '\0';
  return 0;
}

int ReadNumberSetting(const char *name, const char *valueName, DWORD *dest, DWORD fallback) {
  DWORD length = 4;
  // A stored value longer than four bytes does not fit the length, so the query fails and the
  // fallback is used.
  if (QuerySetting(name, valueName, dest, &length)) return 1;
  *dest = fallback;
  return 0;
}

// A stored value shorter than 4 bytes reads zero-extended.
DWORD NumberSettingOr(const char *name, const char *valueName, DWORD fallback) {
  // The zero start matters: a shorter stored value overwrites only its own bytes, and the rest
  // stay zero.
  DWORD number = 0;
  ReadNumberSetting(name, valueName, &number, fallback);
  return number;
}

int ReadBytesSetting(const char *name, const char *valueName, void *dest, const void *fallback,
                     DWORD size) {
  DWORD length = size;
  if (QuerySetting(name, valueName, dest, &length)) return 1;
  BYTE *out = (BYTE *)dest;
  const BYTE *in = (const BYTE *)fallback;
  // A null fallback fills the whole destination with zeros.
  for (DWORD i = 0; i < size; ++i) out[i] = in ? in[i] : 0;
  return 0;
}

void RemoveSettingsKey(const char *name) {
  char path[SETTINGS_PATH_SIZE];
  // On the NT family RegDeleteKeyA removes only a key without subkeys; a key that still has them
  // stays.
  if (ComposeSettingsPath(name, path)) RegDeleteKeyA(SettingsRoot, path);
}

void RemoveSetting(const char *name, const char *valueName) {
  char path[SETTINGS_PATH_SIZE];
  HKEY key;
  // Deleting a value needs more than the query access OpenSettingsKey asks for, so the key is
  // opened here directly.
  if (!ComposeSettingsPath(name, path) ||
      RegOpenKeyExA(SettingsRoot, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, valueName);
  RegCloseKey(key);
}

// A key that exists but refuses a query-access open counts as missing.
int SettingsKeyExists(const char *name) {
  HKEY key = OpenSettingsKey(name);
  if (!key) return 0;
  RegCloseKey(key);
  return 1;
}
